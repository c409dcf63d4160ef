// A payroll file's access to its table in the SQLite store: the statements of
// the reads by key, the key walks, file order, the statement given to the
// file, and the writes, each prepared once and reused.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <new>

#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "store/statement.hpp"

namespace finiquito {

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
    case ColumnType::Long:
      return fmt::format("COALESCE({}, 0)", ident(c.name));
    case ColumnType::Text:
      return fmt::format("COALESCE({}, '') COLLATE RTRIM", ident(c.name));
    case ColumnType::Date:
      break;
  }
  return fmt::format("COALESCE({}, '')", ident(c.name));
}

std::string keyOrder(const TableInfo& t) {
  std::string s;
  for (int k : t.key) s += ident(t.columns[k].name) + ", ";
  return s + "rowid";
}

// A write the schema refuses (a constraint, a trigger that aborts it, a value
// too big): a fault of the row written, not of the store.
bool refusedByTheSchema(const SQLite::Exception& e) {
  switch (e.getErrorCode() & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
      return true;
    default:
      return false;
  }
}

// A read statement on the C interface: the payroll's walks read every value
// of every row, and SQLite::Statement finds the statement again (and counts
// a reference to it) for each value read. Its failures are SQLite::Exception
// as SQLiteCpp's are, with the same texts.
class ReadStatement {
 public:
  ReadStatement(SQLite::Database& db, const std::string& sql) : db_(db.getHandle()) {
    const int rc =
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st_);
      throw SQLite::Exception(db_, rc);
    }
  }
  ~ReadStatement() { sqlite3_finalize(st_); }
  ReadStatement(const ReadStatement&) = delete;
  ReadStatement& operator=(const ReadStatement&) = delete;

  sqlite3_stmt* handle() const { return st_; }
  int tryReset() {
    done_ = false;
    return sqlite3_reset(st_);
  }
  void reset() { check(tryReset()); }
  void clearBindings() { check(sqlite3_clear_bindings(st_)); }
  void bind(int p, double v) { check(sqlite3_bind_double(st_, p, v)); }
  void bind(int p, int32_t v) { check(sqlite3_bind_int(st_, p, v)); }
  void bind(int p, int64_t v) { check(sqlite3_bind_int64(st_, p, v)); }
  void bind(int p, const std::string& v) {
    check(sqlite3_bind_text(st_, p, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  // The text must stay as it is until the statement is bound again.
  void bindNoCopy(int p, const std::string& v) {
    check(sqlite3_bind_text(st_, p, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  }
  // True for a row, false at the end.
  bool executeStep() {
    const int rc = done_ ? SQLITE_MISUSE : sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
      done_ = true;
      return false;
    }
    if (rc == sqlite3_errcode(db_)) throw SQLite::Exception(db_, rc);
    throw SQLite::Exception("Statement needs to be reseted", rc);
  }
  int getColumnCount() const { return sqlite3_column_count(st_); }
  const char* getColumnName(int c) const { return sqlite3_column_name(st_, c); }
  int64_t integer(int c) const { return sqlite3_column_int64(st_, c); }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
  }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  bool done_ = false;  // stepped to its end and not reset since
};

// Record column -> statement column, by the statement's column names (exact
// first, then without regard to case).
std::vector<int> columnsOf(const TableInfo& info, ReadStatement& s) {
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

class SqliteTableCursor final : public TableCursor {
 public:
  SqliteTableCursor(SqliteStore& store, const TableInfo& info) : store_(store), info_(info) {
    readTexts_.resize(info.columns.size() + 2);
    writeTexts_.resize(info.columns.size() + 2);
  }

  // Runs `f`, a failure of SQLite going up as the store's.
  template <class F>
  decltype(auto) guarded(F&& f) {
    try {
      return f();
    } catch (const SQLite::Exception& e) {
      throw store_.translate(e);
    }
  }

  void startRead(Read read, size_t n) override {
    guarded([&] {
      switch (read) {
        case Read::Get:
          return startGet(n);
        case Read::Walk:
          return startPosition(n, false);
        case Read::WalkAbove:
          return startPosition(n, true);
        case Read::FileOrder:
          return startFileOrder();
      }
    });
  }
  void bindKey(size_t k, const std::string& v) override {
    guarded([&] { bindText(read_, readTexts_, static_cast<int>(k) + 1, v); });
  }
  void bindKey(size_t k, double v) override {
    guarded([&] { read_->bind(static_cast<int>(k) + 1, v); });
  }
  void bindKey(size_t k, int32_t v) override {
    guarded([&] { read_->bind(static_cast<int>(k) + 1, v); });
  }
  void bindKey(size_t k, DayNumber v) override {
    guarded([&] { bindText(read_, readTexts_, static_cast<int>(k) + 1, v.iso()); });
  }

  bool startStatement(std::string_view text, int& code, std::string& message) override {
    return guarded([&] { return startStatementNow(text, code, message); });
  }
  bool startStatementNow(std::string_view text, int& code, std::string& message);

  bool step() override {
    ReadStatement* s = read_;
    if (!s) return false;
    try {
      if (mode_ == Mode::FileOrder) {
        s->reset();
        s->bind(1, static_cast<int64_t>(lastRowid_));
      }
      if (!s->executeStep()) {
        if (mode_ != Mode::FileOrder) {
          s->reset();
          read_ = nullptr;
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
      rowid_ = s->integer(0);
      if (mode_ == Mode::FileOrder) lastRowid_ = rowid_;
    }
    return true;
  }
  int64_t rowid() const override { return rowid_; }

  StoredValue value(int column) const override {
    const int c = statementColumn(column);
    if (c < 0) return StoredValue::null();
    return columnValue(read_->handle(), c);
  }
  std::string_view valueText(int column) const override {
    const int c = statementColumn(column);
    if (c < 0) return {};
    sqlite3_stmt* st = read_->handle();
    const void* b = sqlite3_column_blob(st, c);
    return std::string_view(static_cast<const char*>(b),
                            static_cast<size_t>(sqlite3_column_bytes(st, c)));
  }

  void release() override {
    if (read_) read_->tryReset();
  }
  void endRead() override {
    if (read_) guarded([&] { read_->reset(); });
    // A walk in file order keeps its place (the rowid last read), so it goes
    // on where it stopped.
    if (mode_ == Mode::FileOrder) return;
    read_ = nullptr;
    mode_ = Mode::None;
  }

  int64_t findStatementRow() override;
  bool readRow(int64_t rowid, const std::function<void()>& load) override;

  bool startWrite(Write write) override {
    return guarded([&] { return startWriteNow(write); });
  }
  bool startWriteNow(Write write) {
    if (write == Write::UpdateValues) return startValuesRewrite();
    const bool insert = write == Write::Insert;
    auto& s = insert ? insert_ : update_;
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
    write_ = s.get();
    return true;
  }
  void bindValue(int column, const std::string& v) override {
    guarded([&] { bindText(write_, writeTexts_, column + 1, v); });
  }
  void bindValue(int column, double v) override {
    guarded([&] { write_->bind(column + 1, v); });
  }
  void bindValue(int column, int32_t v) override {
    guarded([&] { write_->bind(column + 1, v); });
  }
  void bindValue(int column, DayNumber v) override {
    guarded([&] { bindText(write_, writeTexts_, column + 1, v.iso()); });
  }

  int finishWrite(int64_t& rowid) override {
    SQLite::Statement* s = write_;
    const bool isInsert = s == insert_.get();
    int changed = 0;
    try {
      if (!isInsert)
        s->bind(static_cast<int>(info_.requiredColumns()) + 1, static_cast<int64_t>(rowid));
      changed = s->exec();
      s->reset();
    } catch (const SQLite::Exception& e) {
      // The failure of the step comes back from the reset: it goes up as the
      // store's failure.
      if (s->tryReset() != SQLITE_OK) throw store_.translate(e);
      if (e.getErrorCode() == SQLITE_NOMEM) throw std::bad_alloc();
      if (refusedByTheSchema(e))
        throw DataError(trf("writing table {}: {}", info_.name, e.what()), info_.name,
                        isInsert ? 0 : rowid);
      throw Error(trf("writing table {}: {}", info_.name,
                      storeFault(store_.db().getHandle(), e, store_.path())));
    }
    if (isInsert && changed == 1) rowid = store_.db().getLastInsertRowid();
    return changed;
  }

  int erase(int64_t rowid) override {
    if (!erase_)
      erase_ = guarded([&] {
        return std::make_unique<SQLite::Statement>(
            store_.db(), fmt::format("DELETE FROM {} WHERE rowid = ?", ident(info_.name)));
      });
    int changed = 0;
    try {
      erase_->reset();
      erase_->bind(1, static_cast<int64_t>(rowid));
      changed = erase_->exec();
      erase_->reset();
    } catch (const SQLite::Exception& e) {
      if (erase_->tryReset() != SQLITE_OK) throw store_.translate(e);
      const std::string text = trf("deleting from table {}: {}", info_.name, e.what());
      if (refusedByTheSchema(e)) throw DataError(text, info_.name, rowid);
      throw Error(text);
    }
    return changed;
  }

 private:
  enum class Mode { None, Key, FileOrder, Sql };

  int statementColumn(int column) const {
    if (mode_ != Mode::Sql) return column + 1;
    return static_cast<size_t>(column) < sqlColumns_.size()
               ? sqlColumns_[static_cast<size_t>(column)]
               : -1;
  }

  // The texts bound are owned here so that SQLite need not copy them: a
  // statement is always bound afresh before it is stepped, and these stay
  // as bound until then. Sized once (one per column and the rowid), so a
  // text never moves once bound.
  template <class Statement>
  static void bindText(Statement* s, std::vector<std::string>& texts, int param,
                       const std::string& v) {
    if (param < 0 || static_cast<size_t>(param) >= texts.size()) return s->bind(param, v);
    std::string& text = texts[static_cast<size_t>(param)];
    text.assign(v);
    s->bindNoCopy(param, text);
  }

  void switchRead(ReadStatement* s) {
    if (read_ && read_ != s) read_->reset();
    s->reset();
    s->clearBindings();
    read_ = s;
    mode_ = Mode::Key;
  }

  void startGet(size_t n) {
    auto& s = get_[n];
    if (!s) {
      std::string where;
      for (size_t k = 0; k < n; ++k)
        where += (k ? " AND " : " WHERE ") + keyTerm(info_, k) + " = ?";
      s = std::make_unique<ReadStatement>(
          store_.db(), fmt::format("SELECT {} FROM {}{} ORDER BY {} LIMIT 1", selectList(info_),
                                   ident(info_.name), where, keyOrder(info_)));
    }
    switchRead(s.get());
  }

  void startPosition(size_t n, bool above) {
    // Key values above the lowest after the first (not blank, a date, a
    // number above 0) compare with the columns themselves as with the blanks
    // or zeros that NULLs read as, and the columns let the index find the
    // place at once.
    above = above && n > 1;
    auto& s = above ? positionAbove_[n] : position_[n];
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
                         : fmt::format(" WHERE {} >= ?1 AND ({}) >= ({})", keyTerm(info_, 0), cols,
                                       params);
        }
      }
      s = std::make_unique<ReadStatement>(
          store_.db(), fmt::format("SELECT {} FROM {}{} ORDER BY {}", selectList(info_),
                                   ident(info_.name), where, keyOrder(info_)));
    }
    switchRead(s.get());
  }

  void startFileOrder() {
    if (!fileOrder_)
      fileOrder_ = std::make_unique<ReadStatement>(
          store_.db(), fmt::format("SELECT {} FROM {} WHERE rowid > ? ORDER BY rowid LIMIT 1",
                                   selectList(info_), ident(info_.name)));
    if (read_) read_->reset();
    read_ = fileOrder_.get();
    lastRowid_ = std::numeric_limits<int64_t>::min();
    mode_ = Mode::FileOrder;
  }

  bool startValuesRewrite() {
    // Within a transaction, where checksWrites() is known.
    if (!store_.inTransaction() || store_.checksWrites()) return false;
    if (valuesRewrite_ < 0) {
      valuesRewrite_ = !info_.key.empty();
      for (int k : info_.key)
        if (info_.columns[k].type != ColumnType::Text && info_.columns[k].type != ColumnType::Date)
          valuesRewrite_ = 0;
    }
    if (!valuesRewrite_) return false;
    auto& s = updateValues_;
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
        valuesRewrite_ = 0;
        return false;
      }
      s = std::make_unique<SQLite::Statement>(
          store_.db(), fmt::format("UPDATE {} SET {} WHERE rowid = ?{}{}", ident(info_.name), sets,
                                   n + 1, where));
    }
    s->reset();
    s->clearBindings();
    write_ = s.get();
    return true;
  }

  SqliteStore& store_;
  const TableInfo& info_;
  std::map<size_t, std::unique_ptr<ReadStatement>> get_;
  std::map<size_t, std::unique_ptr<ReadStatement>> position_, positionAbove_;
  std::unique_ptr<ReadStatement> fileOrder_, byRowid_;
  std::unique_ptr<SQLite::Statement> insert_, update_, updateValues_, erase_;
  int valuesRewrite_ = -1;              // the table can have updateValues: -1 not known yet
  ReadStatement* read_ = nullptr;       // the statement that step() reads
  SQLite::Statement* write_ = nullptr;  // the statement that finishWrite() runs
  std::vector<int> sqlColumns_;         // record column -> statement column in Sql mode
  std::vector<std::string> readTexts_, writeTexts_;
  int64_t lastRowid_ = 0;  // file-order position
  int64_t rowid_ = 0;
  Mode mode_ = Mode::None;
  // Statements given to the file, by their shape (the statement without its
  // values): the same statement for another employee is bound, not prepared
  // again.
  struct Prepared {
    std::unique_ptr<ReadStatement> statement;
    std::vector<int> columns;
  };
  std::map<std::string, Prepared, std::less<>> sqlByShape_;
};

