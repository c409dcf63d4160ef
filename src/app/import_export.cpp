// Loading a table from CSV and writing a table as CSV.
//
// The table comes from the list of known tables and the columns from its
// description, so nothing read from the file reaches the SQL text: values are
// bound as parameters. Every value is checked against its column by the
// rules a settlement run reads it with, and the rows are loaded in one
// transaction, committed only when no row is bad.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "policies/variables.hpp"
#include "records/tables.hpp"
#include "store/run_lock.hpp"
#include "store/store.hpp"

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
  throw Error(trf("unknown table '{}'; the tables are: {}", name, names));
}

bool isOneRowTable(const TableInfo& t) {
  return t.key.empty() && t.name != std::string("CONCEPTO");
}

bool isNumber(const ColumnInfo& c) {
  return c.type == ColumnType::Real || c.type == ColumnType::Long;
}

// Whether the table has the column: an optional one may be missing from an
// older database.
bool hasColumn(Store& store, const TableInfo& t, const ColumnInfo& c) {
  return !c.optional || store.hasColumn(t.name, c.name);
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

CsvReader::CsvReader(std::istream& in, std::string name, char delimiter)
    : in_(in), name_(std::move(name)), delimiter_(delimiter) {}

bool CsvReader::fill() {
  if (pos_ < buffer_.size()) return true;
  buffer_.resize(64 * 1024);
  in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (in_.bad()) throw Error(trf("cannot read {}", name_));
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
    throw Error(
        trf("{} line {}: the row is longer than 1 MiB, the most a row may be (is this a CSV file?)",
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
            throw Error(trf("{} line {}: a quoted value is not closed", name_, startLine));
          if (c == '"') {
            if (peek() != '"') break;
            get();
          } else if (c == '\n') {
            ++line_;
          }
          field.push_back(static_cast<char>(c));
        }
        const int after = peek();
        if (after != EOF && after != delimiter_ && after != '\n' && after != '\r')
          throw Error(trf("{} line {}: text after the closing quote of a value", name_, line_));
      } else {
        for (int c = peek(); c != EOF && c != delimiter_ && c != '\n' && c != '\r'; c = peek())
          field.push_back(static_cast<char>(get()));
      }
      rec.fields.push_back(std::move(field));
      rec.quoted.push_back(quoted);
      const int c = peek();
      if (c == delimiter_) {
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

std::vector<CsvRecord> parseCsv(const std::string& text, char delimiter) {
  std::istringstream in(text);
  CsvReader reader(in, "the text", delimiter);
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

// Checks one value against its column by the rules the run reads it with;
// the reason when it does not fit. A value is stored as the file gives it: a
// date as written, a blank text of a number column (written quoted) as that
// text, \N as NULL.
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
      if (longFault(x)) return trf("'{}' is not a whole number of 32 bits", v);
      out.kind = Cell::Kind::Integer;
      out.integer = static_cast<int64_t>(x);
      return std::nullopt;
    }
  }
  return std::string(tr("unknown column type"));
}

// The value of a concept variable that holds a day number may be given as a
// date, YYYY-MM-DD or dd/mm/yyyy: it is stored as its day number. A number
// stays as it is.
std::optional<std::string> dayNumberValue(std::string& value) {
  const std::string text(rtrim(value));
  if (text.find_first_of("-/") == std::string::npos || parseNumber(text)) return std::nullopt;
  auto d = text.find('/') != std::string::npos ? DayNumber::parseDayMonthYear(text)
                                               : DayNumber::parseIso(text);
  if (!d) return trf("'{}' is not a date (YYYY-MM-DD or dd/mm/yyyy) nor a day number", value);
  if (!d->isSet())
    return trf("'{}' is earlier than the first date the payroll holds (1800-12-29)", value);
  value = std::to_string(d->value());
  return std::nullopt;
}

// The file to load: a regular file or a pipe. A device never ends or is not
// a file of rows (/dev/zero, /dev/urandom, a terminal), and a folder is not
// a file.
std::ifstream openCsv(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    throw Error(trf("cannot read {}: {}", file, std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) throw Error(trf("{} is a folder, not a CSV file", file));
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
    throw Error(trf("{} is a device, not a CSV file: import reads a file (or a pipe)", file));
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(trf("cannot read {}: {}", file, std::strerror(errno)));
  return in;
}

// A row's key as messages show it, and as it is bound to find a stored row
// (texts without their trailing blanks). A key column that the file does not
// name holds its default in every row.
struct RowKey {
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
    if (cell.kind == Cell::Kind::Null) {
      key.shown.push_back("NULL");
    } else if (cell.kind == Cell::Kind::Text) {
      if (c.type == ColumnType::Text) cell.text = std::string(rtrim(cell.text));
      if (c.type == ColumnType::Date && isBlank(cell.text))
        key.shown.push_back(tr("(no date)"));
      else
        key.shown.push_back(c.type == ColumnType::Date ? cell.text : "'" + cell.text + "'");
    } else if (cell.kind == Cell::Kind::Real) {
      if (cell.real == 0) cell.real = 0;  // -0 is 0
      key.shown.push_back(fmt::format("{}", cell.real));
    } else {
      key.shown.push_back(std::to_string(cell.integer));
    }
    key.cells.push_back(std::move(cell));
  }
  return key;
}

StoredValue storedOf(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Null:
      return StoredValue::null();
    case Cell::Kind::Text:
      return StoredValue::ofText(cell.text);
    case Cell::Kind::Real:
      return StoredValue::ofReal(cell.real);
    case Cell::Kind::Integer:
      return StoredValue::ofInteger(cell.integer);
  }
  return StoredValue::null();
}

