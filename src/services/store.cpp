#include "services/store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "finiquito/error.hpp"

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

std::string folderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

bool folderWritable(const std::string& path) { return ::access(folderOf(path).c_str(), W_OK) == 0; }
bool writable(const std::string& file) { return ::access(file.c_str(), W_OK) == 0; }

// True when the disk that holds the database has (almost) no room left.
bool diskFull(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(folderOf(path).c_str(), &fs) != 0) return false;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < (uint64_t{1} << 20);
}

// True when the process has a file size limit (ulimit -f): a write that
// failed for a reason SQLite no longer knows has most likely met it.
bool fileSizeLimited() {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// True when the file's header says WAL mode (bytes 18 and 19 are 2).
bool walMode(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char header[20] = {};
  const bool read = std::fread(header, 1, sizeof header, f) == sizeof header;
  std::fclose(f);
  return read && header[18] == 2 && header[19] == 2;
}

// Opens the file for writing or for reading. A file that cannot be written
// is refused at once for writing (SQLite itself would open it read-only and
// fail at the first write, deep in a run).
SQLite::Database openStore(const std::string& path, Store::Access access) {
  if (!std::filesystem::exists(path)) throw Error(fmt::format("database {} does not exist", path));
  try {
    // One connection per thread's data library, never shared between
    // threads: SQLite need not lock it at every call.
    // A reader opens for writing where it can, so that closing the last
    // connection removes the -wal and -shm files as a writer's does; it
    // never writes.
    const bool readWrite = access == Store::Access::Write || (writable(path) && folderWritable(path));
    const int mode = readWrite ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY;
    SQLite::Database db(path, mode | SQLITE_OPEN_NOMUTEX);
    if (access == Store::Access::Write) {
      if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
        throw Error(fmt::format("database {} cannot be written: the file is read-only", path));
      // A writer needs to create, or write, the -wal and -shm files next to
      // the database.
      if (!folderWritable(path) && !(writable(path + "-wal") && writable(path + "-shm")))
        throw Error(fmt::format("database {} cannot be written: the folder {} cannot be written, and SQLite "
                                "needs to create or write {}-wal and {}-shm there",
                                path, folderOf(path), path, path));
    }
    return db;
  } catch (const SQLite::Exception& e) {
    throw Error(fmt::format("cannot open database {}: {}", path, storeFault(nullptr, e, path)));
  }
}
}  // namespace

std::string storeFault(sqlite3* db, const SQLite::Exception& e, const std::string& path) {
  const int code = e.getExtendedErrorCode();
  const int primary = code & 0xff;
  // The connection's last system error means something only after a failed
  // system call (an I/O error, a file that could not be opened or written).
  const int sys = db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
                         primary == SQLITE_READONLY)
                      ? sqlite3_system_errno(db)
                      : 0;
  const bool sharedMemory = code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE ||
                            code == SQLITE_IOERR_SHMMAP || code == SQLITE_IOERR_SHMLOCK;
  // SQLite keeps the error of the last failed system call of the process,
  // which a later one (a missing journal looked for) may have replaced: a
  // write that failed is then told by the disk and the process's limit.
  const bool writeFailed = primary == SQLITE_FULL || primary == SQLITE_IOERR;
  std::string why;
  if (primary == SQLITE_FULL || sys == ENOSPC || (writeFailed && diskFull(path))) {
    why = "the disk is full";
  } else if (sys == EDQUOT) {
    why = "the disk quota is used up";
  } else if (sys == EFBIG || (writeFailed && fileSizeLimited())) {
    why = "the file size limit of this process (ulimit -f) is reached";
  } else if (sys == EROFS) {
    why = "the file system is read-only";
  } else if ((primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || sys == EACCES || sys == EPERM) &&
             !folderWritable(path)) {
    why = fmt::format("the folder {} cannot be written, and SQLite needs to create or write {}-wal and {}-shm there",
                      folderOf(path), path, path);
  } else if (sys == EIO) {
    why = "the disk reported an input/output error";
  } else if (sys == EACCES || sys == EPERM) {
    why = "permission denied";
  }
  if (why.empty()) return e.what();
  if (sharedMemory) why = fmt::format("SQLite cannot write its shared-memory file {}-shm: {}", path, why);
  return fmt::format("{} (SQLite: {})", why, e.what());
}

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

