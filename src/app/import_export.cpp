// Loading a table from CSV and writing a table as CSV.
//
// The table comes from the list of known tables and the columns from its
// description, so nothing read from the file reaches the SQL text: values are
// bound as parameters. Every value is checked against its column before
// anything is written, and the rows are loaded in one transaction.
#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "finiquito/table_info.hpp"
#include "finiquito/text.hpp"
#include "services/store.hpp"
#include "i18n/translate.hpp"

namespace finiquito::app {

namespace {

const TableInfo& knownTable(const std::string& name) {
  const TableInfo* t = findTable(name);
  if (t) return *t;
  std::string names;
  for (const TableInfo* k : allTables()) names += (names.empty() ? "" : ", ") + std::string(k->name);
  throw Error(trf("unknown table '{}'; the tables are: {}", name, names));
}

bool isOneRowTable(const TableInfo& t) { return t.key.empty() && t.name != std::string("CONCEPTO"); }

// The optional tables may be missing from an older database.
void ensureTable(SQLite::Database& db, const TableInfo& t) {
  if (!db.tableExists(t.name)) db.exec(createTableSql(t));
}

// Whether the table has the column: an optional one may be missing from an
// older database.
bool hasColumn(SQLite::Database& db, const TableInfo& t, const ColumnInfo& c) {
  if (!c.optional) return true;
  SQLite::Statement q(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  q.bind(1, t.name);
  q.bind(2, c.name);
  return q.executeStep();
}

// Adds the optional columns that a load names and an older database lacks.
void ensureColumns(SQLite::Database& db, const TableInfo& t, const std::vector<int>& columns) {
  for (int c : columns)
    if (!hasColumn(db, t, t.columns[c])) db.exec(addColumnSql(t, t.columns[c]));
}

std::string typeName(const ColumnInfo& c) {
  switch (c.type) {
    case ColumnType::Text: return c.size > 0 ? fmt::format("text({})", c.size) : "text";
    case ColumnType::Real: return "real";
    case ColumnType::Long: return "long";
    case ColumnType::Date: return "date";
  }
  return "";
}

}  // namespace

// --- CSV -------------------------------------------------------------------

std::vector<CsvRecord> parseCsv(const std::string& text, char delimiter) {
  std::vector<CsvRecord> records;
  size_t i = 0, n = text.size();
  long line = 1;
  // A byte order mark at the start is not part of the first column's name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < n) {
    CsvRecord rec;
    rec.line = line;
    std::string field;
    bool endOfRecord = false;
    while (!endOfRecord) {
      field.clear();
      if (i < n && text[i] == '"') {
        const long startLine = line;
        ++i;
        bool closed = false;
        while (i < n) {
          char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (c == '\n') ++line;
          field.push_back(c);
          ++i;
        }
        if (!closed) throw Error(trf("line {}: a quoted value is not closed", startLine));
        if (i < n && text[i] != delimiter && text[i] != '\n' && text[i] != '\r')
          throw Error(trf("line {}: text after the closing quote of a value", line));
      } else {
        while (i < n && text[i] != delimiter && text[i] != '\n' && text[i] != '\r') field.push_back(text[i++]);
      }
      rec.fields.push_back(field);
      if (i >= n) {
        endOfRecord = true;
      } else if (text[i] == delimiter) {
        ++i;
      } else {
        if (text[i] == '\r') ++i;
        if (i < n && text[i] == '\n') ++i;
        ++line;
        endOfRecord = true;
      }
    }
    // A line with nothing on it is not a row.
    if (!(rec.fields.size() == 1 && rec.fields[0].empty())) records.push_back(std::move(rec));
  }
  return records;
}

std::string csvQuote(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string r = "\"";
  for (char c : s) {
    if (c == '"') r += "\"\"";
    else r.push_back(c);
  }
  return r + "\"";
}

// --- import ------------------------------------------------------------------

namespace {

struct Cell {
  enum class Kind { Text, Real, Integer } kind = Kind::Text;
  std::string text;
  double real = 0;
  int64_t integer = 0;
};

// Checks one value against its column; the reason when it does not fit.
std::optional<std::string> checkValue(const ColumnInfo& c, const std::string& v, Cell& out) {
  switch (c.type) {
    case ColumnType::Text:
      if (v.find('\0') != std::string::npos) return std::string(tr("a text cannot hold a NUL character"));
      if (c.size > 0 && characterCount(v) > static_cast<size_t>(c.size - 1))
        return trf("text of {} characters is longer than the field ({} at most)", characterCount(v), c.size - 1);
      out.kind = Cell::Kind::Text;
      out.text = v;
      return std::nullopt;
    case ColumnType::Date: {
      out.kind = Cell::Kind::Text;
      if (isBlank(v)) {
        out.text.clear();
        return std::nullopt;
      }
      auto d = DayNumber::parseIso(v);
      if (!d) return trf("'{}' is not a date YYYY-MM-DD", v);
      if (!d->isSet()) return trf("'{}' is earlier than the first date the payroll holds (1800-12-29)", v);
      out.text = d->iso();
      return std::nullopt;
    }
    case ColumnType::Real: {
      out.kind = Cell::Kind::Real;
      if (isBlank(v)) {
        out.real = 0;
        return std::nullopt;
      }
      auto x = parseNumber(v);
      if (!x) return trf("'{}' is not a number", v);
      out.real = *x;
      return std::nullopt;
    }
    case ColumnType::Long: {
      out.kind = Cell::Kind::Integer;
      if (isBlank(v)) {
        out.integer = 0;
        return std::nullopt;
      }
      auto x = parseNumber(v);
      if (!x) return trf("'{}' is not a number", v);
      if (*x != std::trunc(*x) || *x > std::numeric_limits<int32_t>::max() ||
          *x < std::numeric_limits<int32_t>::min())
        return trf("'{}' is not a whole number of 32 bits", v);
      out.integer = static_cast<int64_t>(*x);
      return std::nullopt;
    }
  }
  return std::string(tr("unknown column type"));
}

}  // namespace

long importCsv(const std::string& database, const std::string& table, const std::string& file,
               const ImportOptions& options) {
  const TableInfo& t = knownTable(table);
  const std::vector<CsvRecord> records =
      parseCsv(readDecoded(file, options.format.encoding), options.format.delimiter);
  if (records.empty()) throw Error(trf("{}: no header row naming the columns", file));

  // The header row: each name a column of the table, none twice.
  const CsvRecord& header = records.front();
  std::vector<int> columns;
  for (const std::string& raw : header.fields) {
    std::string name(rtrim(raw));
    int c = t.columnIndex(name);
    if (c < 0) {
      for (size_t j = 0; j < t.columns.size(); ++j)
        if (upper(t.columns[j].name) == upper(name)) c = static_cast<int>(j);
    }
    if (c < 0) {
      std::string names;
      for (const ColumnInfo& col : t.columns) names += (names.empty() ? "" : ", ") + std::string(col.name);
      throw Error(trf("{} line {}: table {} has no column '{}'; its columns are: {}", file, header.line,
                              t.name, name, names));
    }
    for (int seen : columns)
      if (seen == c)
        throw Error(trf("{} line {}: column {} is named twice", file, header.line, t.columns[c].name));
    columns.push_back(c);
  }

  // Every row checked before anything is written.
  std::vector<std::vector<Cell>> rows;
  std::vector<std::string> problems;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& rec = records[r];
    if (rec.fields.size() != columns.size()) {
      problems.push_back(trf("line {}: {} values for {} columns", rec.line, rec.fields.size(),
                                     columns.size()));
      continue;
    }
    std::vector<Cell> cells(columns.size());
    std::string rowProblems;
    for (size_t k = 0; k < columns.size(); ++k) {
      const ColumnInfo& col = t.columns[columns[k]];
      std::string value = rec.fields[k];
      auto why = toStoredForm(t, col, options.format, value);
      if (!why) why = checkValue(col, value, cells[k]);
      if (why)
        rowProblems += trf("{}column {} ({}): {}", rowProblems.empty() ? "" : "; ", col.name,
                                   typeName(col), *why);
    }
    if (!rowProblems.empty()) problems.push_back(trf("line {}: {}", rec.line, rowProblems));
    else rows.push_back(std::move(cells));
  }
  if (!problems.empty()) {
    std::string text = trf("{}: {} bad row(s), nothing was loaded into {}:", file, problems.size(), t.name);
    for (const std::string& p : problems) text += "\n  " + p;
    throw Error(text);
  }
  const bool oneRow = isOneRowTable(t);
  if (oneRow && rows.size() > 1)
    throw Error(trf("{}: table {} holds one row, the file has {}; nothing was loaded", file, t.name,
                            rows.size()));

