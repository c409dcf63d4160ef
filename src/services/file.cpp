// The untyped payroll file: SQL for key reads, key walks, file order, the SQL
// statement property, and typed transfer of column values with the checks
// that keep bad stored data from reaching the settlement.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <new>

#include <fmt/format.h>
#include <sqlite3.h>

#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"
#include "services/store.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

struct FileBase::Statements {
  std::map<size_t, std::unique_ptr<SQLite::Statement>> get;
  std::map<size_t, std::unique_ptr<SQLite::Statement>> position, positionAbove;
  std::unique_ptr<SQLite::Statement> fileOrder, sql, insert, update, updateValues, erase, byRowid;
  int valuesRewrite = -1;              // the table can have updateValues: -1 not known yet
  SQLite::Statement* read = nullptr;   // the statement that step() reads
  SQLite::Statement* write = nullptr;  // the statement that finishWrite() runs
  SQLite::Statement* bind = nullptr;   // the statement that bindValue() fills
  std::vector<int> sqlColumns;         // record column -> statement column in Sql mode
  // The texts bound to the read and to the write statement, owned here so
  // that SQLite need not copy them: a statement is always bound afresh
  // before it is stepped, and these stay as bound until then. Sized once
  // (one per column and the rowid), so a text never moves once bound.
  std::vector<std::string> readTexts, writeTexts;
  std::string* textFor(int param) {
    std::vector<std::string>& texts = bind == write ? writeTexts : readTexts;
    return param >= 0 && static_cast<size_t>(param) < texts.size() ? &texts[static_cast<size_t>(param)] : nullptr;
  }
  int64_t lastRowid = 0;               // file-order position
  // Statements given to the file, by their text with the string literals
  // made parameters: the same statement for another employee is bound, not
  // prepared again.
  struct Prepared {
    std::unique_ptr<SQLite::Statement> statement;
    std::vector<int> columns;
  };
  std::map<std::string, Prepared, std::less<>> sqlByShape;
};

namespace {
// The record's columns: the optional ones, which the records do not hold,
// are left out.
std::string selectList(const TableInfo& t) {
  std::string s = "rowid";
  for (size_t i = 0; i < t.requiredColumns(); ++i) s += ", " + ident(t.columns[i].name);
  return s;
}

// A key component as compared: after the first, a NULL counts as the blank
// or zero it reads as. A text keeps the comparison of its column (trailing
// blanks not significant), which an expression would otherwise lose.
std::string keyTerm(const TableInfo& t, size_t k) {
  const ColumnInfo& c = t.columns[t.key[k]];
  if (k == 0) return ident(c.name);
  switch (c.type) {
    case ColumnType::Real:
    case ColumnType::Long: return fmt::format("COALESCE({}, 0)", ident(c.name));
    case ColumnType::Text: return fmt::format("COALESCE({}, '') COLLATE RTRIM", ident(c.name));
    case ColumnType::Date: break;
  }
  return fmt::format("COALESCE({}, '')", ident(c.name));
}

std::string keyOrder(const TableInfo& t) {
  std::string s;
  for (int k : t.key) s += ident(t.columns[k].name) + ", ";
  return s + "rowid";
}
}  // namespace

namespace {
bool named(const TableInfo& t, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strcmp(t.name, name) == 0) return true;
  return false;
}

// The configuration tables: read with the same keys for many employees of a
// run, and never written by a settlement run.
bool isConfiguration(const TableInfo& t) {
  return named(t, {"TNM", "CNM", "CTB", "APT", "CMP", "CAD", "TAG", "TIM", "VSY", "VLD", "PCE"});
}
// Files of the employee that a settlement walks several times from the same
// key (the absences once per concept that deducts them, the savings once per
// concept of the balance sums), and never writes.
bool isWalkedAgain(const TableInfo& t) { return named(t, {"APE", "AHE"}); }

// A write the schema refuses (a constraint, a trigger that aborts it, a value
// too big): a fault of the row written, not of the store.
bool refusedByTheSchema(const SQLite::Exception& e) {
  switch (e.getErrorCode() & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG: return true;
    default: return false;
  }
}
}  // namespace