// The rowid of the stored row with the key, or 0.
int64_t storedRow(RowCursor& find, const RowKey& key) {
  for (size_t k = 0; k < key.cells.size(); ++k) find.bind(k, storedOf(key.cells[k]));
  const int64_t row = find.step() ? find.rowid() : 0;
  find.reset();
  return row;
}

// The bad rows of a load: counted, the first kShownImportErrors kept by line.
class Problems {
 public:
  void add(std::string text) {
    ++count_;
    if (shown_.size() < kShownImportErrors) shown_.push_back(std::move(text));
  }
  long count() const { return count_; }
  [[noreturn]] void refuse(const std::string& file, const TableInfo& t) const {
    const long shown = static_cast<long>(shown_.size());
    std::string text =
        count_ > shown
            ? trf("{}: {} bad row(s), nothing was loaded into {}; the first {}:", file, count_,
                  t.name, shown)
            : trf("{}: {} bad row(s), nothing was loaded into {}:", file, count_, t.name);
    for (const std::string& p : shown_) text += "\n  " + p;
    if (count_ > shown) text += "\n  " + trf("... and {} more bad row(s)", count_ - shown);
    throw Error(text);
  }

 private:
  long count_ = 0;
  std::vector<std::string> shown_;
};

// The rows this load wrote, by rowid (ascending, as they were added or
// replaced), with the line of each: the line of an earlier row of the file
// with the same key.
class WrittenRows {
 public:
  void add(int64_t rowid, long line) { rows_.push_back({rowid, line}); }
  // The line that wrote `rowid`, or 0 when this load did not.
  long lineOf(int64_t rowid) const {
    for (const auto& [r, l] : replaced_)
      if (r == rowid) return l;
    auto it =
        std::lower_bound(rows_.begin(), rows_.end(), rowid,
                         [](const std::pair<int64_t, long>& a, int64_t r) { return a.first < r; });
    return it != rows_.end() && it->first == rowid ? it->second : 0;
  }
  void replaced(int64_t rowid, long line) { replaced_.push_back({rowid, line}); }