  try {
    Store store(database);
    SQLite::Database& db = store.db();
    store.begin();
    try {
      ensureTable(db, t);
      ensureColumns(db, t, columns);
      // A one-row table takes the new row in place of the old one.
      if (options.replace || (oneRow && !rows.empty())) db.exec("DELETE FROM " + ident(t.name));
      std::string cols, params;
      for (size_t k = 0; k < columns.size(); ++k) {
        cols += (k ? ", " : "") + ident(t.columns[columns[k]].name);
        params += k ? ", ?" : "?";
      }
      if (!columns.empty()) {
        SQLite::Statement insert(db, fmt::format("INSERT INTO {} ({}) VALUES ({})", ident(t.name), cols, params));
        for (const auto& cells : rows) {
          insert.reset();
          insert.clearBindings();
          for (size_t k = 0; k < cells.size(); ++k) {
            const int p = static_cast<int>(k) + 1;
            switch (cells[k].kind) {
              case Cell::Kind::Text: insert.bind(p, cells[k].text); break;
              case Cell::Kind::Real: insert.bind(p, cells[k].real); break;
              case Cell::Kind::Integer: insert.bind(p, cells[k].integer); break;
            }
          }
          insert.exec();
        }
      } else if (!rows.empty()) {
        throw Error(trf("{}: the header row names no column", file));
      }
      store.commit();
    } catch (...) {
      store.rollback();
      throw;
    }
  } catch (const SQLite::Exception& e) {
    throw Error(trf("loading {} into {}: {} (nothing was loaded)", file, t.name, e.what()));
  }
  return static_cast<long>(rows.size());
}