FileBase::FileBase(Store& store, const TableInfo& info)
    : store_(store),
      info_(info),
      st_(std::make_unique<Statements>()),
      keepsReads_(isConfiguration(info)),
      keepsWalks_(isConfiguration(info) || isWalkedAgain(info)) {
  st_->readTexts.resize(info.columns.size() + 2);
  st_->writeTexts.resize(info.columns.size() + 2);
}

uint64_t FileBase::keptReadsEpoch() const { return keepsReads_ ? store_.keptReadsEpoch() : 0; }
uint64_t FileBase::keptWalksEpoch() const { return keepsWalks_ ? store_.keptReadsEpoch() : 0; }

void FileBase::abandonRead() {
  if (st_->read) st_->read->reset();
  st_->read = nullptr;
  mode_ = Mode::None;
  ++walkSerial_;
  replaying_ = false;
}

bool FileBase::aboveLowest(const std::string& v) { return !isBlank(v); }
bool FileBase::aboveLowest(double v) { return v > 0; }
bool FileBase::aboveLowest(int32_t v) { return v > 0; }
bool FileBase::aboveLowest(DayNumber v) { return v.isSet(); }

void FileBase::appendKeyPart(std::string& key, const std::string& v) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key.append(v);
}
void FileBase::appendKeyPart(std::string& key, double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }
void FileBase::appendKeyPart(std::string& key, int32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }
void FileBase::appendKeyPart(std::string& key, DayNumber v) {
  const int32_t n = v.value();
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
}

FileBase::~FileBase() = default;

void FileBase::close(int) {
  if (openCount_ > 0) --openCount_;
  endWalk();
}

void FileBase::endWalk() {
  ++walkSerial_;
  replaying_ = false;
  if (st_->read) st_->read->reset();
  // A walk in file order keeps its place (the rowid last read), so it goes on
  // where it stopped.
  if (mode_ == Mode::FileOrder) return;
  st_->read = nullptr;
  mode_ = Mode::None;
}

void FileBase::prepareGet(size_t n) {
  ++walkSerial_;
  replaying_ = false;
  auto& s = st_->get[n];
  if (!s) {
    std::string where;
    for (size_t k = 0; k < n; ++k)
      where += (k ? " AND " : " WHERE ") + keyTerm(info_, k) + " = ?";
    s = std::make_unique<SQLite::Statement>(
        store_.db(), fmt::format("SELECT {} FROM {}{} ORDER BY {} LIMIT 1", selectList(info_),
                                 ident(info_.name), where, keyOrder(info_)));
  }
  if (st_->read && st_->read != s.get()) st_->read->reset();
  s->reset();
  s->clearBindings();
  st_->read = s.get();
  st_->bind = s.get();
  mode_ = Mode::Key;
}

void FileBase::preparePosition(size_t n, bool above) {
  ++walkSerial_;
  replaying_ = false;
  // Key values above the lowest after the first (not blank, a date, a number
  // above 0) compare with the columns themselves as with the blanks or zeros
  // that NULLs read as, and the columns let the index find the place at once.
  above = above && n > 1;
  auto& s = above ? st_->positionAbove[n] : st_->position[n];
  if (!s) {
    std::string where;
    if (n > 0) {
      std::string cols, params, plain;
      for (size_t k = 0; k < n; ++k) {
        cols += (k ? ", " : "") + keyTerm(info_, k);
        plain += (k ? ", " : "") + ident(info_.columns[info_.key[k]].name);
        params += (k ? ", ?" : "?") + std::to_string(k + 1);
      }
      if (above) {
        where = fmt::format(" WHERE ({}) >= ({})", plain, params);
      } else {
        // The first component alone gives the index its starting point; the
        // row value then places the walk within the employee (or group).
        where = n == 1 ? fmt::format(" WHERE {} >= ?1", cols)
                       : fmt::format(" WHERE {} >= ?1 AND ({}) >= ({})", keyTerm(info_, 0), cols, params);
      }
    }
    s = std::make_unique<SQLite::Statement>(
        store_.db(), fmt::format("SELECT {} FROM {}{} ORDER BY {}", selectList(info_),
                                 ident(info_.name), where, keyOrder(info_)));
  }
  if (st_->read && st_->read != s.get()) st_->read->reset();
  s->reset();
  s->clearBindings();
  st_->read = s.get();
  st_->bind = s.get();
  mode_ = Mode::Key;
}