 private:
  std::vector<std::pair<int64_t, long>> rows_, replaced_;
};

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
  std::ifstream in = openCsv(file);
  DecodedInput decoded(in, options.format.encoding, file);
  CsvReader reader(decoded, file, options.format.delimiter);
  CsvRecord header;
  if (!reader.next(header)) throw Error(trf("{}: no header row naming the columns", file));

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
      throw Error(trf("{} line {}: table {} has no column '{}'; its columns are: {}", file,
                      header.line, t.name, name, names));
    }
    for (int seen : columns)
      if (seen == c)
        throw Error(
            trf("{} line {}: column {} is named twice", file, header.line, t.columns[c].name));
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

  // The rows are checked and written as they are read, in the load's one
  // transaction, which is committed only when no row is bad: the file's
  // size is not bounded by memory.
  ImportResult result;
  Problems problems;
  // The rows go in under the run lock: never between two batches of a run.
  RunLock lock(database);
  const std::unique_ptr<Store> opened = openStore(database);
  Store& store = *opened;
  std::optional<RunLock> storeLock;
  if (const DatabaseFile* f = store.file()) storeLock.emplace(f->share(), database);
  long line = header.line;
  try {
    Transaction tx(store);
    if (!tx.started())
      throw Error(
          trf("stopped at your request while waiting to load {} into {}; nothing was loaded", file,
              t.name));
    {
      store.ensureTable(t);
      if (options.replace) store.clear(t.name);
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
      std::vector<std::string> names;
      for (int c : columns) names.emplace_back(t.columns[c].name);
      const std::unique_ptr<RowWriter> writer = store.writer(t.name, names);
      std::unique_ptr<RowCursor> find, first;
      if (keyed) {
        RowQuery q;
        q.table = t.name;
        for (int k : t.key) q.where.push_back({t.columns[k].name, RowQuery::Compare::Equal});
        q.order = RowQuery::Order::Any;
        q.limit = 1;
        find = store.query(q);
      }
      // Concept variables holding a day number may be given as dates.
      int variableAt = -1, valueAt = -1;
      if (std::string(t.name) == "VARCPT") {
        for (size_t k = 0; k < columns.size(); ++k) {
          if (std::string(t.columns[columns[k]].name) == "Variable")
            variableAt = static_cast<int>(k);
          if (std::string(t.columns[columns[k]].name) == "Valor") valueAt = static_cast<int>(k);
        }
      }
      WrittenRows written;
      std::vector<Cell> cells(columns.size());
      CsvRecord rec;
      long rows = 0;
      auto nextRecord = [&] {
        try {
          return reader.next(rec);
        } catch (const Error& e) {
          throw Error(trf("{}; nothing was loaded", e.what()));
        }
      };
      while (nextRecord()) {
        line = rec.line;
        if (rec.fields.size() != columns.size()) {
          problems.add(trf("line {}: {} values for {} columns", rec.line, rec.fields.size(),
                           columns.size()));
          continue;
        }
        std::string rowProblems;
        for (size_t k = 0; k < columns.size(); ++k) {
          const ColumnInfo& col = t.columns[columns[k]];
          auto why = toStoredForm(t, col, options.format, rec.fields[k]);
          if (!why) why = checkValue(col, rec.fields[k], rec.quoted[k], cells[k]);
          if (why)
            rowProblems += trf("{}column {} ({}): {}", rowProblems.empty() ? "" : "; ", col.name,
                               typeName(col), *why);
        }
        if (variableAt >= 0 && valueAt >= 0 && cells[valueAt].kind == Cell::Kind::Text &&
            isDayNumberVariable(rtrim(cells[variableAt].text))) {
          if (auto why = dayNumberValue(cells[valueAt].text))
            rowProblems +=
                trf("{}column Valor of the day-number variable {}: {}",
                    rowProblems.empty() ? "" : "; ", rtrim(cells[variableAt].text), *why);
        }
        if (!rowProblems.empty()) {
          problems.add(trf("line {}: {}", rec.line, rowProblems));
          continue;
        }
        ++rows;
        // The stored row of the row's key: one this load wrote (an earlier
        // line of the file), one the table held, or none.
        int64_t stored = 0;
        if (keyed && !options.replace) {
          const RowKey key = keyOfRow(t, columns, cells);
          stored = storedRow(*find, key);
          if (const long earlier = stored ? written.lineOf(stored) : 0) {
            problems.add(trf("line {}: the key {} is also that of line {}", rec.line,
                             describeKey(t, key.shown), earlier));
            continue;
          }
          if (stored && !options.update) {
            problems.add(
                trf("line {}: table {} already holds the key {} (row {}); import --update replaces "
                    "that row",
                    rec.line, t.name, describeKey(t, key.shown), stored));
            continue;
          }
        } else if (keyed) {
          // Emptied first: a row the table holds is an earlier line's.
          const RowKey key = keyOfRow(t, columns, cells);
          if (const int64_t row = storedRow(*find, key)) {
            problems.add(trf("line {}: the key {} is also that of line {}", rec.line,
                             describeKey(t, key.shown), written.lineOf(row)));
            continue;
          }
        }
        if (oneRow) {
          // A one-row table takes the new row in place of the old one (with
          // --update, the columns named take the old row's place).
          if (rows > 1) continue;  // refused below
          if (options.update) {
            if (!first) {
              RowQuery q;
              q.table = t.name;
              q.limit = 1;
              first = store.query(q);
            }
            if (first->step()) stored = first->rowid();
            first->reset();
          } else if (!options.replace) {
            store.clear(t.name);
          }
        }
        for (size_t k = 0; k < cells.size(); ++k) writer->set(k, storedOf(cells[k]));
        int changed = 0;
        int64_t added = 0;
        try {
          if (stored) {
            changed = writer->update(stored);
          } else {
            added = writer->insert();
            changed = added != 0 ? 1 : 0;
          }
        } catch (const StoreError& e) {
          // A row the table's constraints refuse is a bad row like any
          // other; any other failure stops the load.
          if (e.kind() != StoreError::Kind::Constraint) throw;
          problems.add(trf("line {}: {}", rec.line, e.what()));
          continue;
        }
        // Exactly one row must change (a trigger that ignores it, or a table
        // whose "rowid" is a column of its own, would make the count of
        // loaded rows a lie).
        if (changed != 1)
          throw Error(
              trf("{} line {}: writing the row changed {} rows of table {} instead of one (a "
                  "trigger or the "
                  "table's definition in this database); nothing was loaded",
                  file, rec.line, changed, t.name));
        if (stored) {
          written.replaced(stored, rec.line);
          ++result.replaced;
        } else {
          written.add(added, rec.line);
        }
      }
      if (problems.count() > 0) problems.refuse(file, t);
      if (oneRow && rows > 1)
        throw Error(trf("{}: table {} holds one row, the file has {}; nothing was loaded", file,
                        t.name, rows));
      result.rows = rows;
      line = 0;
      tx.commit();
    }
  } catch (const StoreError& e) {
    throw Error(trf("loading {} into {}{}: {} (nothing was loaded)", file, t.name,
                    line > 0 ? trf(", at line {}", line) : std::string(), e.fault()));
  }
  return result;
}

