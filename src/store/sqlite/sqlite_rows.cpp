// The generic row operations of the SQLite store: prepared queries of one
// table and prepared writes of chosen columns.
#include <fmt/format.h>
#include <sqlite3.h>

#include <new>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/sqlite/sqlite_store.hpp"

namespace finiquito {

// Builds SELECT, INSERT, UPDATE and DELETE statements from table and column names and moves values
// between them and StoredValue. A query passes through querySql into a Prepared owned by a cursor,
// which the caller binds, steps and reads. A writer gathers one row with set, and insert or update
// then binds the whole row; insertRows skips that row and binds the caller's array directly.
// Callers count columns and parameters from 0, while SQLite counts parameters from 1 and has the
// rowid as result column 0, hence the + 1 throughout. Cursors and writers keep a reference to the
// store, so it must outlive them.
RowQuery RowQuery::of(const TableInfo& t, bool requiredOnly) {
  RowQuery q;
  q.table = t.name;
  // Takes the leading columns of the table, so this relies on the required ones standing before
  // the others.
  const size_t n = requiredOnly ? t.requiredColumns() : t.columns.size();
  for (size_t i = 0; i < n; ++i) q.columns.push_back(t.columns[i].name);
  return q;
}

namespace {
std::string columnSql(const std::string& name) {
  return name == kRowid ? std::string("rowid") : ident(name);
}

std::string querySql(const RowQuery& q) {
  std::string sql = "SELECT rowid";
  for (const std::string& c : q.columns) sql += ", " + columnSql(c);
  // The database's own table beneath a sandbox's shadow of the same name.
  sql += std::string(" FROM ") + (q.beneathSandbox ? "main." : "") + ident(q.table);
  // Counts only the conditions that take a value: IsNull and NotBlank continue with the next
  // condition before the increment. For A = , B IS NULL, C < the SQL holds ?1 for A and ?2 for C,
  // so the cursor's bind takes C as parameter 1.
  int parameter = 0;
  for (size_t i = 0; i < q.where.size(); ++i) {
    const RowQuery::Condition& c = q.where[i];
    sql += i ? " AND " : " WHERE ";
    const std::string column = columnSql(c.column);
    const char* op = "=";
    switch (c.compare) {
      case RowQuery::Compare::IsNull:
        sql += column + " IS NULL";
        continue;
      case RowQuery::Compare::NotBlank:
        // NULL counts as blank, and so does a text of spaces alone.
        sql += fmt::format("trim(coalesce({}, '')) <> ''", column);
        continue;
      case RowQuery::Compare::Equal:
        op = "=";
        break;
      case RowQuery::Compare::NotEqual:
        op = "<>";
        break;
      case RowQuery::Compare::Less:
        op = "<";
        break;
      case RowQuery::Compare::LessOrEqual:
        op = "<=";
        break;
      case RowQuery::Compare::Greater:
        op = ">";
        break;
      case RowQuery::Compare::GreaterOrEqual:
        op = ">=";
        break;
    }
    sql += fmt::format("{} {} ?{}", column, op, ++parameter);
  }
  std::string order;
  switch (q.order) {
    case RowQuery::Order::File:
      order = "rowid";
      break;
    case RowQuery::Order::Key: {
      const TableInfo* t = findTable(q.table);
      if (t)
        for (int k : t->key) order += ident(t->columns[static_cast<size_t>(k)].name) + ", ";
      // The rowid settles ties, so rows with equal keys come in a fixed order; a table that
      // findTable does not know is ordered by rowid alone.
      order += "rowid";
      break;
    }
    case RowQuery::Order::Columns:
      for (const std::string& c : q.orderBy) order += columnSql(c) + ", ";
      order += "rowid";
      break;
    case RowQuery::Order::Any:
      break;
  }
  if (!order.empty()) sql += " ORDER BY " + order;
  // A limit of zero or less means all rows.
  if (q.limit > 0) sql += fmt::format(" LIMIT {}", q.limit);
  return sql;
}

// The exception takes its message from the connection, so call this before another SQLite call can
// replace that error.
[[noreturn]] void fail(SqliteStore& store, int rc) {
  throw store.translate(SQLite::Exception(store.db().getHandle(), rc));
}

// With SQLITE_STATIC SQLite keeps only the pointer to a text, which must then stay valid until the
// statement has run; the default makes it copy. Blobs are copied either way.
void bindStored(SqliteStore& store, sqlite3_stmt* st, int p, const StoredValue& v,
                sqlite3_destructor_type texts = SQLITE_TRANSIENT) {
  int rc = SQLITE_OK;
  switch (v.kind) {
    case StoredValue::Kind::Null:
      rc = sqlite3_bind_null(st, p);
      break;
    case StoredValue::Kind::Integer:
      rc = sqlite3_bind_int64(st, p, v.integer);
      break;
    case StoredValue::Kind::Real:
      rc = sqlite3_bind_double(st, p, v.real);
      break;
    case StoredValue::Kind::Text:
      // A null pointer would bind NULL, so an empty text without data is given "" and stays an
      // empty text.
      rc = sqlite3_bind_text(st, p, v.text.data() ? v.text.data() : "",
                             static_cast<int>(v.text.size()), texts);
      break;
    case StoredValue::Kind::Blob:
      rc = sqlite3_bind_blob(st, p, v.text.data() ? v.text.data() : "",
                             static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      break;
  }
  if (rc != SQLITE_OK) fail(store, rc);
}

}  // namespace

// The text and blob pointers belong to SQLite and last only until the statement is stepped, reset
// or finalized; copy what must live longer.
StoredValue columnValue(sqlite3_stmt* st, int c) {
  // The column's value found once, then read as it is: each sqlite3_column_*
  // call would find it again (and enter and leave the connection). The
  // connection is used by one thread at a time, so the unprotected value
  // may be read.
  sqlite3_value* value = sqlite3_column_value(st, c);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return StoredValue::ofInteger(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
      return StoredValue::ofReal(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      // Asked for before the byte count, because reading the text may convert its encoding and
      // change its length.
      const char* t = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return StoredValue::ofText(
          std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(value))));
    }
    case SQLITE_BLOB: {
      StoredValue v;
      v.kind = StoredValue::Kind::Blob;
      // Null for a blob of length zero: the view is then empty while the kind stays Blob.
      const void* b = sqlite3_value_blob(value);
      v.text = std::string_view(static_cast<const char*>(b),
                                static_cast<size_t>(sqlite3_value_bytes(value)));
      return v;
    }
    default:
      return StoredValue::null();
  }
}