void FileBase::positionStartImpl() {
  ++walkSerial_;
  replaying_ = false;
  if (!st_->fileOrder)
    st_->fileOrder = std::make_unique<SQLite::Statement>(
        store_.db(), fmt::format("SELECT {} FROM {} WHERE rowid > ? ORDER BY rowid LIMIT 1",
                                 selectList(info_), ident(info_.name)));
  if (st_->read) st_->read->reset();
  st_->read = st_->fileOrder.get();
  st_->lastRowid = std::numeric_limits<int64_t>::min();
  mode_ = Mode::FileOrder;
}

namespace {
// The statement's text with each string literal replaced by a parameter
// (?1, ?2 ...) and the literals' values, in order. False for a text this
// does not take apart with certainty (parameters of its own, a blob literal,
// an unterminated quote): such a statement is prepared as it is.
bool literalsAsParameters(const std::string& sql, std::string& shape, std::vector<std::string>& literals) {
  shape.clear();
  literals.clear();
  if (sql.find('\0') != std::string::npos) return false;
  const size_t n = sql.size();
  size_t i = 0;
  auto identChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      // A blob literal (X'..') is not a text.
      if (i > 0 && (sql[i - 1] == 'x' || sql[i - 1] == 'X') && (i < 2 || !identChar(sql[i - 2]))) return false;
      std::string value;
      size_t j = i + 1;
      for (;;) {
        if (j >= n) return false;
        if (sql[j] == '\'') {
          if (j + 1 < n && sql[j + 1] == '\'') {
            value.push_back('\'');
            j += 2;
            continue;
          }
          break;
        }
        value.push_back(sql[j++]);
      }
      literals.push_back(std::move(value));
      shape += "?" + std::to_string(literals.size());
      // Keep a blank after the parameter where the literal touched a word.
      if (j + 1 < n && identChar(sql[j + 1])) shape.push_back(' ');
      i = j + 1;
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t j = sql.find(close, i + 1);
      if (j == std::string::npos) return false;
      shape.append(sql, i, j + 1 - i);
      i = j + 1;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t j = sql.find('\n', i);
      if (j == std::string::npos) j = n;
      shape.append(sql, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      if (j == std::string::npos) return false;
      shape.append(sql, i, j + 2 - i);
      i = j + 2;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      return false;
    } else {
      shape.push_back(c);
      ++i;
    }
  }
  return !literals.empty();
}

// Record column -> statement column, by the statement's column names (exact
// first, then without regard to case).
std::vector<int> columnsOf(const TableInfo& info, SQLite::Statement& s) {
  std::vector<int> map(info.columns.size(), -1);
  for (int c = 0; c < s.getColumnCount(); ++c) {
    int i = info.columnIndex(s.getColumnName(c));
    if (i < 0) {
      std::string name = upper(s.getColumnName(c));
      for (size_t j = 0; j < info.columns.size(); ++j)
        if (upper(info.columns[j].name) == name) i = static_cast<int>(j);
    }
    if (i >= 0 && map[i] < 0) map[i] = c;
  }
  return map;
}

// True when the text is one query that changes nothing.
bool oneQuery(sqlite3* db, const std::string& sql, int& rc) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, &tail);
  const bool readOnly = rc == SQLITE_OK && raw && sqlite3_stmt_readonly(raw);
  sqlite3_finalize(raw);
  return rc == SQLITE_OK && readOnly &&
         std::string_view(tail).find_first_not_of(" \t\r\n;") == std::string_view::npos;
}
}  // namespace