// --- export ------------------------------------------------------------------

namespace {
// A concept variable's day number shown as the date YYYY-MM-DD; other
// values as they are.
std::string asDate(const std::string& value) {
  auto n = parseNumber(value);
  if (!n || *n != std::trunc(*n) || *n < 1 || *n > DayNumber::kMax) return value;
  return DayNumber(static_cast<int64_t>(*n)).iso();
}
}  // namespace

void exportCsv(std::ostream& out, const std::string& database, const std::string& table,
               const ExportOptions& options) {
  const TableInfo& t = knownTable(table);
  const bool dates = options.dates && std::string(t.name) == "VARCPT";
  const int variableAt = t.columnIndex("Variable"), valueAt = t.columnIndex("Valor");
  try {
    const std::unique_ptr<Store> store = openStore(database, Store::Access::Read);
    // One read transaction: the rows as they stood at one moment, whatever
    // another program commits meanwhile.
    Transaction snapshot(*store);
    std::string header;
    for (const ColumnInfo& c : t.columns)
      header += (header.empty() ? "" : ",") + std::string(c.name);
    out << header << "\n";
    if (!store->hasTable(t.name)) return;  // an optional table not created yet: no rows
    // An optional column an older database lacks is written blank.
    std::vector<bool> present;
    RowQuery all;
    all.table = t.name;
    for (const ColumnInfo& c : t.columns) {
      present.push_back(hasColumn(*store, t, c));
      all.columns.push_back(present.back() ? c.name : kRowid);
    }
    const std::unique_ptr<RowCursor> q = store->query(all);
    std::string line;
    while (q->step()) {
      line.clear();
      auto value = [&](size_t k) { return present[k] ? q->value(k) : StoredValue::ofText(""); };
      const StoredValue variable =
          variableAt >= 0 ? value(static_cast<size_t>(variableAt)) : StoredValue{};
      const bool dayNumber =
          dates && variable.isText() && isDayNumberVariable(rtrim(variable.text));
      for (size_t k = 0; k < t.columns.size(); ++k) {
        const ColumnInfo& c = t.columns[k];
        const StoredValue v = value(k);
        if (k) line += ',';
        switch (v.kind) {
          case StoredValue::Kind::Null:
            line += kNull;
            break;
          case StoredValue::Kind::Integer:
            line += std::to_string(v.integer);
            break;
          case StoredValue::Kind::Real:
            line += fmt::format("{}", v.real);
            break;
          case StoredValue::Kind::Text: {
            const std::string s = dayNumber && static_cast<int>(k) == valueAt
                                      ? asDate(std::string(v.text))
                                      : std::string(v.text);
            // Quoted where the bare text would read as something else: NULL,
            // a blank number, or no row at all (an empty line).
            if (s == kNull || (isNumber(c) && isBlank(s)) || (t.columns.size() == 1 && s.empty()))
              line += "\"" + s + "\"";
            else
              line += csvQuote(s);
            break;
          }
          default:
            throw Error(trf("table {}, column {}, row {}: binary data cannot be written as CSV",
                            t.name, c.name, q->rowid()));
        }
      }
      out << line << "\n";
    }
  } catch (const StoreError& e) {
    throw Error(trf("reading table {}: {}", t.name, e.what()));
  }
  out.flush();
  if (!out) throw Error(tr("cannot write the CSV output"));
}

}  // namespace finiquito::app