namespace {
class Prepared {
 public:
  Prepared(SqliteStore& store, const std::string& sql) : store_(store) {
    const int rc = sqlite3_prepare_v2(store.db().getHandle(), sql.c_str(), -1, &st_, nullptr);
    if (rc != SQLITE_OK) {
      // A constructor that throws does not get its destructor run, so the cleanup happens here.
      sqlite3_finalize(st_);
      st_ = nullptr;
      fail(store, rc);
    }
  }
  ~Prepared() { sqlite3_finalize(st_); }
  // A copy would finalize the same statement twice.
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  sqlite3_stmt* get() const { return st_; }
  SqliteStore& store() const { return store_; }

 private:
  SqliteStore& store_;
  sqlite3_stmt* st_ = nullptr;
};

class SqliteRowCursor final : public RowCursor {
 public:
  SqliteRowCursor(SqliteStore& store, const RowQuery& q) : st_(store, querySql(q)) {
    columnCount_ = q.columns.size();
  }
  // SQLite refuses to bind while a statement is under way, hence the reset. It keeps the other
  // bindings, so only the parameters that change need binding again.
  void bind(size_t parameter, const StoredValue& v) override {
    sqlite3_reset(st_.get());
    bindStored(st_.store(), st_.get(), static_cast<int>(parameter) + 1, v);
  }
  bool step() override {
    const int rc = sqlite3_step(st_.get());
    if (rc == SQLITE_ROW) return true;
    // Ends the read at the last row or on an error. A further step after false would run the query
    // again from its first row with the same bindings.
    sqlite3_reset(st_.get());
    if (rc == SQLITE_DONE) return false;
    if (rc == SQLITE_NOMEM) throw std::bad_alloc();
    fail(st_.store(), rc);
  }
  int64_t rowid() const override { return sqlite3_column_int64(st_.get(), 0); }
  StoredValue value(size_t column) const override {
    return columnValue(st_.get(), static_cast<int>(column) + 1);
  }
  // Gives the bytes whatever the stored kind: SQLite turns the number 42 into "42", and NULL gives
  // an empty string. The size is read after the conversion.
  std::string valueText(size_t column) const override {
    const int c = static_cast<int>(column) + 1;
    const void* b = sqlite3_column_blob(st_.get(), c);
    return std::string(static_cast<const char*>(b),
                       static_cast<size_t>(sqlite3_column_bytes(st_.get(), c)));
  }
  void reset() override { sqlite3_reset(st_.get()); }