bool SqliteTableCursor::startStatementNow(std::string_view text, int& code, std::string& message) {
  if (read_) read_->reset();
  read_ = nullptr;
  mode_ = Mode::None;
  std::string why;
  const std::optional<FileStatement> st = parseFileStatement(text, info_, why);
  if (!st) {
    code = SQLITE_ERROR;
    message = why;
    return false;
  }
  // The same statement with other values: bound to the one prepared.
  const std::string shape = st->shape();
  auto it = sqlByShape_.find(shape);
  if (it == sqlByShape_.end()) {
    Prepared p;
    std::string sql = "SELECT ";
    if (st->columns.empty()) sql += "*";
    for (size_t k = 0; k < st->columns.size(); ++k)
      sql += (k ? ", " : "") + ident(info_.columns[static_cast<size_t>(st->columns[k])].name);
    sql += " FROM " + ident(info_.name);
    for (size_t k = 0; k < st->where.size(); ++k)
      sql += fmt::format("{}{} = ?{}", k ? " AND " : " WHERE ",
                         ident(info_.columns[st->where[k].column].name), k + 1);
    for (size_t k = 0; k < st->orderBy.size(); ++k)
      sql += fmt::format("{}{}{}", k ? ", " : " ORDER BY ",
                         ident(info_.columns[st->orderBy[k].column].name),
                         st->orderBy[k].descending ? " DESC" : "");
    try {
      p.statement = std::make_unique<ReadStatement>(store_.db(), sql);
      p.columns = columnsOf(info_, *p.statement);
    } catch (const SQLite::Exception& e) {
      // A table or column this database lacks.
      code = e.getErrorCode();
      message = e.what();
      return false;
    }
    if (sqlByShape_.size() >= 8) sqlByShape_.clear();
    it = sqlByShape_.emplace(shape, std::move(p)).first;
  }
  ReadStatement& q = *it->second.statement;
  q.reset();
  q.clearBindings();
  for (size_t k = 0; k < st->where.size(); ++k) {
    const FileStatement::Equals& e = st->where[k];
    const int param = static_cast<int>(k) + 1;
    if (e.text) {
      q.bind(param, e.literal);
    } else if (e.literal.find('.') == std::string::npos) {
      q.bind(param, static_cast<int64_t>(std::stoll(e.literal)));
    } else {
      q.bind(param, std::stod(e.literal));
    }
  }
  sqlColumns_ = it->second.columns;
  read_ = &q;
  mode_ = Mode::Sql;
  return true;
}

