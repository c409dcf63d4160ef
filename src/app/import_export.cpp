// Loading a table from CSV and writing a table as CSV.
//
// The table comes from the list of known tables and the columns from its
// description, so nothing read from the file reaches the SQL text: values are
// bound as parameters. Every value is checked against its column by the
// rules a settlement run reads it with, and the rows are loaded in one
// transaction, committed only when no row is bad.
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "finiquito/table_info.hpp"
#include "finiquito/text.hpp"
#include "services/store.hpp"

namespace finiquito::app {

namespace {

// NULL in the CSV text, as other tools write it.
const char kNull[] = "\\N";

const TableInfo& knownTable(const std::string& name) {
  const TableInfo* t = findTable(name);
  if (t) return *t;
  std::string names;
  for (const TableInfo* k : allTables())
    names += (names.empty() ? "" : ", ") + std::string(k->name);
  throw Error(fmt::format("unknown table '{}'; the tables are: {}", name, names));
}

bool isOneRowTable(const TableInfo& t) {
  return t.key.empty() && t.name != std::string("CONCEPTO");
}

bool isNumber(const ColumnInfo& c) {
  return c.type == ColumnType::Real || c.type == ColumnType::Long;
}

// The optional tables may be missing from an older database.
void ensureTable(SQLite::Database& db, const TableInfo& t) {
  if (!db.tableExists(t.name)) db.exec(createTableSql(t));
}

std::string typeName(const ColumnInfo& c) {
  switch (c.type) {
    case ColumnType::Text:
      return c.size > 0 ? fmt::format("text({})", c.size) : "text";
    case ColumnType::Real:
      return "real";
    case ColumnType::Long:
      return "long";
    case ColumnType::Date:
      return "date";
  }
  return "";
}

}  // namespace

// --- CSV -------------------------------------------------------------------

CsvReader::CsvReader(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}

bool CsvReader::fill() {
  if (pos_ < buffer_.size()) return true;
  buffer_.resize(64 * 1024);
  in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (in_.bad()) throw Error(fmt::format("cannot read {}", name_));
  buffer_.resize(static_cast<size_t>(in_.gcount()));
  pos_ = 0;
  return !buffer_.empty();
}

int CsvReader::peek() {
  if (pos_ >= buffer_.size() && !fill()) return EOF;
  return static_cast<unsigned char>(buffer_[pos_]);
}

int CsvReader::get() {
  const int c = peek();
  if (c == EOF) return c;
  ++pos_;
  if (++recordBytes_ > kMaxCsvRecordBytes)
    throw Error(fmt::format(
        "{} line {}: the row is longer than 1 MiB, the most a row may be (is this a CSV file?)",
        name_, recordLine_));
  return c;
}

bool CsvReader::next(CsvRecord& rec) {
  if (!started_) {
    started_ = true;
    // A byte order mark at the start is not part of the first column's name.
    if (peek() == 0xEF && fill() && buffer_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
  }
  for (;;) {
    if (peek() == EOF) return false;
    rec.line = recordLine_ = line_;
    rec.fields.clear();
    rec.quoted.clear();
    recordBytes_ = 0;
    for (;;) {
      std::string field;
      const bool quoted = peek() == '"';
      if (quoted) {
        const long startLine = line_;
        get();
        for (;;) {
          const int c = get();
          if (c == EOF)
            throw Error(fmt::format("{} line {}: a quoted value is not closed", name_, startLine));
          if (c == '"') {
            if (peek() != '"') break;
            get();
          } else if (c == '\n') {
            ++line_;
          }
          field.push_back(static_cast<char>(c));
        }
        const int after = peek();
        if (after != EOF && after != ',' && after != '\n' && after != '\r')
          throw Error(
              fmt::format("{} line {}: text after the closing quote of a value", name_, line_));
      } else {
        for (int c = peek(); c != EOF && c != ',' && c != '\n' && c != '\r'; c = peek())
          field.push_back(static_cast<char>(get()));
      }
      rec.fields.push_back(std::move(field));
      rec.quoted.push_back(quoted);
      const int c = peek();
      if (c == ',') {
        get();
        continue;
      }
      if (c != EOF) {
        get();
        if (c == '\r' && peek() == '\n') get();
        ++line_;
      }
      break;
    }
    // A line with nothing on it is not a row.
    if (!(rec.fields.size() == 1 && rec.fields[0].empty() && !rec.quoted[0])) return true;
  }
}

std::vector<CsvRecord> parseCsv(const std::string& text) {
  std::istringstream in(text);
  CsvReader reader(in, "the text");
  std::vector<CsvRecord> records;
  CsvRecord rec;
  while (reader.next(rec)) records.push_back(rec);
  return records;
}

std::string csvQuote(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string r = "\"";
  for (char c : s) {
    if (c == '"')
      r += "\"\"";
    else
      r.push_back(c);
  }
  return r + "\"";
}

// --- import ------------------------------------------------------------------

namespace {

struct Cell {
  enum class Kind { Null, Text, Real, Integer } kind = Kind::Text;
  std::string text;
  double real = 0;
  int64_t integer = 0;
};

// Checks one value against its column; the reason when it does not fit. A
// value is stored as the file gives it: a date as written, a blank text of
// a number column (written quoted) as that text, \N as NULL.
std::optional<std::string> checkValue(const ColumnInfo& c, const std::string& v, bool quoted,
                                      Cell& out) {
  if (!quoted && v == kNull) {
    out.kind = Cell::Kind::Null;
    return std::nullopt;
  }
  out.kind = Cell::Kind::Text;
  out.text = v;
  switch (c.type) {
    case ColumnType::Text:
      return textFault(c, v);
    case ColumnType::Date: {
      DayNumber d;
      return dateFault(v, d);
    }
    case ColumnType::Real:
    case ColumnType::Long: {
      if (quoted && isBlank(v)) return std::nullopt;
      double x = 0;
      if (auto why = numberFault(v, x)) return why;
      if (c.type == ColumnType::Real) {
        out.kind = Cell::Kind::Real;
        out.real = x;
        return std::nullopt;
      }
      if (auto why = longFault(x)) return fmt::format("'{}' is not a whole number of 32 bits", v);
      out.kind = Cell::Kind::Integer;
      out.integer = static_cast<int64_t>(x);
      return std::nullopt;
    }
  }
  return std::string("unknown column type");
}

// The file to load: a regular file or a pipe. A device never ends or is not
// a file of rows (/dev/zero, /dev/urandom, a terminal), and a folder is not
// a file.
std::ifstream openCsv(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    throw Error(fmt::format("cannot read {}: {}", file, std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) throw Error(fmt::format("{} is a folder, not a CSV file", file));
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
    throw Error(
        fmt::format("{} is a device, not a CSV file: import reads a file (or a pipe)", file));
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(fmt::format("cannot read {}: {}", file, std::strerror(errno)));
  return in;
}

void bindCell(SQLite::Statement& insert, int p, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Null:
      insert.bind(p);
      break;
    case Cell::Kind::Text:
      insert.bind(p, cell.text);
      break;
    case Cell::Kind::Real:
      insert.bind(p, cell.real);
      break;
    case Cell::Kind::Integer:
      insert.bind(p, cell.integer);
      break;
  }
}

}  // namespace

long importCsv(const std::string& database, const std::string& table, const std::string& file,
               const ImportOptions& options) {
  const TableInfo& t = knownTable(table);
  std::ifstream in = openCsv(file);
  CsvReader reader(in, file);
  CsvRecord header;
  if (!reader.next(header)) throw Error(fmt::format("{}: no header row naming the columns", file));

  // The header row: each name a column of the table, none twice.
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
      for (const ColumnInfo& col : t.columns)
        names += (names.empty() ? "" : ", ") + std::string(col.name);
      throw Error(fmt::format("{} line {}: table {} has no column '{}'; its columns are: {}", file,
                              header.line, t.name, name, names));
    }
    for (int seen : columns)
      if (seen == c)
        throw Error(fmt::format("{} line {}: column {} is named twice", file, header.line,
                                t.columns[c].name));
    columns.push_back(c);
  }

