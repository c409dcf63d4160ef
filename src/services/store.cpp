#include "services/store.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

std::string ident(const std::string& name) { return "\"" + name + "\""; }

namespace {
const char* sqlType(ColumnType t) {
  switch (t) {
    case ColumnType::Text: return "TEXT COLLATE RTRIM DEFAULT ''";
    case ColumnType::Real: return "REAL DEFAULT 0";
    case ColumnType::Long: return "INTEGER DEFAULT 0";
    case ColumnType::Date: return "TEXT DEFAULT ''";
  }
  return "";
}

// Opens the file for writing; a file that cannot be opened or written is an
// Error that says so (SQLite itself would open a read-only file read-only and
// fail at the first write, deep in a run).
SQLite::Database openForWriting(const std::string& path) {
  if (!std::filesystem::exists(path)) throw Error(trf("database {} does not exist", path));
  try {
    // One connection per thread's data library, never shared between
    // threads: SQLite need not lock it at every call.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
      throw Error(trf("database {} cannot be written: the file is read-only", path));
    return db;
  } catch (const SQLite::Exception& e) {
    throw Error(trf("cannot open database {}: {}", path, e.what()));
  }
}

// The path as a URI of the file (RFC 3986: what is not unreserved is escaped).
std::string fileUri(const std::string& path) {
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
      uri.push_back(static_cast<char>(c));
    else
      uri += fmt::format("%{:02X}", c);
  }
  return uri;
}

// The key index of a table, in the schema given ("" or "temp.").
std::string keyIndexSql(const TableInfo& t, const std::string& schema) {
  std::string cols;
  for (int k : t.key) cols += (cols.empty() ? "" : ", ") + ident(t.columns[k].name);
  return fmt::format("CREATE INDEX {}{} ON {} ({})", schema, ident(std::string(t.name) + "_key"),
                     ident(t.name), cols);
}

// The columns every database of ours has (not the optional ones).
std::string columnList(const TableInfo& t) {
  std::string cols;
  for (const ColumnInfo& c : t.columns)
    if (!c.optional) cols += ", " + ident(c.name);
  return cols;
}
}  // namespace

SQLite::Database Store::openReadOnly(const std::string& path) {
  if (!std::filesystem::exists(path)) throw Error(trf("database {} does not exist", path));
  try {
    SQLite::Database db(path, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    try {
      // The first read opens the write-ahead log's index beside the file.
      db.execAndGet("SELECT count(*) FROM sqlite_master");
      return db;
    } catch (const SQLite::Exception& e) {
      if (e.getErrorCode() != SQLITE_READONLY && e.getErrorCode() != SQLITE_CANTOPEN) throw;
    }
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Error(trf("{} is not a finiquito database: {}", path, e.what()));
    throw Error(trf("cannot open database {}: {}", path, e.what()));
  }
  // A database in write-ahead-log mode in a folder where the log's index
  // cannot be made (an auditor's read-only copy): read as the file stands,
  // which is the whole database when it was closed properly.
  try {
    SQLite::Database db(fileUri(path) + "?immutable=1",
                        SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLITE_OPEN_NOMUTEX);
    db.execAndGet("SELECT count(*) FROM sqlite_master");
    return db;
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Error(trf("{} is not a finiquito database: {}", path, e.what()));
    throw Error(trf("cannot open database {}: {}", path, e.what()));
  }
}

std::string createTableSql(const TableInfo& t, bool temporary) {
  std::string sql =
      std::string(temporary ? "CREATE TEMP TABLE " : "CREATE TABLE ") + ident(t.name) + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += ident(t.columns[i].name) + " " + sqlType(t.columns[i].type);
  }
  return sql + ")";
}

std::string addColumnSql(const TableInfo& t, const ColumnInfo& c) {
  return "ALTER TABLE " + ident(t.name) + " ADD COLUMN " + ident(c.name) + " " + sqlType(c.type);
}

namespace {
// Any row changed by this connection in a table other than the settlement
// headers and lines ends the reads kept of the configuration.
void onChange(void* store, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "LQD") != 0 && std::strcmp(table, "LQE") != 0) static_cast<Store*>(store)->configurationChanged();
}
}  // namespace

Store::Store(const std::string& path, StoreAccess access)
    : db_(access == StoreAccess::Sandbox ? openReadOnly(path) : openForWriting(path)),
      sandbox_(access == StoreAccess::Sandbox) {
  sqlite3_update_hook(db_.getHandle(), &onChange, this);
  db_.setBusyTimeout(60000);
  checkSchema(db_, path);
  try {
    if (sandbox_) {
      // The shadows of the settlement headers and lines.
      for (const TableInfo* t : {&LqeRecord::table(), &LqdRecord::table()}) {
        db_.exec(createTableSql(*t, true));
        db_.exec(keyIndexSql(*t, "temp."));
      }
      return;
    }
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=OFF");
  } catch (const SQLite::Exception& e) {
    throw Error(trf("cannot open database {}: {}", path, e.what()));
  }
}