bool SqliteTableCursor::readRow(int64_t rowid, const std::function<void()>& load) {
  if (!byRowid_)
    byRowid_ = guarded([&] {
      return std::make_unique<ReadStatement>(
          store_.db(),
          fmt::format("SELECT {} FROM {} WHERE rowid = ?", selectList(info_), ident(info_.name)));
    });
  ReadStatement& q = *byRowid_;
  bool failed = false;
  // The read in progress (a walk of the headers in file order, say) goes on
  // afterwards as if nothing had been read.
  ReadStatement* const read = read_;
  const Mode mode = mode_;
  const int64_t current = rowid_;
  auto restore = [&] {
    failed = q.tryReset() != SQLITE_OK;
    read_ = read;
    mode_ = mode;
    rowid_ = current;
  };
  try {
    q.reset();
    q.bind(1, static_cast<int64_t>(rowid));
    read_ = &q;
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
    if (failed) throw store_.translate(e);
    throw Error(fmt::format("reading table {}: {}", info_.name, e.what()));
  } catch (...) {
    restore();
    throw;
  }
}

int64_t SqliteTableCursor::findStatementRow() {
  if (mode_ != Mode::Sql || !read_) return 0;
  // A row of a statement given to the file holds no rowid: the table's rows
  // that hold the values of the row read are the row.
  try {
    std::string where;
    std::vector<int> statementColumns;
    for (size_t c = 0; c < info_.columns.size(); ++c) {
      const int sc = c < sqlColumns_.size() ? sqlColumns_[c] : -1;
      if (sc < 0) continue;
      where += fmt::format("{}{} IS ?{}", where.empty() ? " WHERE " : " AND ",
                           ident(info_.columns[c].name), statementColumns.size() + 1);
      statementColumns.push_back(sc);
    }
    SQLite::Statement q(store_.db(), fmt::format("SELECT rowid FROM {}{} ORDER BY rowid LIMIT 1",
                                                 ident(info_.name), where));
    for (size_t k = 0; k < statementColumns.size(); ++k) {
      const int p = static_cast<int>(k) + 1;
      const StoredValue v = columnValue(read_->handle(), statementColumns[k]);
      switch (v.kind) {
        case StoredValue::Kind::Null:
          q.bind(p);
          break;
        case StoredValue::Kind::Integer:
          q.bind(p, static_cast<int64_t>(v.integer));
          break;
        case StoredValue::Kind::Real:
          q.bind(p, v.real);
          break;
        case StoredValue::Kind::Text:
          q.bind(p, std::string(v.text));
          break;
        case StoredValue::Kind::Blob:
          q.bind(p, v.text.data(), static_cast<int>(v.text.size()));
          break;
      }
    }
    if (q.executeStep()) return q.getColumn(0).getInt64();
  } catch (const SQLite::Exception&) {
    // Not found: named by the statement alone.
  }
  return 0;
}
}  // namespace

std::unique_ptr<TableCursor> SqliteStore::cursor(const TableInfo& t) {
  return std::make_unique<SqliteTableCursor>(*this, t);
}

}  // namespace finiquito