  const bool oneRow = isOneRowTable(t);
  long loaded = 0, bad = 0;
  std::vector<std::string> shown;  // the first bad rows
  auto problem = [&](std::string text) {
    ++bad;
    if (shown.size() < kShownImportErrors) shown.push_back(std::move(text));
  };
  Store store(database);
  SQLite::Database& db = store.db();
  long line = header.line;
  try {
    store.begin();
    try {
      ensureTable(db, t);
      if (options.replace) db.exec("DELETE FROM " + ident(t.name));
      std::string cols, params;
      for (size_t k = 0; k < columns.size(); ++k) {
        cols += (k ? ", " : "") + ident(t.columns[columns[k]].name);
        params += k ? ", ?" : "?";
      }
      SQLite::Statement insert(
          db, fmt::format("INSERT INTO {} ({}) VALUES ({})", ident(t.name), cols, params));
      std::vector<Cell> cells(columns.size());
      CsvRecord rec;
      while (reader.next(rec)) {
        line = rec.line;
        if (rec.fields.size() != columns.size()) {
          problem(fmt::format("line {}: {} values for {} columns", rec.line, rec.fields.size(),
                              columns.size()));
          continue;
        }
        std::string rowProblems;
        for (size_t k = 0; k < columns.size(); ++k) {
          const ColumnInfo& col = t.columns[columns[k]];
          if (auto why = checkValue(col, rec.fields[k], rec.quoted[k], cells[k]))
            rowProblems += fmt::format("{}column {} ({}): {}", rowProblems.empty() ? "" : "; ",
                                       col.name, typeName(col), *why);
        }
        if (!rowProblems.empty()) {
          problem(fmt::format("line {}: {}", rec.line, rowProblems));
          continue;
        }
        // A one-row table takes the new row in place of the old one.
        if (oneRow && loaded == 0 && !options.replace) db.exec("DELETE FROM " + ident(t.name));
        insert.tryReset();  // the last row's failure, if any, was reported
        insert.clearBindings();
        for (size_t k = 0; k < cells.size(); ++k)
          bindCell(insert, static_cast<int>(k) + 1, cells[k]);
        try {
          insert.exec();
        } catch (const SQLite::Exception& e) {
          // A row the table's constraints refuse is a bad row like any
          // other; any other failure stops the load.
          if ((e.getErrorCode() & 0xff) != SQLITE_CONSTRAINT) throw;
          problem(fmt::format("line {}: {}", rec.line, e.what()));
          continue;
        }
        ++loaded;
      }
      if (bad > 0) {
        std::string text = fmt::format(
            "{}: {} bad row(s), nothing was loaded into {}{}:", file, bad, t.name,
            bad > static_cast<long>(shown.size()) ? fmt::format("; the first {}", shown.size())
                                                  : "");
        for (const std::string& p : shown) text += "\n  " + p;
        if (bad > static_cast<long>(shown.size()))
          text +=
              fmt::format("\n  ... and {} more bad row(s)", bad - static_cast<long>(shown.size()));
        throw Error(text);
      }
      if (oneRow && loaded > 1)
        throw Error(fmt::format("{}: table {} holds one row, the file has {}; nothing was loaded",
                                file, t.name, loaded));
      line = 0;
      store.commit();
    } catch (...) {
      store.rollback();
      throw;
    }
  } catch (const SQLite::Exception& e) {
    throw Error(fmt::format("loading {} into {}{}: {} (nothing was loaded)", file, t.name,
                            line > 0 ? fmt::format(", at line {}", line) : std::string(),
                            storeFault(db.getHandle(), e, database)));
  }
  return loaded;
}

