#include "services/store.hpp"

#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "finiquito/error.hpp"
#include "finiquito/runtime.hpp"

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
  if (!std::filesystem::exists(path)) throw Error(fmt::format("database {} does not exist", path));
  try {
    // One connection per thread's data library, never shared between
    // threads: SQLite need not lock it at every call.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
      throw Error(fmt::format("database {} cannot be written: the file is read-only", path));
    return db;
  } catch (const SQLite::Exception& e) {
    throw Error(fmt::format("cannot open database {}: {}", path, e.what()));
  }
}
}  // namespace

std::string createTableSql(const TableInfo& t) {
  std::string sql = "CREATE TABLE " + ident(t.name) + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += ident(t.columns[i].name) + " " + sqlType(t.columns[i].type);
  }
  return sql + ")";
}

namespace {
// Any row changed by this connection in a table other than the settlement
// headers and lines ends the reads kept of the configuration.
void onChange(void* store, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "LQD") != 0 && std::strcmp(table, "LQE") != 0) static_cast<Store*>(store)->configurationChanged();
}
}  // namespace

namespace {
// How long a connection waits for another one to finish writing, and after
// how long of it the runtime is told.
constexpr std::chrono::seconds kBusyTimeout{60};
constexpr std::chrono::milliseconds kBusyTold{100};
}  // namespace

int Store::onBusy(void* self, int count) {
  Store& s = *static_cast<Store*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    s.waitStart_ = now;
    s.waitTold_ = false;
  }
  if (now - s.waitStart_ >= kBusyTimeout) {
    s.waitedOut_ = true;
    return 0;
  }
  try {
    Runtime& rt = runtime();
    if (!s.waitTold_ && now - s.waitStart_ >= kBusyTold) {
      s.waitTold_ = true;
      rt.waiting(fmt::format("waiting for another program writing to {} ...", s.path_));
    }
    if (s.beginning_ && rt.stopRequested()) {
      s.stopWaiting_ = true;
      return 0;
    }
  } catch (...) {
    // Nothing may leave through SQLite: a runtime that fails ends the wait.
    s.stopWaiting_ = s.beginning_;
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 + count : 10));
  return 1;
}

Store::Store(const std::string& path)
    : path_(path), file_(DatabaseFile::open(path)), db_(openForWriting(path)) {
  sqlite3_update_hook(db_.getHandle(), &onChange, this);
  // SQLite's own wait, with the runtime told (it is not called while this
  // connection holds a read: see begin()).
  sqlite3_busy_handler(db_.getHandle(), &Store::onBusy, this);
  checkSchema(db_, path);
  try {
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=OFF");
    lastDataVersion_ = dataVersion();
  } catch (const SQLite::Exception& e) {
    throw Error(fmt::format("cannot open database {}: {}", path, e.what()));
  }
}

int64_t Store::dataVersion() {
  if (!dataVersionQuery_) dataVersionQuery_ = std::make_unique<SQLite::Statement>(db_, "PRAGMA data_version");
  dataVersionQuery_->reset();
  const int64_t v = dataVersionQuery_->executeStep() ? dataVersionQuery_->getColumn(0).getInt64() : -1;
  dataVersionQuery_->reset();
  return v;
}

void Store::createSchema(SQLite::Database& db) {
  SQLite::Transaction tx(db);
  for (const TableInfo* t : allTables()) {
    db.exec(createTableSql(*t));
    if (!t->key.empty()) {
      std::string cols;
      for (int k : t->key) cols += (cols.empty() ? "" : ", ") + ident(t->columns[k].name);
      db.exec(fmt::format("CREATE INDEX {} ON {} ({})", ident(std::string(t->name) + "_key"),
                          ident(t->name), cols));
    }
  }
  db.exec("CREATE TABLE finiquito_meta (name TEXT PRIMARY KEY, value TEXT)");
  db.exec("INSERT INTO finiquito_meta VALUES ('schema', '1')");
  tx.commit();
}

void Store::initialize(const std::string& path) {
  try {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL");
    createSchema(db);
  } catch (const SQLite::Exception& e) {
    throw Error(fmt::format("cannot create {}: {}", path, e.what()));
  }
}

void Store::checkSchema(SQLite::Database& db, const std::string& path) {
  try {
    for (const TableInfo* t : allTables()) {
      if (std::string(t->name) == "CONCEPTO") continue;  // optional
      if (!db.tableExists(t->name))
        throw Error(fmt::format("{} is not a finiquito database: table {} is missing", path, t->name));
      SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
      q.bind(1, t->name);
      std::vector<std::string> have;
      while (q.executeStep()) have.push_back(q.getColumn(0).getString());
      for (const ColumnInfo& c : t->columns) {
        bool found = false;
        for (const auto& h : have) found = found || h == c.name;
        if (!found)
          throw Error(fmt::format("{} is not a finiquito database: table {} has no column {}", path,
                                  t->name, c.name));
      }
    }
  } catch (const SQLite::Exception& e) {
    // Only a file that is not a database at all is "not ours"; a database that
    // cannot be read (locked, unreadable, damaged) says why.
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Error(fmt::format("{} is not a finiquito database: {}", path, e.what()));
    throw Error(fmt::format("cannot read database {}: {}", path, e.what()));
  }
}

bool Store::begin() {
  beginning_ = true;
  stopWaiting_ = waitedOut_ = false;
  const int rc = db_.tryExec("BEGIN IMMEDIATE");
  beginning_ = false;
  if (rc != SQLITE_OK) {
    if ((rc & 0xff) == SQLITE_BUSY && stopWaiting_) return false;
    if ((rc & 0xff) == SQLITE_BUSY && waitedOut_)
      throw Error(fmt::format("database {} stays locked by another program: waited {} s for it to finish writing",
                              path_, kBusyTimeout.count()));
    throw SQLite::Exception(db_.getHandle(), rc);
  }
  inTransaction_ = true;
  ++transactions_;
  ++epoch_;
  // Another connection committed since this one last looked: whatever the
  // caller kept of the database is out of date.
  try {
    const int64_t v = dataVersion();
    if (v != lastDataVersion_ || v < 0) ++othersChanges_;
    lastDataVersion_ = v;
  } catch (...) {
    rollback();
    throw;
  }
  return true;
}

void Store::commit() {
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

void Store::releaseUnit() { execPrepared(release_, db_, "RELEASE unit"); }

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