bool FileBase::setSqlImpl(const std::string& sql, int& code, std::string& message) {
  ++walkSerial_;
  replaying_ = false;
  if (st_->read) st_->read->reset();
  st_->read = nullptr;
  mode_ = Mode::None;
  // The same statement with other literals: bind them to the one prepared.
  thread_local std::string shape;
  thread_local std::vector<std::string> literals;
  if (literalsAsParameters(sql, shape, literals)) {
    auto it = st_->sqlByShape.find(shape);
    if (it == st_->sqlByShape.end()) {
      int rc = 0;
      if (oneQuery(store_.db().getHandle(), shape, rc)) {
        try {
          Statements::Prepared p;
          p.statement = std::make_unique<SQLite::Statement>(store_.db(), shape);
          p.columns = columnsOf(info_, *p.statement);
          if (st_->sqlByShape.size() >= 8) st_->sqlByShape.clear();
          it = st_->sqlByShape.emplace(shape, std::move(p)).first;
        } catch (const SQLite::Exception&) {
          // Prepared below as given, which reports the error.
        }
      }
    }
    if (it != st_->sqlByShape.end()) {
      SQLite::Statement& s = *it->second.statement;
      s.reset();
      s.clearBindings();
      for (size_t k = 0; k < literals.size(); ++k) s.bind(static_cast<int>(k) + 1, literals[k]);
      st_->sqlColumns = it->second.columns;
      st_->read = &s;
      mode_ = Mode::Sql;
      return true;
    }
  }
  try {
    // The statement property takes one query: anything that would change the
    // database, or a second statement after the first, is refused.
    {
      sqlite3_stmt* raw = nullptr;
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(store_.db().getHandle(), sql.c_str(), -1, &raw, &tail);
      bool readOnly = rc == SQLITE_OK && raw && sqlite3_stmt_readonly(raw);
      sqlite3_finalize(raw);
      if (rc != SQLITE_OK) {
        code = rc;
        message = sqlite3_errmsg(store_.db().getHandle());
        return false;
      }
      if (!readOnly || !isBlank(std::string_view(tail).find_first_not_of(" \t\r\n;") == std::string_view::npos ? "" : "x")) {
        code = SQLITE_MISUSE;
        message = "only one query can be given to a file";
        return false;
      }
    }
    auto s = std::make_unique<SQLite::Statement>(store_.db(), sql);
    st_->sqlColumns = columnsOf(info_, *s);
    st_->sql = std::move(s);
    st_->read = st_->sql.get();
    mode_ = Mode::Sql;
    return true;
  } catch (const SQLite::Exception& e) {
    code = e.getErrorCode();
    message = e.getErrorStr() ? e.getErrorStr() : e.what();
    if (message.empty()) message = e.what();
    return false;
  }
}

bool FileBase::step() {
  SQLite::Statement* s = st_->read;
  if (!s) return false;
  try {
    if (mode_ == Mode::FileOrder) {
      s->reset();
      s->bind(1, static_cast<int64_t>(st_->lastRowid));
    }
    if (!s->executeStep()) {
      if (mode_ != Mode::FileOrder) {
        s->reset();
        st_->read = nullptr;
        mode_ = Mode::None;
      }
      return false;
    }
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOMEM) throw std::bad_alloc();
    throw Error(trf("reading table {}: {}", info_.name, e.what()));
  }
  if (mode_ == Mode::Sql) {
    rowid_ = 0;
  } else {
    rowid_ = s->getColumn(0).getInt64();
    if (mode_ == Mode::FileOrder) st_->lastRowid = rowid_;
  }
  return true;
}

void FileBase::releaseRow() {
  if (st_->read) st_->read->tryReset();
}

void FileBase::prepareWrite(bool insert) {
  if (!insert && rowid_ == 0)
    throw Error(trf("table {}: no record was read to rewrite", info_.name));
  auto& s = insert ? st_->insert : st_->update;
  if (!s) {
    std::string sql;
    if (insert) {
      std::string cols, params;
      for (size_t i = 0; i < info_.requiredColumns(); ++i) {
        cols += (i ? ", " : "") + ident(info_.columns[i].name);
        params += i ? ", ?" : "?";
      }
      sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", ident(info_.name), cols, params);
    } else {
      std::string sets;
      for (size_t i = 0; i < info_.requiredColumns(); ++i)
        sets += (i ? ", " : "") + ident(info_.columns[i].name) + " = ?";
      sql = fmt::format("UPDATE {} SET {} WHERE rowid = ?", ident(info_.name), sets);
    }
    s = std::make_unique<SQLite::Statement>(store_.db(), sql);
  }
  s->reset();
  s->clearBindings();
  st_->write = s.get();
  st_->bind = s.get();
}