// --- export ------------------------------------------------------------------

void exportCsv(std::ostream& out, const std::string& database, const std::string& table) {
  const TableInfo& t = knownTable(table);
  try {
    Store store(database, Store::Access::Read);
    SQLite::Database& db = store.db();
    std::string header, cols;
    for (const ColumnInfo& c : t.columns) {
      header += (header.empty() ? "" : ",") + std::string(c.name);
      cols += (cols.empty() ? "" : ", ") + ident(c.name);
    }
    out << header << "\n";
    if (!db.tableExists(t.name)) return;  // an optional table not created yet: no rows
    SQLite::Statement q(
        db, fmt::format("SELECT rowid, {} FROM {} ORDER BY rowid", cols, ident(t.name)));
    std::string line;
    while (q.executeStep()) {
      line.clear();
      for (size_t k = 0; k < t.columns.size(); ++k) {
        const ColumnInfo& c = t.columns[k];
        SQLite::Column v = q.getColumn(static_cast<int>(k) + 1);
        if (k) line += ',';
        switch (v.getType()) {
          case SQLITE_NULL:
            line += kNull;
            break;
          case SQLITE_INTEGER:
            line += std::to_string(v.getInt64());
            break;
          case SQLITE_FLOAT:
            line += fmt::format("{}", v.getDouble());
            break;
          case SQLITE_TEXT: {
            const std::string s = v.getString();
            // Quoted where the bare text would read as something else: NULL,
            // a blank number, or no row at all (an empty line).
            if (s == kNull || (isNumber(c) && isBlank(s)) || (t.columns.size() == 1 && s.empty()))
              line += "\"" + s + "\"";
            else
              line += csvQuote(s);
            break;
          }
          default:
            throw Error(
                fmt::format("table {}, column {}, row {}: binary data cannot be written as CSV",
                            t.name, c.name, q.getColumn(0).getInt64()));
        }
      }
      out << line << "\n";
    }
  } catch (const SQLite::Exception& e) {
    throw Error(fmt::format("reading table {}: {}", t.name, e.what()));
  }
  out.flush();
  if (!out) throw Error("cannot write the CSV output");
}

}  // namespace finiquito::app
