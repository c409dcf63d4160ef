// Loading a table from CSV and writing a table as CSV.
//
// The table comes from the list of known tables and the columns from its
// description, so nothing read from the file reaches the SQL text: values are
// bound as parameters. Every value is checked against its column before
// anything is written, and the rows are loaded in one transaction.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <unordered_map>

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

namespace {

// A row's key as the table compares it (texts without their trailing
// blanks), as it is bound to find a stored row, and as messages show it. A
// key column that the file does not name holds its default in every row.
struct RowKey {
  std::string compared;
  std::vector<Cell> cells;
  std::vector<std::string> shown;
};

RowKey keyOfRow(const TableInfo& t, const std::vector<int>& columns,
                const std::vector<Cell>& cells) {
  RowKey key;
  for (int k : t.key) {
    const ColumnInfo& c = t.columns[k];
    Cell cell;
    cell.kind = c.type == ColumnType::Real   ? Cell::Kind::Real
                : c.type == ColumnType::Long ? Cell::Kind::Integer
                                             : Cell::Kind::Text;
    for (size_t p = 0; p < columns.size(); ++p)
      if (columns[p] == k) cell = cells[p];
    std::string v;
    switch (c.type) {
      case ColumnType::Text:
        cell.text = std::string(rtrim(cell.text));
        v = cell.text;
        key.shown.push_back("'" + v + "'");
        break;
      case ColumnType::Date:
        v = cell.text;
        key.shown.push_back(v.empty() ? std::string(tr("(no date)")) : v);
        break;
      case ColumnType::Real:
        if (cell.real == 0) cell.real = 0;  // -0 is 0
        v = fmt::format("{}", cell.real);
        key.shown.push_back(v);
        break;
      case ColumnType::Long:
        v = std::to_string(cell.integer);
        key.shown.push_back(v);
        break;
    }
    key.compared += fmt::format("{}:{}", v.size(), v);
    key.cells.push_back(std::move(cell));
  }
  return key;
}

void bindCell(SQLite::Statement& st, int p, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Text:
      st.bind(p, cell.text);
      break;
    case Cell::Kind::Real:
      st.bind(p, cell.real);
      break;
    case Cell::Kind::Integer:
      st.bind(p, cell.integer);
      break;
  }
}

// A bad row, by the line where it starts.
struct Problem {
  long line;
  std::string text;
};

[[noreturn]] void refuseRows(const std::string& file, const TableInfo& t,
                             std::vector<Problem> problems) {
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  std::string text =
      trf("{}: {} bad row(s), nothing was loaded into {}:", file, problems.size(), t.name);
  for (const Problem& p : problems) text += "\n  " + p.text;
  throw Error(text);
}

// Runs a write of one row: exactly one row must change (a trigger that
// ignores it, or a table whose "rowid" is a column of its own, would make
// the count of loaded rows a lie).
void writeOne(SQLite::Statement& st, const std::string& file, long line, const TableInfo& t) {
  const int changed = st.exec();
  st.reset();
  if (changed != 1)
    throw Error(trf(
        "{} line {}: writing the row changed {} rows of table {} instead of one (a trigger or the "
        "table's definition in this database); nothing was loaded",
        file, line, changed, t.name));
}

}  // namespace