bool FileBase::prepareValuesRewrite() {
  // Within a transaction, where checksWrites() is known.
  if (rowid_ == 0 || !store_.inTransaction() || store_.checksWrites()) return false;
  if (st_->valuesRewrite < 0) {
    st_->valuesRewrite = !info_.key.empty();
    for (int k : info_.key)
      if (info_.columns[k].type != ColumnType::Text && info_.columns[k].type != ColumnType::Date)
        st_->valuesRewrite = 0;
  }
  if (!st_->valuesRewrite) return false;
  auto& s = st_->updateValues;
  if (!s) {
    // Numbered as the full update, so the same values bind to both. The key
    // columns are compared as stored: a text, byte for byte.
    const size_t n = info_.requiredColumns();
    std::string sets, where;
    for (size_t i = 0; i < n; ++i) {
      const bool key =
          std::find(info_.key.begin(), info_.key.end(), static_cast<int>(i)) != info_.key.end();
      const std::string column = ident(info_.columns[i].name);
      if (key)
        where +=
            fmt::format(" AND typeof({0}) = 'text' AND {0} = ?{1} COLLATE BINARY", column, i + 1);
      else
        sets += fmt::format("{}{} = ?{}", sets.empty() ? "" : ", ", column, i + 1);
    }
    if (sets.empty()) {
      st_->valuesRewrite = 0;
      return false;
    }
    s = std::make_unique<SQLite::Statement>(
        store_.db(),
        fmt::format("UPDATE {} SET {} WHERE rowid = ?{}{}", ident(info_.name), sets, n + 1, where));
  }
  s->reset();
  s->clearBindings();
  st_->write = s.get();
  st_->bind = s.get();
  return true;
}

namespace {
// A write of one row that changed another number of rows: a trigger that
// ignores it, or a table whose "rowid" is a column of its own. What the run
// would report would not be what is stored.
enum class Write { Add, Rewrite, Delete };
[[noreturn]] void notOneRow(const TableInfo& t, Write what, int64_t rowid, int changed) {
  switch (what) {
    case Write::Add:
      throw Error(
          trf("table {}: adding a row changed {} rows instead of one (a trigger or the table's "
              "definition in this database)",
              t.name, changed));
    case Write::Rewrite:
      throw Error(
          trf("table {}: rewriting row {} changed {} rows instead of one (a trigger or the "
              "table's definition in this database)",
              t.name, rowid, changed));
    case Write::Delete:
      break;
  }
  throw Error(
      trf("table {}: deleting row {} changed {} rows instead of one (a trigger or the table's "
          "definition in this database)",
          t.name, rowid, changed));
}
}  // namespace

bool FileBase::finishWrite() {
  SQLite::Statement* s = st_->write;
  bool isInsert = s == st_->insert.get();
  int changed = 0;
  try {
    if (!isInsert) s->bind(static_cast<int>(info_.requiredColumns()) + 1, static_cast<int64_t>(rowid_));
    changed = s->exec();
    s->reset();
  } catch (const SQLite::Exception& e) {
    s->reset();
    if (e.getErrorCode() == SQLITE_NOMEM) throw std::bad_alloc();
    if (refusedByTheSchema(e))
      throw DataError(trf("writing table {}: {}", info_.name, e.what()), info_.name, isInsert ? 0 : rowid_);
    throw Error(trf("writing table {}: {}", info_.name, storeFault(store_.db().getHandle(), e, store_.path())));
  }
  // The key columns as stored are not those bound: the full update writes them.
  if (changed == 0 && s == st_->updateValues.get()) return false;
  if (changed != 1) notOneRow(info_, isInsert ? Write::Add : Write::Rewrite, rowid_, changed);
  if (isInsert) rowid_ = store_.db().getLastInsertRowid();
  return true;
}

void FileBase::eraseCurrent() {
  if (rowid_ == 0) throw Error(trf("table {}: no record was read to delete", info_.name));
  if (!st_->erase)
    st_->erase = std::make_unique<SQLite::Statement>(
        store_.db(), fmt::format("DELETE FROM {} WHERE rowid = ?", ident(info_.name)));
  int changed = 0;
  try {
    st_->erase->reset();
    st_->erase->bind(1, static_cast<int64_t>(rowid_));
    changed = st_->erase->exec();
    st_->erase->reset();
  } catch (const SQLite::Exception& e) {
    st_->erase->reset();
    const std::string text = trf("deleting from table {}: {}", info_.name, e.what());
    if (refusedByTheSchema(e)) throw DataError(text, info_.name, rowid_);
    throw Error(text);
  }
  if (changed != 1) notOneRow(info_, Write::Delete, rowid_, changed);
}

