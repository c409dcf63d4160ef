// The tables as the code describes them: each record holds a field of its
// column's type for every column of its table description, in order, and
// docs/tables.md documents every table exactly as it is described (columns,
// types, sizes, keys, optional columns and tables).
#include "records/tables.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "finiquito/records.hpp"
#include "support/files.hpp"

namespace finiquito {
namespace {

template <class T>
constexpr ColumnType columnTypeOf() {
  if constexpr (std::is_same_v<T, std::string>) return ColumnType::Text;
  if constexpr (std::is_same_v<T, double>) return ColumnType::Real;
  if constexpr (std::is_same_v<T, int32_t>) return ColumnType::Long;
  if constexpr (std::is_same_v<T, DayNumber>) return ColumnType::Date;
}

const char* typeName(ColumnType t) {
  switch (t) {
    case ColumnType::Text:
      return "text";
    case ColumnType::Real:
      return "real";
    case ColumnType::Long:
      return "long";
    case ColumnType::Date:
      return "date";
  }
  return "?";
}

// What is wrong between record R and its table description; "" when they agree.
template <class R>
std::string recordFaults() {
  const TableInfo& t = R::table();
  std::ostringstream faults;
  R record{};
  int expected = 0;
  record.forEachField([&](int i, auto& field) {
    using T = std::decay_t<decltype(field)>;
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, double> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, DayNumber>,
                  "a field of a type that no column has");
    if (i != expected) faults << "field " << expected << " is visited as column " << i << "; ";
    ++expected;
    if (i < 0 || static_cast<size_t>(i) >= t.columns.size()) {
      faults << "field " << i << " has no column; ";
      return;
    }
    const ColumnInfo& c = t.columns[static_cast<size_t>(i)];
    if (c.optional) faults << c.name << " is optional yet a field; ";
    if (columnTypeOf<T>() != c.type)
      faults << c.name << " is a " << typeName(c.type) << " column with a field of another type; ";
    if (c.type != ColumnType::Text && c.size != 0) faults << c.name << " has a size; ";
    if constexpr (std::is_same_v<T, int32_t>) static_assert(sizeof(T) == 4);
  });
  // The same fields, visited on a const record.
  int visitedConst = 0;
  static_cast<const R&>(record).forEachField([&](int, const auto&) { ++visitedConst; });
  if (visitedConst != expected) faults << "the const record has other fields; ";
  if (static_cast<size_t>(expected) != t.requiredColumns())
    faults << expected << " fields for " << t.requiredColumns() << " required columns; ";
  for (size_t i = t.requiredColumns(); i < t.columns.size(); ++i)
    if (!t.columns[i].optional) faults << t.columns[i].name << " comes after an optional column; ";
  for (int k : t.key)
    if (k < 0 || k >= expected) faults << "key column " << k << " is not a field; ";
  if (findTable(t.name) != &t) faults << "findTable does not find " << t.name << "; ";
  return faults.str();
}

TEST(Tables, EachRecordHoldsTheColumnsOfItsTable) {
#define FINIQUITO_CHECK_RECORD(Record, tableName, COLUMNS, key, rule) \
  EXPECT_EQ(recordFaults<Record>(), "") << tableName;                 \
  EXPECT_STREQ(Record::table().name, tableName);                      \
  records.push_back(&Record::table());
  std::vector<const TableInfo*> records;
  FINIQUITO_RECORD_TABLES(FINIQUITO_CHECK_RECORD)
#undef FINIQUITO_CHECK_RECORD
  // The payroll files come first among every table, in their list's order.
  const auto& all = allTables();
  ASSERT_GE(all.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(all[i], records[i]) << records[i]->name;
  // A column number is the column's index in the description.
  EXPECT_EQ(EmpRecord::table().columnIndex("F_Ingreso"),
            static_cast<int>(EmpRecord::Column::F_Ingreso));
  EXPECT_EQ(EmpRecord::table().columnIndex("Documento"),
            static_cast<int>(EmpRecord::Column::Documento));
  EXPECT_EQ(EseRecord::table().key,
            (std::vector<int>{static_cast<int>(EseRecord::Column::IdAfiliacion),
                              static_cast<int>(EseRecord::Column::TipoServicio),
                              static_cast<int>(EseRecord::Column::Entidad)}));
}

// A table as docs/tables.md documents it, in the form of a description.
struct DocumentedTable {
  std::string name;
  std::vector<std::string> columns;  // "name type optional", as described below
  std::string key;                   // "A, B unique", "A, B shared" or "" (one row)
  bool optional = false;
};

std::string describedColumn(const ColumnInfo& c) {
  std::string type = typeName(c.type);
  if (c.type == ColumnType::Text && c.size > 0) type += "(" + std::to_string(c.size) + ")";
  return std::string(c.name) + " " + type + (c.optional ? " optional" : "");
}

std::string describedKey(const TableInfo& t) {
  std::string key;
  for (int k : t.key)
    key += (key.empty() ? "" : ", ") + std::string(t.columns[static_cast<size_t>(k)].name);
  if (key.empty()) return "";
  return key + (t.uniqueKey ? " unique" : " shared");
}

// The section "## Tables" of docs/tables.md (up to the next section): for
// each "### NAME — ..." heading, its "Key:" line and its table of columns.
std::vector<DocumentedTable> documentedTables(const std::string& text) {
  std::vector<DocumentedTable> tables;
  std::istringstream in(text.substr(text.find("\n## Tables\n") + 1));
  const std::regex heading(R"(^### (\w+) — (.*)$)");
  const std::regex column(R"(^\| `(\w+)` \| ([^|]+?) \| ([^|]+?) \| (.*) \|$)");
  const std::regex key(R"(^Key: ([\w, ]+?), (unique|rowid)\b(.*)$)");
  const std::map<std::string, std::string> storedAs{
      {"text", "TEXT"}, {"date", "TEXT `YYYY-MM-DD`"}, {"real", "REAL"}, {"long", "INTEGER"}};
  std::string line;
  std::smatch m;
  std::getline(in, line);  // "## Tables"
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) break;  // the next section: tables of another kind
    if (std::regex_match(line, m, heading)) {
      tables.push_back({m[1], {}, "", m[2].str().find("(optional table") != std::string::npos});
    } else if (tables.empty()) {
      continue;
    } else if (std::regex_match(line, m, key)) {
      // "Key: A, B, unique ..." or "Key: A, B, rowid." (the rowid tells
      // apart the rows of a key: a history or a range table, whose rows may
      // share it, say so).
      const bool shared =
          m[2] == "rowid" && m[3].str().find("may share the key") != std::string::npos;
      tables.back().key = m[1].str() + (m[2] == "unique" ? " unique"
                                        : shared         ? " shared"
                                                         : " rowid");
    } else if (std::regex_match(line, m, column)) {
      const std::string type = m[2], stored = m[3], meaning = m[4];
      const std::string base = type.substr(0, type.find('('));
      const bool optional = meaning.find("optional column") != std::string::npos;
      tables.back().columns.push_back(m[1].str() + " " + type + (optional ? " optional" : ""));
      const auto s = storedAs.find(base);
      EXPECT_TRUE(s != storedAs.end() && s->second == stored)
          << tables.back().name << "." << m[1] << ": type " << type << " stored as " << stored;
    }
  }
  return tables;
}

TEST(Tables, TheTablesDocumentIsTheirDescription) {
  const std::string text = testing::readFile(
      (std::filesystem::path(FINIQUITO_SOURCE_DIR) / "docs" / "tables.md").string());
  ASSERT_NE(text.find("\n## Tables\n"), std::string::npos);
  const std::vector<DocumentedTable> documented = documentedTables(text);
  const auto& all = allTables();
  std::vector<std::string> documentedNames, describedNames;
  for (const auto& d : documented) documentedNames.push_back(d.name);
  for (const TableInfo* t : all) describedNames.push_back(t->name);
  ASSERT_EQ(documentedNames, describedNames)
      << "docs/tables.md documents other tables, or in another order";
  for (size_t i = 0; i < all.size(); ++i) {
    const TableInfo& t = *all[i];
    const DocumentedTable& d = documented[i];
    std::vector<std::string> columns;
    for (const ColumnInfo& c : t.columns) columns.push_back(describedColumn(c));
    EXPECT_EQ(d.columns, columns) << t.name;
    EXPECT_EQ(d.key, describedKey(t)) << t.name;
    EXPECT_EQ(d.optional, t.optional) << t.name;
  }
}

}  // namespace
}  // namespace finiquito