ImportResult importCsv(const std::string& database, const std::string& table,
                       const std::string& file, const ImportOptions& options) {
  const TableInfo& t = knownTable(table);
  if (options.update && options.replace)
    throw Error(tr("import: --update and --replace cannot be used together"));
  if (options.update && !t.uniqueKey)
    throw Error(trf(
        "import --update: the rows of table {} may share a key, so a row of the file names no "
        "row to replace; load the table without --update (its rows are added) or with --replace",
        t.name));
  const std::vector<CsvRecord> records = parseCsv(readDecoded(file, options.format.encoding), options.format.delimiter);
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
  const bool oneRow = isOneRowTable(t);
  // The rows of the file and of the table are told apart by their key.
  const bool keyed = t.uniqueKey && !oneRow;
  if (options.update && keyed)
    for (int k : t.key)
      if (std::find(columns.begin(), columns.end(), k) == columns.end())
        throw Error(trf(
            "{} line {}: import --update finds the rows to replace by their key, and the header "
            "row does not name column {} of the key of {}",
            file, header.line, t.columns[k].name, t.name));

  // Every row checked before anything is written.
  std::vector<std::vector<Cell>> rows;
  std::vector<long> lines;  // the line of each row
  std::vector<Problem> problems;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& rec = records[r];
    if (rec.fields.size() != columns.size()) {
      problems.push_back({rec.line, trf("line {}: {} values for {} columns", rec.line,
                                        rec.fields.size(), columns.size())});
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
    if (!rowProblems.empty()) {
      problems.push_back({rec.line, trf("line {}: {}", rec.line, rowProblems)});
    } else {
      rows.push_back(std::move(cells));
      lines.push_back(rec.line);
    }
  }
  // No two rows of the file with one key.
  std::vector<RowKey> keys;
  if (keyed) {
    std::unordered_map<std::string, long> firstLine;
    for (size_t i = 0; i < rows.size(); ++i) {
      keys.push_back(keyOfRow(t, columns, rows[i]));
      auto [it, added] = firstLine.emplace(keys[i].compared, lines[i]);
      if (!added)
        problems.push_back({lines[i], trf("line {}: the key {} is also that of line {}", lines[i],
                                          describeKey(t, keys[i].shown), it->second)});
    }
  }
  if (!problems.empty()) refuseRows(file, t, std::move(problems));
  if (oneRow && rows.size() > 1)
    throw Error(trf("{}: table {} holds one row, the file has {}; nothing was loaded", file, t.name,
                            rows.size()));
  if (columns.empty() && !rows.empty())
    throw Error(trf("{}: the header row names no column", file));

  ImportResult result;
  try {
    Store store(database);
    SQLite::Database& db = store.db();
    store.begin();
    try {
      ensureTable(db, t);
      ensureColumns(db, t, columns);
      // A one-row table takes the new row in place of the old one.
      if (options.replace || (oneRow && !rows.empty() && !options.update))
        db.exec("DELETE FROM " + ident(t.name));
      // A database made before the unique keys gets them now; a table that
      // already holds a key twice cannot take rows by their key.
      std::string shared;
      for (const Store::KeyProblem& p : store.addUniqueKeys())
        if (p.table == &t) shared += "\n  " + p.text;
      if (!shared.empty())
        throw Error(trf(
            "table {} already holds rows that share a key; nothing was loaded (remove the extra "
            "rows, or load the whole table with --replace):{}",
            t.name, shared));

      // The stored row of each row's key.
      std::vector<int64_t> stored(rows.size(), 0);
      if (keyed && !options.replace) {
        std::string where;
        for (size_t k = 0; k < t.key.size(); ++k) {
          const ColumnInfo& c = t.columns[t.key[k]];
          where += fmt::format("{}{} = ?{}{}", k ? " AND " : "", ident(c.name), k + 1,
                               c.type == ColumnType::Text ? " COLLATE RTRIM" : "");
        }
        SQLite::Statement find(
            db, fmt::format("SELECT rowid FROM {} WHERE {} LIMIT 1", ident(t.name), where));
        for (size_t i = 0; i < rows.size(); ++i) {
          find.reset();
          for (size_t k = 0; k < keys[i].cells.size(); ++k)
            bindCell(find, static_cast<int>(k) + 1, keys[i].cells[k]);
          if (!find.executeStep()) continue;
          stored[i] = find.getColumn(0).getInt64();
          if (!options.update)
            problems.push_back(
                {lines[i], trf("line {}: table {} already holds the key {} (row {}); "
                               "import --update replaces that row",
                               lines[i], t.name, describeKey(t, keys[i].shown), stored[i])});
        }
        if (!problems.empty()) refuseRows(file, t, std::move(problems));
      }
      if (oneRow && options.update && !rows.empty()) {
        SQLite::Statement first(
            db, fmt::format("SELECT rowid FROM {} ORDER BY rowid LIMIT 1", ident(t.name)));
        if (first.executeStep()) stored[0] = first.getColumn(0).getInt64();
      }

      if (!columns.empty()) {
        std::string cols, params, sets;
        for (size_t k = 0; k < columns.size(); ++k) {
          const std::string name = ident(t.columns[columns[k]].name);
          cols += (k ? ", " : "") + name;
          params += k ? ", ?" : "?";
          sets += (k ? ", " : "") + name + " = ?";
        }
        SQLite::Statement insert(db, fmt::format("INSERT INTO {} ({}) VALUES ({})", ident(t.name), cols, params));
        std::unique_ptr<SQLite::Statement> update;
        if (options.update)
          update = std::make_unique<SQLite::Statement>(
              db, fmt::format("UPDATE {} SET {} WHERE rowid = ?", ident(t.name), sets));
        for (size_t i = 0; i < rows.size(); ++i) {
          SQLite::Statement& st = stored[i] ? *update : insert;
          st.reset();
          st.clearBindings();
          for (size_t k = 0; k < rows[i].size(); ++k)
            bindCell(st, static_cast<int>(k) + 1, rows[i][k]);
          if (stored[i]) {
            st.bind(static_cast<int>(rows[i].size()) + 1, stored[i]);
            ++result.replaced;
          }
          writeOne(st, file, lines[i], t);
        }
      }
      store.commit();
    } catch (...) {
      store.rollback();
      throw;
    }
  } catch (const SQLite::Exception& e) {
    throw Error(trf("loading {} into {}: {} (nothing was loaded)", file, t.name, e.what()));
  }
  result.rows = static_cast<long>(rows.size());
  return result;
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