Store::Store(const std::string& path, Access access) : path_(path), db_(openStore(path, access)) {
  sqlite3_update_hook(db_.getHandle(), &onChange, this);
  db_.setBusyTimeout(60000);
  try {
    checkSchema(db_, path);
  } catch (const Error&) {
    // A database in WAL mode is read through its shared-memory file, which
    // SQLite creates next to it when it is missing: where it cannot, no
    // reader can read the database.
    if (access == Access::Read && !folderWritable(path) && !std::filesystem::exists(path + "-shm") &&
        walMode(path))
      throw Error(fmt::format("cannot read database {}: it is in WAL mode, and SQLite cannot read it without "
                              "creating {}-shm next to it, which the folder {} does not allow (a copy of the "
                              "database in a folder that can be written can be read)",
                              path, path, folderOf(path)));
    throw;
  }
  if (access == Access::Read) return;
  try {
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=OFF");
  } catch (const SQLite::Exception& e) {
    throw Error(fmt::format("cannot open database {}: {}", path, storeFault(db_.getHandle(), e, path)));
  }
}

namespace {
void removeWithCompanions(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((file + suffix).c_str());
}

// Writes what the system keeps of `file` (or of a folder) to the disk.
void syncToDisk(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames `from` to `to` unless `to` exists (false then).
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) throw std::system_error(errno, std::generic_category());
  // A file system without the no-replace rename: a link, which fails when
  // `to` exists, then the temporary name removed.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category());
  }
  ::unlink(from.c_str());
  return true;
}
}  // namespace

void Store::createFile(const std::string& path, const std::function<void(SQLite::Database&)>& fill) {
  if (path.empty()) throw Error("the name of the database file is empty");
  if (std::filesystem::exists(path)) throw Error(fmt::format("{} already exists", path));
  std::string temp = path + ".incomplete-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) throw Error(fmt::format("cannot create {}: the folder {} does not exist", path, folderOf(path)));
    throw Error(fmt::format("cannot create {}: {}", path, std::strerror(e)));
  }
  // The permissions of a file SQLite would have created itself.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0644 & ~mask);
  ::close(fd);
  try {
    {
      SQLite::Database db(temp, SQLite::OPEN_READWRITE);
      try {
        createSchema(db);
        if (fill) fill(db);
        db.exec("PRAGMA journal_mode=WAL");
      } catch (const SQLite::Exception& e) {
        throw Error(fmt::format("cannot create {}: {}", path, storeFault(db.getHandle(), e, temp)));
      }
    }
    // Closed, so nothing of it is left in a -wal file: on the disk before it
    // gets its name.
    syncToDisk(temp);
    if (!renameNoReplace(temp, path)) throw Error(fmt::format("{} already exists", path));
    syncToDisk(folderOf(path));
  } catch (const SQLite::Exception& e) {
    removeWithCompanions(temp);
    throw Error(fmt::format("cannot create {}: {}", path, storeFault(nullptr, e, temp)));
  } catch (const std::system_error& e) {
    removeWithCompanions(temp);
    throw Error(fmt::format("cannot create {}: {}", path, e.code().message()));
  } catch (...) {
    removeWithCompanions(temp);
    throw;
  }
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
    throw Error(fmt::format("cannot read database {}: {}", path, storeFault(db.getHandle(), e, path)));
  }
}

void Store::begin() {
  db_.exec("BEGIN IMMEDIATE");
  inTransaction_ = true;
  ++transactions_;
  ++epoch_;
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