 private:
  Prepared st_;
};

// The values stay after a write, so a column that is not set again goes into the next row with its
// previous value.
class SqliteRowWriter final : public RowWriter {
 public:
  SqliteRowWriter(SqliteStore& store, const std::string& table,
                  const std::vector<std::string>& columns)
      : store_(store), values_(columns.size()) {
    std::string cols, params, sets;
    for (size_t i = 0; i < columns.size(); ++i) {
      cols += (i ? ", " : "") + ident(columns[i]);
      params += fmt::format("{}?{}", i ? ", " : "", i + 1);
      // Numbered as in the INSERT, so run can bind both alike. For columns A and B the SET uses ?1
      // and ?2, and the rowid is ?3.
      sets += fmt::format("{}{} = ?{}", i ? ", " : "", ident(columns[i]), i + 1);
    }
    insertSql_ = fmt::format("INSERT INTO {} ({}) VALUES", ident(table), cols);
    insert_ = std::make_unique<Prepared>(store, fmt::format("{} ({})", insertSql_, params));
    if (!columns.empty())
      update_ =
          std::make_unique<Prepared>(store, fmt::format("UPDATE {} SET {} WHERE rowid = ?{}",
                                                        ident(table), sets, columns.size() + 1));
    erase_ = std::make_unique<Prepared>(
        store, fmt::format("DELETE FROM {} WHERE rowid = ?1", ident(table)));
  }
  void set(size_t column, const StoredValue& v) override {
    // A column outside the writer's list is ignored without an error.
    if (column >= values_.size()) return;
    // The value's text copied into the room the column's last one had: a
    // bulk load allocates nothing per row.
    OwnedValue& o = values_[column];
    o.kind = v.kind;
    o.integer = v.integer;
    o.real = v.real;
    o.text.assign(v.text.data(), v.text.size());
  }
  int64_t insert() override {
    // No row added (a trigger that ignores it): 0.
    if (run(*insert_, 0, false) != 1) return 0;
    // Reached only when a row was added; otherwise this would still give the rowid of an earlier
    // insert.
    return sqlite3_last_insert_rowid(store_.db().getHandle());
  }
  int update(int64_t rowid) override {
    if (!update_) return 0;
    return run(*update_, rowid, true);
  }
  int erase(int64_t rowid) override {
    sqlite3_stmt* st = erase_->get();
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, rowid);
    return finish(st);
  }
  // The values lie row after row: with 2 columns, row 1 column 0 is values[2], bound as parameter
  // 3. Returns the number of rows written; no value means that this call wrote none and the caller
  // has to insert them singly.
  std::optional<size_t> insertRows(const StoredValue* values, size_t rows) override {
    // One statement of `rows` rows (prepared once for each number of rows):
    // SQLite opens the table and its indexes once for all of them.
    if (rows == 0) return 0;
    if (rows > kMostRows || values_.empty()) return std::nullopt;
    std::unique_ptr<Prepared>& p = inserts_[rows - 1];
    if (!p) {
      std::string sql = insertSql_;
      for (size_t r = 0; r < rows; ++r) {
        sql += r ? ", (" : " (";
        // Plain question marks are numbered from left to right across all rows, which matches the
        // order of the values.
        for (size_t c = 0; c < values_.size(); ++c) sql += c ? ", ?" : "?";
        sql += ')';
      }
      p = std::make_unique<Prepared>(store_, sql);
    }
    sqlite3_stmt* st = p->get();
    sqlite3_reset(st);
    const size_t n = rows * values_.size();
    for (size_t i = 0; i < n; ++i)
      bindStored(store_, st, static_cast<int>(i) + 1, values[i], SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    // The bindings point into the caller's texts, which may be gone after the return.
    sqlite3_clear_bindings(st);
    if (rc == SQLITE_DONE) return static_cast<size_t>(sqlite3_changes(store_.db().getHandle()));
    // A row the schema refuses: the statement is undone whole, and the rows
    // written one by one name it. Anything else (memory, the disk) is the
    // store's failure, which may have ended the transaction.
    switch (rc & 0xff) {
      // The mask leaves the primary code: 2067, a unique constraint, & 0xff is 19,
      // SQLITE_CONSTRAINT.
      case SQLITE_CONSTRAINT:
      case SQLITE_MISMATCH:
      case SQLITE_TOOBIG:
        return std::nullopt;
      default:
        fail(store_, rc);
    }
  }

 private:
  // Binds every column, then the rowid as the parameter after the last one when the statement has
  // it.
  int run(Prepared& p, int64_t rowid, bool withRowid) {
    sqlite3_stmt* st = p.get();
    sqlite3_reset(st);
    // The texts stay in values_ until the write is done: SQLite need not
    // copy them.
    for (size_t i = 0; i < values_.size(); ++i)
      bindStored(store_, st, static_cast<int>(i) + 1, values_[i].view(), SQLITE_STATIC);
    if (withRowid) sqlite3_bind_int64(st, static_cast<int>(values_.size()) + 1, rowid);
    return finish(st);
  }
  int finish(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    // Reset before the result is judged, so a failed statement does not stay open; the connection
    // still holds the error for fail.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(store_, rc);
    // Counts the rows this statement changed itself, not those changed by triggers.
    return sqlite3_changes(store_.db().getHandle());
  }

  static constexpr size_t kMostRows = 64;
  SqliteStore& store_;
  std::vector<OwnedValue> values_;
  std::unique_ptr<Prepared> insert_, update_, erase_;
  std::string insertSql_;  // up to VALUES
  // Slot n - 1 holds the statement for n rows, prepared at its first use.
  std::unique_ptr<Prepared> inserts_[kMostRows];
};
}  // namespace

// Parameters not yet bound are NULL, and a comparison with NULL matches no row.
std::unique_ptr<RowCursor> SqliteStore::query(const RowQuery& q) {
  return std::make_unique<SqliteRowCursor>(*this, q);
}

// The single-row statements are prepared here, so an unknown table or column throws now and not at
// the first write.
std::unique_ptr<RowWriter> SqliteStore::writer(const std::string& table,
                                               const std::vector<std::string>& columns) {
  return std::make_unique<SqliteRowWriter>(*this, table, columns);
}

}  // namespace finiquito