bool FileBase::readRow(int64_t rowid, const std::function<void()>& load) {
  if (!st_->byRowid)
    st_->byRowid = std::make_unique<SQLite::Statement>(
        store_.db(),
        fmt::format("SELECT {} FROM {} WHERE rowid = ?", selectList(info_), ident(info_.name)));
  SQLite::Statement& q = *st_->byRowid;
  // The read in progress (a walk of the headers in file order, say) goes on
  // afterwards as if nothing had been read.
  SQLite::Statement* const read = st_->read;
  const Mode mode = mode_;
  const int64_t current = rowid_;
  auto restore = [&] {
    q.reset();
    st_->read = read;
    mode_ = mode;
    rowid_ = current;
  };
  try {
    q.reset();
    q.bind(1, static_cast<int64_t>(rowid));
    st_->read = &q;
    mode_ = Mode::Key;
    const bool found = q.executeStep();
    if (found) {
      rowid_ = rowid;
      load();
    }
    restore();
    return found;
  } catch (const SQLite::Exception& e) {
    restore();
    throw Error(fmt::format("reading table {}: {}", info_.name, e.what()));
  } catch (...) {
    restore();
    throw;
  }
}

// --- values --------------------------------------------------------------

std::string FileBase::rowName(int64_t* found) const {
  if (found) *found = rowid_;
  if (mode_ != Mode::Sql || !st_->read) return trf("row {}", rowid_);
  // A row of a statement given to the file holds no rowid: the table's rows
  // that hold the values of the row read are the row.
  try {
    std::string where;
    std::vector<int> statementColumns;
    for (size_t c = 0; c < info_.columns.size(); ++c) {
      const int sc = c < st_->sqlColumns.size() ? st_->sqlColumns[c] : -1;
      if (sc < 0) continue;
      where += fmt::format("{}{} IS ?{}", where.empty() ? " WHERE " : " AND ", ident(info_.columns[c].name),
                           statementColumns.size() + 1);
      statementColumns.push_back(sc);
    }
    SQLite::Statement q(store_.db(),
                        fmt::format("SELECT rowid FROM {}{} ORDER BY rowid LIMIT 1", ident(info_.name), where));
    for (size_t k = 0; k < statementColumns.size(); ++k) {
      const int p = static_cast<int>(k) + 1;
      SQLite::Column v = st_->read->getColumn(statementColumns[k]);
      switch (v.getType()) {
        case SQLITE_NULL: q.bind(p); break;
        case SQLITE_INTEGER: q.bind(p, static_cast<int64_t>(v.getInt64())); break;
        case SQLITE_FLOAT: q.bind(p, v.getDouble()); break;
        case SQLITE_TEXT: q.bind(p, std::string(v.getText(), static_cast<size_t>(v.getBytes()))); break;
        default: q.bind(p, v.getBlob(), v.getBytes()); break;
      }
    }
    if (q.executeStep()) {
      const int64_t row = q.getColumn(0).getInt64();
      if (found) *found = row;
      return trf("row {}", row);
    }
  } catch (const SQLite::Exception&) {
    // Named below by the statement alone.
  }
  return tr("a row of the statement given to the file");
}

bool FileBase::storedLeadDiffers(const std::string& lead) const {
  if (!st_->read || info_.key.empty() || info_.columns[info_.key[0]].type != ColumnType::Text) return false;
  SQLite::Column v = st_->read->getColumn(info_.key[0] + 1);
  if (v.getType() == SQLITE_NULL) return !lead.empty();
  const std::string_view stored(static_cast<const char*>(v.getBlob()), static_cast<size_t>(v.getBytes()));
  return rtrim(stored) != std::string_view(lead);
}