// --- export ------------------------------------------------------------------

void exportCsv(std::ostream& out, const std::string& database, const std::string& table) {
  const TableInfo& t = knownTable(table);
  try {
    Store store(database);
    SQLite::Database& db = store.db();
    std::string header, cols;
    if (!db.tableExists(t.name)) {  // an optional table not created yet: no rows
      for (const ColumnInfo& c : t.columns) header += (header.empty() ? "" : ",") + std::string(c.name);
      out << header << "\n";
      return;
    }
    for (const ColumnInfo& c : t.columns) {
      header += (header.empty() ? "" : ",") + std::string(c.name);
      // An optional column an older database lacks is written blank.
      cols += (cols.empty() ? "" : ", ") + (hasColumn(db, t, c) ? ident(c.name) : std::string("''"));
    }
    out << header << "\n";
    SQLite::Statement q(db, fmt::format("SELECT rowid, {} FROM {} ORDER BY rowid", cols, ident(t.name)));
    while (q.executeStep()) {
      std::string line;
      for (size_t k = 0; k < t.columns.size(); ++k) {
        SQLite::Column v = q.getColumn(static_cast<int>(k) + 1);
        std::string s;
        switch (v.getType()) {
          case SQLITE_NULL: break;
          case SQLITE_INTEGER: s = std::to_string(v.getInt64()); break;
          case SQLITE_FLOAT: s = fmt::format("{}", v.getDouble()); break;
          case SQLITE_TEXT: s = v.getString(); break;
          default:
            throw Error(trf("table {}, column {}, row {}: binary data cannot be written as CSV", t.name,
                                    t.columns[k].name, q.getColumn(0).getInt64()));
        }
        line += (k ? "," : "") + csvQuote(s);
      }
      out << line << "\n";
    }
  } catch (const SQLite::Exception& e) {
    throw Error(trf("reading table {}: {}", t.name, e.what()));
  }
  out.flush();
  if (!out) throw Error(tr("cannot write the CSV output"));
}

}  // namespace finiquito::app