void Store::stageHeaders(const std::string* employee) {
  const TableInfo& t = LqeRecord::table();
  const std::string cols = columnList(t);
  SQLite::Statement q(
      db_,
      fmt::format("INSERT INTO temp.{0} (rowid{1}) SELECT rowid{1} FROM main.{0}{2} ORDER BY rowid",
                  ident(t.name), cols, employee ? " WHERE Empleado = ?" : ""));
  if (employee) q.bind(1, *employee);
  q.exec();
}

void Store::stageLines(const std::string& employee, DayNumber date) {
  if (!stageLines_) {
    const TableInfo& t = LqdRecord::table();
    const std::string cols = columnList(t);
    // The rows that the settlement's walk by employee and date finds: the
    // code compared without its trailing blanks, a NULL date as no date.
    stageLines_ = std::make_unique<SQLite::Statement>(
        db_,
        fmt::format(
            "INSERT INTO temp.{0} (rowid{1}) SELECT rowid{1} FROM main.{0} WHERE Empleado = ?1 AND "
            "COALESCE(Fecha, '') = ?2 ORDER BY rowid",
            ident(t.name), cols));
  }
  stageLines_->reset();
  stageLines_->clearBindings();
  stageLines_->bind(1, employee);
  stageLines_->bind(2, date.isSet() ? date.iso() : std::string());
  stageLines_->exec();
}

void Store::createSchema(SQLite::Database& db) {
  SQLite::Transaction tx(db);
  for (const TableInfo* t : allTables()) {
    db.exec(createTableSql(*t));
    if (!t->key.empty()) db.exec(keyIndexSql(*t, ""));
  }
  db.exec("CREATE TABLE finiquito_meta (name TEXT PRIMARY KEY, value TEXT)");
  db.exec("INSERT INTO finiquito_meta VALUES ('schema', '1')");
  tx.commit();
}

void Store::checkSchema(SQLite::Database& db, const std::string& path) {
  try {
    for (const TableInfo* t : allTables()) {
      if (t->optional) continue;
      if (!db.tableExists(t->name))
        throw Error(trf("{} is not a finiquito database: table {} is missing", path, t->name));
      SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
      q.bind(1, t->name);
      std::vector<std::string> have;
      while (q.executeStep()) have.push_back(q.getColumn(0).getString());
      for (const ColumnInfo& c : t->columns) {
        if (c.optional) continue;
        bool found = false;
        for (const auto& h : have) found = found || h == c.name;
        if (!found)
          throw Error(trf("{} is not a finiquito database: table {} has no column {}", path,
                                  t->name, c.name));
      }
    }
  } catch (const SQLite::Exception& e) {
    // Only a file that is not a database at all is "not ours"; a database that
    // cannot be read (locked, unreadable, damaged) says why.
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Error(trf("{} is not a finiquito database: {}", path, e.what()));
    throw Error(trf("cannot read database {}: {}", path, e.what()));
  }
}

void Store::begin() {
  // A sandbox writes only its own temporary tables: a read transaction.
  db_.exec(sandbox_ ? "BEGIN" : "BEGIN IMMEDIATE");
  inTransaction_ = true;
  ++transactions_;
  ++epoch_;
}

void Store::commit() {
  if (sandbox_) {
    rollback();
    return;
  }
  db_.exec("COMMIT");
  inTransaction_ = false;
}

void Store::rollback() {
  inTransaction_ = false;
  ++epoch_;
  if (sqlite3_get_autocommit(db_.getHandle())) return;  // already rolled back by SQLite itself
  try {
    db_.exec("ROLLBACK");
  } catch (const SQLite::Exception&) {
    // Rolled back by SQLite itself meanwhile.
  }
}

namespace {
void execPrepared(std::unique_ptr<SQLite::Statement>& s, SQLite::Database& db, const char* sql) {
  if (!s) s = std::make_unique<SQLite::Statement>(db, sql);
  s->reset();
  s->exec();
}
}  // namespace

void Store::beginUnit() {
  execPrepared(savepoint_, db_, "SAVEPOINT unit");
  ++transactions_;
}

void Store::releaseUnit() {
  if (sandbox_) {
    // Only the shadows of the headers and lines changed: what was read of
    // the configuration is still so.
    execPrepared(rollbackTo_, db_, "ROLLBACK TO unit");
  }
  execPrepared(release_, db_, "RELEASE unit");
}

bool Store::rollbackUnit() {
  ++epoch_;  // the unit's changes, if any, are undone without the hook
  if (sqlite3_get_autocommit(db_.getHandle())) {
    inTransaction_ = false;
    return false;
  }
  try {
    execPrepared(rollbackTo_, db_, "ROLLBACK TO unit");
    execPrepared(release_, db_, "RELEASE unit");
    return true;
  } catch (const SQLite::Exception&) {
    rollback();
    return false;
  }
}

}  // namespace finiquito