namespace {
[[noreturn]] void badValue(const TableInfo& t, int column, const FileBase& file, const std::string& what) {
  int64_t rowid = 0;
  const std::string row = file.rowName(&rowid);
  throw DataError(trf("table {}, column {}, {}: {}", t.name, t.columns[column].name, row, what), t.name, rowid);
}
}  // namespace

void FileBase::bindValue(int param, int column, const std::string& v) {
  // Only what is written must fit its field; a longer key simply finds nothing.
  if (st_->bind == st_->write) {
    if (auto why = textFault(info_.columns[column], v))
      throw DataError(trf("table {}, column {}: {}", info_.name, info_.columns[column].name, *why), info_.name);
  }
  std::string* text = st_->textFor(param);
  if (!text) return st_->bind->bind(param, v);
  text->assign(v);
  st_->bind->bindNoCopy(param, *text);
}

void FileBase::bindValue(int param, int column, double v) {
  if (!std::isfinite(v))
    throw DataError(
        trf("table {}, column {}: the value is not a finite number", info_.name, info_.columns[column].name),
        info_.name);
  st_->bind->bind(param, v);
}

void FileBase::bindValue(int param, int, int32_t v) {
  st_->bind->bind(param, v);
}

void FileBase::bindValue(int param, int, DayNumber v) {
  std::string* text = st_->textFor(param);
  if (!text) return st_->bind->bind(param, v.iso());
  *text = v.iso();
  st_->bind->bindNoCopy(param, *text);
}

namespace {
int columnOf(const std::vector<int>& map, bool sql, int column) { return sql ? map[column] : column + 1; }
}  // namespace

void FileBase::readValue(int column, std::string& out) const {
  int c = columnOf(st_->sqlColumns, mode_ == Mode::Sql, column);
  if (c < 0) return out.clear();
  SQLite::Column v = st_->read->getColumn(c);
  const int type = v.getType();
  if (type == SQLITE_NULL) return out.clear();
  out.assign(static_cast<const char*>(v.getBlob()), static_cast<size_t>(v.getBytes()));
  if (type == SQLITE_BLOB) badValue(info_, column, *this, tr("binary data where a text is expected"));
  // A field's text ends at its NUL: a stored text that holds one is not a
  // text of the payroll (and would be cut wherever it is passed on as a C
  // string, as in the salary-history statement).
  if (auto why = textFault(info_.columns[column], out)) badValue(info_, column, *this, *why);
}

void FileBase::readValue(int column, double& out) const {
  int c = columnOf(st_->sqlColumns, mode_ == Mode::Sql, column);
  out = 0;
  if (c < 0) return;
  SQLite::Column v = st_->read->getColumn(c);
  switch (v.getType()) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER: out = static_cast<double>(v.getInt64()); return;
    case SQLITE_FLOAT: out = v.getDouble(); break;
    case SQLITE_TEXT: {
      const std::string_view t(v.getText(), static_cast<size_t>(v.getBytes()));
      if (auto why = numberFault(t, out)) badValue(info_, column, *this, *why);
      break;
    }
    default: badValue(info_, column, *this, tr("binary data where a number is expected"));
  }
  if (!std::isfinite(out)) badValue(info_, column, *this, trf("the value {} is not a finite number", out));
}

void FileBase::readValue(int column, int32_t& out) const {
  double d = 0;
  readValue(column, d);
  if (auto why = longFault(d)) badValue(info_, column, *this, *why);
  out = static_cast<int32_t>(d);
}

void FileBase::readValue(int column, DayNumber& out) const {
  int c = columnOf(st_->sqlColumns, mode_ == Mode::Sql, column);
  out = DayNumber{};
  if (c < 0) return;
  SQLite::Column v = st_->read->getColumn(c);
  const int type = v.getType();
  if (type == SQLITE_NULL) return;
  if (type != SQLITE_TEXT) badValue(info_, column, *this, tr("a date must be a text YYYY-MM-DD"));
  const std::string_view t(v.getText(), static_cast<size_t>(v.getBytes()));
  if (auto why = dateFault(t, out)) badValue(info_, column, *this, *why);
}

bool ConceptQueue::fetch(size_t position) {
  if (position < 1 || position > entries_.size()) return false;
  static_cast<TabCEntry&>(*this) = entries_[position - 1];
  return true;
}

}  // namespace finiquito
