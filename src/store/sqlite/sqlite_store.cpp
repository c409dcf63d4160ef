#include "store/sqlite/sqlite_store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"

namespace finiquito {

std::string ident(const std::string& name) {
  return "\"" + name + "\"";
}

namespace {
const char* sqlType(ColumnType t) {
  switch (t) {
    case ColumnType::Text:
      return "TEXT COLLATE RTRIM DEFAULT ''";
    case ColumnType::Real:
      return "REAL DEFAULT 0";
    case ColumnType::Long:
      return "INTEGER DEFAULT 0";
    case ColumnType::Date:
      return "TEXT DEFAULT ''";
  }
  return "";
}

std::string folderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

bool folderWritable(const std::string& path) {
  return ::access(folderOf(path).c_str(), W_OK) == 0;
}
bool writable(const std::string& file) {
  return ::access(file.c_str(), W_OK) == 0;
}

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

// The columns every database of ours has (not the optional ones).
std::string columnList(const TableInfo& t) {
  std::string cols;
  for (const ColumnInfo& c : t.columns)
    if (!c.optional) cols += ", " + ident(c.name);
  return cols;
}

SQLite::Database openConnection(const std::string& path, Store::Access access) {
  if (access == Store::Access::Sandbox) return SqliteStore::openReadOnly(path);
  if (!std::filesystem::exists(path)) throw Error(trf("database {} does not exist", path));
  try {
    // One connection per thread's data library, never shared between
    // threads: SQLite need not lock it at every call.
    // A reader opens for writing where it can, so that closing the last
    // connection removes the -wal and -shm files as a writer's does; it
    // never writes.
    const bool readWrite =
        access == Store::Access::Write || (writable(path) && folderWritable(path));
    const int mode = readWrite ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY;
    SQLite::Database db(path, mode | SQLITE_OPEN_NOMUTEX);
    if (access == Store::Access::Write) {
      if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
        throw Error(trf("database {} cannot be written: the file is read-only", path));
      // A writer needs to create, or write, the -wal and -shm files next to
      // the database.
      if (!folderWritable(path) && !(writable(path + "-wal") && writable(path + "-shm")))
        throw Error(trf(
            "database {} cannot be written: the folder {} cannot be written, and SQLite needs to "
            "create or write {}-wal and {}-shm there",
            path, folderOf(path), path, path));
    }
    return db;
  } catch (const SQLite::Exception& e) {
    throw Error(trf("cannot open database {}: {}", path, storeFault(nullptr, e, path)));
  }
}
}  // namespace

std::string storeFault(sqlite3* db, const SQLite::Exception& e, const std::string& path) {
  const int code = e.getExtendedErrorCode();
  const int primary = code & 0xff;
  // The connection's last system error means something only after a failed
  // system call (an I/O error, a file that could not be opened or written).
  const int sys = db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                         primary == SQLITE_FULL || primary == SQLITE_READONLY)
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
    why = tr("the disk is full");
  } else if (sys == EDQUOT) {
    why = tr("the disk quota is used up");
  } else if (sys == EFBIG || (writeFailed && fileSizeLimited())) {
    why = tr("the file size limit of this process (ulimit -f) is reached");
  } else if (sys == EROFS) {
    why = tr("the file system is read-only");
  } else if ((primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || sys == EACCES ||
              sys == EPERM) &&
             !folderWritable(path)) {
    why =
        trf("the folder {} cannot be written, and SQLite needs to create or write {}-wal and "
            "{}-shm there",
            folderOf(path), path, path);
  } else if (sys == EIO) {
    why = tr("the disk reported an input/output error");
  } else if (sys == EACCES || sys == EPERM) {
    why = tr("permission denied");
  }
  if (why.empty()) return e.what();
  if (sharedMemory) why = trf("SQLite cannot write its shared-memory file {}-shm: {}", path, why);
  return trf("{} (SQLite: {})", why, e.what());
}

constexpr std::chrono::seconds kBusyTimeout{60};
constexpr std::chrono::milliseconds kBusyTold{100};

namespace {
// The wait of a connection's first read, before a store installs its own:
// another connection may hold the database for a moment (a writer that
// checkpoints the log as it closes), and the read waits for it as any other
// does, telling the runtime once.
struct FirstReadWait {
  const std::string& path;
  std::chrono::steady_clock::time_point start{};
  bool told = false;
};
int waitForFirstRead(void* wait, int count) {
  FirstReadWait& w = *static_cast<FirstReadWait*>(wait);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) w.start = now;
  if (now - w.start >= kBusyTimeout) return 0;
  if (!w.told && now - w.start >= kBusyTold) {
    w.told = true;
    try {
      runtime().waiting(trf("waiting for another program writing to {} ...", w.path));
    } catch (...) {
      return 0;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 + count : 10));
  return 1;
}
}  // namespace

SQLite::Database SqliteStore::openReadOnly(const std::string& path) {
  if (!std::filesystem::exists(path)) throw Error(trf("database {} does not exist", path));
  FirstReadWait wait{path};  // outlives the connection that points to it
  try {
    SQLite::Database db(path, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    try {
      // The first read opens the write-ahead log's index beside the file.
      sqlite3_busy_handler(db.getHandle(), &waitForFirstRead, &wait);
      db.execAndGet("SELECT count(*) FROM sqlite_master");
      sqlite3_busy_handler(db.getHandle(), nullptr, nullptr);
      return db;
    } catch (const SQLite::Exception& e) {
      if (e.getErrorCode() != SQLITE_READONLY && e.getErrorCode() != SQLITE_CANTOPEN) throw;
    }
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Error(trf("{} is not a finiquito database: {}", path, e.what()));
    throw Error(trf("cannot open database {}: {}", path, storeFault(nullptr, e, path)));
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
    throw Error(trf("cannot open database {}: {}", path, storeFault(nullptr, e, path)));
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
// headers and lines (and the journal the run writes beside them) ends the
// reads kept of the configuration.
void onChange(void* store, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "LQD") != 0 && std::strcmp(table, "LQE") != 0 &&
      std::strcmp(table, "JOURNAL") != 0)
    static_cast<SqliteStore*>(store)->configurationChanged();
}
}  // namespace

namespace {
// How long a connection waits for another one to finish writing, and after
// how long of it the runtime is told.
}  // namespace

int SqliteStore::onBusy(void* self, int count) {
  SqliteStore& s = *static_cast<SqliteStore*>(self);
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
      rt.waiting(trf("waiting for another program writing to {} ...", s.path_));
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

std::string shadowIndexSql(const TableInfo& t);

SqliteStore::SqliteStore(const std::string& path, Access access)
    : path_(path), file_(DatabaseFile::open(path)), db_(openConnection(path, access)) {
  access_ = access;
  sqlite3_update_hook(db_.getHandle(), &onChange, this);
  // SQLite's own wait, with the runtime told (it is not called while this
  // connection holds a read: see begin()).
  sqlite3_busy_handler(db_.getHandle(), &SqliteStore::onBusy, this);
  try {
    checkSchema(db_, path);
  } catch (const Error&) {
    // A database in WAL mode is read through its shared-memory file, which
    // SQLite creates next to it when it is missing: where it cannot, no
    // reader can read the database.
    if (access == Access::Read && !folderWritable(path) &&
        !std::filesystem::exists(path + "-shm") && walMode(path))
      throw Error(trf(
          "cannot read database {}: it is in WAL mode, and SQLite cannot read it without creating "
          "{}-shm next to it, which the folder {} does not allow (a copy of the database in a "
          "folder "
          "that can be written can be read)",
          path, path, folderOf(path)));
    throw;
  }
  if (access == Access::Read) return;
  try {
    if (sandboxed()) {
      // The shadows of the settlement headers and lines.
      for (const TableInfo* t : {&LqeRecord::table(), &LqdRecord::table()}) {
        db_.exec(createTableSql(*t, true));
        db_.exec(shadowIndexSql(*t));
      }
      return;
    }
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=OFF");
    lastDataVersion_ = dataVersion();
  } catch (const SQLite::Exception& e) {
    throw Error(trf("cannot open database {}: {}", path, storeFault(db_.getHandle(), e, path)));
  }
}

std::vector<Store::KeyProblem> SqliteStore::addUniqueKeys() {
  try {
    return addUniqueKeysNow();
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

void SqliteStore::requireUniqueKeys() {
  try {
    requireUniqueKeysNow();
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

int64_t SqliteStore::othersVersion() {
  try {
    return dataVersion();
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

int64_t SqliteStore::dataVersion() {
  if (!dataVersionQuery_)
    dataVersionQuery_ = std::make_unique<SQLite::Statement>(db_, "PRAGMA data_version");
  dataVersionQuery_->reset();
  const int64_t v =
      dataVersionQuery_->executeStep() ? dataVersionQuery_->getColumn(0).getInt64() : -1;
  dataVersionQuery_->reset();
  return v;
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

void SqliteStore::createNew(const std::string& path, const std::function<void(SqliteStore&)>& fill,
                            bool bulk) {
  if (path.empty()) throw Error(tr("the name of the database file is empty"));
  if (std::filesystem::exists(path)) throw Error(trf("{} already exists", path));
  std::string temp = path + ".incomplete-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT)
      throw Error(trf("cannot create {}: the folder {} does not exist", path, folderOf(path)));
    throw Error(trf("cannot create {}: {}", path, std::strerror(e)));
  }
  // The permissions of a file SQLite would have created itself.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0644 & ~mask);
  ::close(fd);
  try {
    {
      SqliteStore store(SQLite::Database(temp, SQLite::OPEN_READWRITE), temp);
      SQLite::Database& db = store.db();
      try {
        if (bulk) {
          // Nobody else sees the file until it is complete: no journal, no syncs.
          db.exec("PRAGMA journal_mode=OFF");
          db.exec("PRAGMA synchronous=OFF");
          db.exec("PRAGMA cache_size=-262144");
        }
        createSchema(db);
        if (fill) fill(store);
        db.exec("PRAGMA journal_mode=WAL");
      } catch (const SQLite::Exception& e) {
        throw Error(trf("cannot create {}: {}", path, storeFault(db.getHandle(), e, temp)));
      }
    }
    // Closed, so nothing of it is left in a -wal file: on the disk before it
    // gets its name.
    syncToDisk(temp);
    if (!renameNoReplace(temp, path)) throw Error(trf("{} already exists", path));
    syncToDisk(folderOf(path));
  } catch (const SQLite::Exception& e) {
    removeWithCompanions(temp);
    throw Error(trf("cannot create {}: {}", path, storeFault(nullptr, e, temp)));
  } catch (const std::system_error& e) {
    removeWithCompanions(temp);
    throw Error(trf("cannot create {}: {}", path, e.code().message()));
  } catch (...) {
    removeWithCompanions(temp);
    throw;
  }
}

void SqliteStore::createFile(const std::string& path,
                             const std::function<void(SQLite::Database&)>& fill) {
  createNew(path, [&](SqliteStore& s) {
    if (fill) fill(s.db());
  });
}

SqliteStore::SqliteStore(SQLite::Database&& db, const std::string& path)
    : path_(path), db_(std::move(db)) {
  access_ = Access::Write;
  sqlite3_update_hook(db_.getHandle(), &onChange, this);
}

namespace {
// The CREATE INDEX of a table's key: unique when the key identifies one row.
// Texts compare without their trailing blanks, as the columns do, also in a
// database whose columns were declared without that rule.
std::string keyIndexSql(const TableInfo& t, const std::string& name) {
  std::string cols;
  for (int k : t.key) {
    cols += (cols.empty() ? "" : ", ") + ident(t.columns[k].name);
    if (t.uniqueKey && t.columns[k].type == ColumnType::Text) cols += " COLLATE RTRIM";
  }
  return fmt::format("CREATE {}INDEX {} ON {} ({})", t.uniqueKey ? "UNIQUE " : "", ident(name),
                     ident(t.name), cols);
}

std::string keyIndexName(const TableInfo& t) {
  return std::string(t.name) + "_key";
}
}  // namespace

// The key index of a sandbox's shadow table, in the temporary schema.
std::string shadowIndexSql(const TableInfo& t) {
  const std::string sql = keyIndexSql(t, keyIndexName(t));
  const size_t at = sql.find(" INDEX ") + 7;
  return sql.substr(0, at) + "temp." + sql.substr(at);
}

void SqliteStore::stageHeaders(const std::string* employee) {
  const TableInfo& t = LqeRecord::table();
  const std::string cols = columnList(t);
  SQLite::Statement q(
      db_,
      fmt::format("INSERT INTO temp.{0} (rowid{1}) SELECT rowid{1} FROM main.{0}{2} ORDER BY rowid",
                  ident(t.name), cols, employee ? " WHERE Empleado = ?" : ""));
  if (employee) q.bind(1, *employee);
  try {
    q.exec();
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

void SqliteStore::stageLines(const std::string& employee, DayNumber date) {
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
  try {
    stageLines_->exec();
  } catch (const SQLite::Exception& e) {
    stageLines_->reset();
    throw translate(e);
  }
}

bool SqliteStore::settlesElsewhere() {
  // A sandbox's shadows are made as createTableSql makes them: the tables
  // of the database must be the same, so that the lines read and written
  // there are what this connection would read and write.
  try {
    SQLite::Statement q(db_,
                        "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?");
    for (const TableInfo* t : {&LqeRecord::table(), &LqdRecord::table()}) {
      q.reset();
      q.bind(1, std::string(t->name));
      if (!q.executeStep() || q.getColumn(0).getString() != createTableSql(*t)) return false;
    }
    return true;
  } catch (const SQLite::Exception&) {
    return false;
  }
}

namespace {
// The length of the log at which SQLite checkpoints it (its default).
constexpr int kCheckpointPages = 1000;
// While the caller has the checkpoints: the log, copied on a thread of its
// own from half that length on, is checkpointed by the writer itself when
// that has not flushed it by the full length, and emptied once it is this
// long (the log is not started again from its start while other
// connections keep reading it).
constexpr int kLongLog = 64 * kCheckpointPages;
}  // namespace

int SqliteStore::onCommitted(void* self, sqlite3*, const char*, int frames) {
  auto& s = *static_cast<SqliteStore*>(self);
  if (s.checkpointer_) s.checkpointer_->committed(frames);
  return SQLITE_OK;
}

void SqliteStore::checkpointsByCaller(bool byCaller) {
  if (!byCaller) {
    sqlite3_wal_autocheckpoint(db_.getHandle(), kCheckpointPages);
    checkpointer_.reset();
    return;
  }
  sqlite3_wal_autocheckpoint(db_.getHandle(), 0);
  if (checkpointer_) return;
  try {
    checkpointer_ = std::make_unique<LogCheckpointer>(path_, kCheckpointPages / 2);
    sqlite3_wal_hook(db_.getHandle(), &SqliteStore::onCommitted, this);
  } catch (...) {
    // The caller checkpoints the whole log itself (logOverdue).
    checkpointer_.reset();
  }
}

bool SqliteStore::logOverdue() {
  if (checkpointer_)
    return checkpointer_->unflushed() >= kCheckpointPages || checkpointer_->frames() >= kLongLog;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path_ + "-wal", ec);
  if (ec) return false;
  if (pageSize_ == 0) pageSize_ = db_.execAndGet("PRAGMA page_size").getInt64();
  return size >= static_cast<uintmax_t>(kCheckpointPages * pageSize_);
}

void SqliteStore::checkpointLog() {
  // Nothing waits: with no reader the log is copied and emptied at once; a
  // reader that came meanwhile leaves it for the next time.
  auto checkpoint = [&] {
    sqlite3_busy_handler(db_.getHandle(), nullptr, nullptr);
    // Beside the copies of the checkpointer, the log starts again from its
    // start (the file keeps its length, written over, until the database is
    // closed); otherwise it is emptied.
    int log = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(
        db_.getHandle(), "main",
        checkpointer_ ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_TRUNCATE, &log, &copied);
    sqlite3_busy_handler(db_.getHandle(), &SqliteStore::onBusy, this);
    return rc == SQLITE_OK && (log == 0 || copied == log);
  };
  if (checkpointer_)
    checkpointer_->whileHeld(checkpoint);
  else
    checkpoint();
}

bool SqliteStore::headerAfter(int64_t rowid, int64_t& next) {
  if (!headerAfter_)
    headerAfter_ = std::make_unique<SQLite::Statement>(
        db_, fmt::format("SELECT rowid FROM main.{} WHERE rowid > ? ORDER BY rowid LIMIT 1",
                         ident(LqeRecord::table().name)));
  try {
    headerAfter_->reset();
    headerAfter_->bind(1, static_cast<int64_t>(rowid));
    const bool found = headerAfter_->executeStep();
    if (found) next = headerAfter_->getColumn(0).getInt64();
    headerAfter_->reset();
    return found;
  } catch (const SQLite::Exception& e) {
    headerAfter_->reset();
    throw translate(e);
  }
}

void SqliteStore::stageEmployee(int64_t headerRow) {
  if (!stageHeader_) {
    const TableInfo& h = LqeRecord::table();
    const TableInfo& l = LqdRecord::table();
    stageHeader_ = std::make_unique<SQLite::Statement>(
        db_, fmt::format(
                 "INSERT INTO temp.{0} (rowid{1}) SELECT rowid{1} FROM main.{0} WHERE rowid = ?1",
                 ident(h.name), columnList(h)));
    // Compared as the walks by key compare the employee code (the column's
    // collation: trailing blanks not significant).
    stageEmployeeLines_ = std::make_unique<SQLite::Statement>(
        db_, fmt::format("INSERT INTO temp.{0} (rowid{1}) SELECT rowid{1} FROM main.{0} WHERE "
                         "Empleado = (SELECT "
                         "Empleado FROM main.{2} WHERE rowid = ?1) ORDER BY rowid",
                         ident(l.name), columnList(l), ident(h.name)));
  }
  try {
    for (auto* s : {stageHeader_.get(), stageEmployeeLines_.get()}) {
      s->reset();
      s->bind(1, static_cast<int64_t>(headerRow));
      s->exec();
      s->reset();
    }
  } catch (const SQLite::Exception& e) {
    stageHeader_->reset();
    stageEmployeeLines_->reset();
    throw translate(e);
  }
}

namespace {

// The key columns of an index, in its order, with their comparison rules;
// an expression counts as a column named "".
using IndexColumns = std::vector<std::pair<std::string, std::string>>;
IndexColumns indexColumns(SQLite::Database& db, const std::string& index) {
  IndexColumns cols;
  SQLite::Statement q(db,
                      "SELECT name, coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno");
  q.bind(1, index);
  while (q.executeStep()) cols.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
  return cols;
}

// `name IN (...)` of every table of ours, for the queries over sqlite_master.
std::string ourTables(const char* column) {
  std::string list;
  for (const TableInfo* t : allTables())
    list += fmt::format("{}'{}'", list.empty() ? "" : ", ", t->name);
  return fmt::format("{} IN ({})", column, list);
}

// The tables of ours that the database holds, each with the key columns
// (in key order, with their comparison rules) of every unique index without
// a condition. Two statements for the whole database, so that a short run
// does not pay for one per table.
std::map<std::string, std::vector<IndexColumns>> uniqueIndexes(SQLite::Database& db) {
  std::map<std::string, std::vector<IndexColumns>> r;
  SQLite::Statement tables(
      db, "SELECT name FROM sqlite_master WHERE type = 'table' AND " + ourTables("name"));
  while (tables.executeStep()) r[tables.getColumn(0).getString()];
  SQLite::Statement q(db,
                      "SELECT m.name, i.seq, x.name, x.coll FROM sqlite_master AS m, "
                      "pragma_index_list(m.name) AS i, pragma_index_xinfo(i.name) AS x "
                      "WHERE m.type = 'table' AND " +
                          ourTables("m.name") +
                          " AND i.\"unique\" = 1 AND i.partial = 0 AND x.key = 1 "
                          "ORDER BY m.name, i.seq, x.seqno");
  std::string table;
  int64_t index = -1;
  while (q.executeStep()) {
    const std::string t = q.getColumn(0).getString();
    const int64_t seq = q.getColumn(1).getInt64();
    auto& list = r[t];
    if (t != table || seq != index || list.empty()) list.emplace_back();
    table = t;
    index = seq;
    list.back().emplace_back(q.getColumn(2).getString(), q.getColumn(3).getString());
  }
  return r;
}

// True when one of a table's unique indexes keeps its key unique as the run
// compares it: on exactly the key columns, texts without their trailing
// blanks, no condition.
bool hasUniqueKey(const std::vector<IndexColumns>& indexes, const TableInfo& t) {
  for (const IndexColumns& cols : indexes) {
    if (cols.size() != t.key.size()) continue;
    bool covers = true;
    for (int k : t.key) {
      const ColumnInfo& c = t.columns[k];
      bool found = false;
      for (const auto& [name, coll] : cols)
        found = found || (upper(name) == upper(c.name) &&
                          (c.type != ColumnType::Text || upper(coll) == "RTRIM"));
      covers = covers && found;
    }
    if (covers) return true;
  }
  return false;
}

// The index to create for a table's unique key: the usual name, freed when
// it is held by the plain (not unique) index of the same key.
std::string freeKeyIndexName(SQLite::Database& db, const TableInfo& t) {
  const std::string name = keyIndexName(t);
  SQLite::Statement q(db, "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?");
  q.bind(1, name);
  if (!q.executeStep()) return name;
  bool plainKey = upper(q.getColumn(0).getString()) == upper(t.name);
  q.reset();
  if (plainKey) {
    const auto cols = indexColumns(db, name);
    plainKey = cols.size() == t.key.size();
    for (size_t k = 0; plainKey && k < cols.size(); ++k)
      plainKey = upper(cols[k].first) == upper(t.columns[t.key[k]].name);
  }
  if (plainKey) {
    db.exec("DROP INDEX " + ident(name));
    return name;
  }
  return std::string(t.name) + "_unique_key";
}

std::string keyValue(const ColumnInfo& c, const SQLite::Column& v) {
  if (v.isNull()) return "NULL";
  switch (c.type) {
    case ColumnType::Text:
      return "'" + std::string(rtrim(v.getString())) + "'";
    case ColumnType::Date:
      return isBlank(v.getString()) ? std::string(tr("(no date)")) : v.getString();
    case ColumnType::Real:
    case ColumnType::Long:
      break;
  }
  return v.isText() ? "'" + v.getString() + "'" : fmt::format("{}", v.getDouble());
}
}  // namespace

std::string describeKey(const TableInfo& t, const std::vector<std::string>& values) {
  std::string s;
  for (size_t k = 0; k < t.key.size() && k < values.size(); ++k)
    s += fmt::format("{}{} {}", k ? ", " : "", t.columns[t.key[k]].name, values[k]);
  return s;
}

void SqliteStore::createSchema(SQLite::Database& db) {
  SQLite::Transaction tx(db);
  for (const TableInfo* t : allTables()) {
    db.exec(createTableSql(*t));
    if (!t->key.empty()) db.exec(keyIndexSql(*t, keyIndexName(*t)));
  }
  db.exec("CREATE TABLE finiquito_meta (name TEXT PRIMARY KEY, value TEXT)");
  db.exec("INSERT INTO finiquito_meta VALUES ('schema', '1')");
  tx.commit();
}

std::vector<std::string> SqliteStore::duplicateKeys(SQLite::Database& db, const TableInfo& t,
                                                    size_t limit) {
  std::string cols, groups;
  for (int k : t.key) {
    const ColumnInfo& c = t.columns[k];
    cols += ident(c.name) + ", ";
    groups += (groups.empty() ? "" : ", ") + ident(c.name) +
              (c.type == ColumnType::Text ? " COLLATE RTRIM" : "");
  }
  SQLite::Statement q(
      db, fmt::format(
              "SELECT {}count(*), min(rowid), max(rowid) FROM {} GROUP BY {} HAVING count(*) > 1 "
              "ORDER BY min(rowid)",
              cols, ident(t.name), groups));
  std::vector<std::string> found;
  size_t more = 0;
  const int n = static_cast<int>(t.key.size());
  while (q.executeStep()) {
    if (found.size() >= limit) {
      ++more;
      continue;
    }
    std::vector<std::string> values;
    for (int k = 0; k < n; ++k) values.push_back(keyValue(t.columns[t.key[k]], q.getColumn(k)));
    const int64_t count = q.getColumn(n).getInt64(), first = q.getColumn(n + 1).getInt64(),
                  last = q.getColumn(n + 2).getInt64();
    found.push_back(count == 2 ? trf("table {}: {} rows hold the key {} (rows {} and {})", t.name,
                                     count, describeKey(t, values), first, last)
                               : trf("table {}: {} rows hold the key {} (rows {} to {})", t.name,
                                     count, describeKey(t, values), first, last));
  }
  if (more) found.push_back(trf("table {}: {} more keys held by more than one row", t.name, more));
  return found;
}

std::vector<Store::KeyProblem> SqliteStore::addUniqueKeysNow() {
  auto missing = [this] {
    const auto indexes = uniqueIndexes(db_);
    std::vector<const TableInfo*> r;
    for (const TableInfo* t : allTables()) {
      if (!t->uniqueKey || t->key.empty()) continue;
      auto found = indexes.find(t->name);
      if (found != indexes.end() && !hasUniqueKey(found->second, *t)) r.push_back(t);
    }
    return r;
  };
  if (missing().empty()) return {};
  if (sandboxed()) {
    // Nothing is written to a sandbox's database: its duplicate keys are
    // found by reading.
    std::vector<KeyProblem> duplicates;
    for (const TableInfo* t : missing())
      for (std::string& d : duplicateKeys(db_, *t))
        duplicates.push_back(KeyProblem{t, std::move(d)});
    return duplicates;
  }
  const bool own = !inTransaction_;
  if (own && !begin())
    throw Error(
        trf("stopped at your request while waiting for another program writing to {}; nothing was "
            "changed",
            path_));
  std::vector<KeyProblem> duplicates;
  try {
    // Again under the write lock: another process may have added them meanwhile.
    for (const TableInfo* t : missing()) {
      db_.exec("SAVEPOINT unique_key");
      try {
        db_.exec(keyIndexSql(*t, freeKeyIndexName(db_, *t)));
        db_.exec("RELEASE unique_key");
      } catch (const SQLite::Exception& e) {
        db_.exec("ROLLBACK TO unique_key");
        db_.exec("RELEASE unique_key");
        if (e.getErrorCode() != SQLITE_CONSTRAINT) throw;
        for (std::string& d : duplicateKeys(db_, *t))
          duplicates.push_back(KeyProblem{t, std::move(d)});
      }
    }
    if (own) commit();
  } catch (...) {
    if (own) rollback();
    throw;
  }
  return duplicates;
}

void SqliteStore::requireUniqueKeysNow() {
  std::vector<std::string> problems;
  for (KeyProblem& p : addUniqueKeysNow()) problems.push_back(std::move(p.text));
  // The parameter rows (an optional one-row table, read by the documents
  // alone, is not the run's to refuse).
  for (const TableInfo* t : allTables()) {
    if (!t->key.empty() || t->optional) continue;
    const int64_t n = db_.execAndGet("SELECT count(*) FROM " + ident(t->name)).getInt64();
    if (n > 1) problems.push_back(trf("table {} holds {} rows; it holds one", t->name, n));
  }
  if (problems.empty()) return;
  std::string text =
      tr("the database holds rows that the run cannot tell apart, so nothing was settled (remove "
         "the extra rows, or load the table again with import --replace):");
  for (const std::string& p : problems) text += "\n  " + p;
  throw Error(text);
}

void SqliteStore::checkSchema(SQLite::Database& db, const std::string& path) {
  try {
    // Every column of every table of ours in one statement.
    std::map<std::string, std::set<std::string>> have;
    SQLite::Statement q(
        db,
        "SELECT m.name, c.name FROM sqlite_master AS m, pragma_table_info(m.name) AS c "
        "WHERE m.type = 'table' AND " +
            ourTables("m.name"));
    while (q.executeStep()) have[q.getColumn(0).getString()].insert(q.getColumn(1).getString());
    for (const TableInfo* t : allTables()) {
      if (t->optional) continue;
      auto columns = have.find(t->name);
      if (columns == have.end())
        throw Error(trf("{} is not a finiquito database: table {} is missing", path, t->name));
      for (const ColumnInfo& c : t->columns) {
        if (c.optional) continue;
        if (!columns->second.count(c.name))
          throw Error(trf("{} is not a finiquito database: table {} has no column {}", path,
                          t->name, c.name));
      }
    }
  } catch (const SQLite::Exception& e) {
    // Only a file that is not a database at all is "not ours"; a database that
    // cannot be read (locked, unreadable, damaged) says why.
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Error(trf("{} is not a finiquito database: {}", path, e.what()));
    throw Error(trf("cannot read database {}: {}", path, storeFault(db.getHandle(), e, path)));
  }
}

namespace {
// SQLite's type affinity of a declared column type.
enum class Affinity { Integer, Text, Blob, Real, Numeric };
Affinity affinityOf(const std::string& declared) {
  const std::string t = upper(declared);
  if (t.find("INT") != std::string::npos) return Affinity::Integer;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos)
    return Affinity::Text;
  if (t.empty() || t.find("BLOB") != std::string::npos) return Affinity::Blob;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos)
    return Affinity::Real;
  return Affinity::Numeric;
}

// See SqliteStore::checksWrites.
bool writesMayChange(SQLite::Database& db) {
  if (db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'").getInt64() > 0)
    return true;
  for (const TableInfo* t : {&LqeRecord::table(), &LqdRecord::table()}) {
    SQLite::Statement q(db, "SELECT name, type FROM pragma_table_info(?)");
    q.bind(1, t->name);
    while (q.executeStep()) {
      const int c = t->columnIndex(q.getColumn(0).getString());
      if (c < 0) continue;
      const Affinity a = affinityOf(q.getColumn(1).getString());
      const bool number =
          t->columns[c].type == ColumnType::Real || t->columns[c].type == ColumnType::Long;
      // A number keeps its value under any affinity but that of a text (which
      // stores it as text, in 15 digits); a text or a date only as a text.
      if (number ? a == Affinity::Text : a != Affinity::Text && a != Affinity::Blob) return true;
    }
  }
  return false;
}

// See SqliteStore::linesCanWait: the lines' table exactly as this program
// creates it, and indexes on its columns that refuse nothing.
bool linesCannotBeRefused(SQLite::Database& db) {
  SQLite::Statement table(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
  table.bind(1, LqdRecord::table().name);
  if (!table.executeStep() ||
      table.getColumn(0).getString() != createTableSql(LqdRecord::table(), false))
    return false;
  SQLite::Statement indexes(db,
                            "SELECT count(*) FROM pragma_index_list(?1) AS l, "
                            "pragma_index_xinfo(l.name) AS x WHERE l.\"unique\" OR x.cid = -2");
  indexes.bind(1, LqdRecord::table().name);
  return indexes.executeStep() && indexes.getColumn(0).getInt64() == 0;
}
}  // namespace

bool SqliteStore::begin() {
  beginning_ = true;
  stopWaiting_ = waitedOut_ = false;
  // A sandbox writes only its own temporary tables, and a reading command
  // nothing (its file may be read-only): a read transaction, one snapshot.
  const int rc = db_.tryExec(sandboxed() || access() == Access::Read ? "BEGIN" : "BEGIN IMMEDIATE");
  beginning_ = false;
  if (rc != SQLITE_OK) {
    if ((rc & 0xff) == SQLITE_BUSY && stopWaiting_) return false;
    if ((rc & 0xff) == SQLITE_BUSY && waitedOut_)
      throw Error(
          trf("database {} stays locked by another program: waited {} s for it to finish writing",
              path_, kBusyTimeout.count()));
    throw translate(SQLite::Exception(db_.getHandle(), rc));
  }
  inTransaction_ = true;
  ++transactions_;
  ++epoch_;
  try {
    const int64_t version = db_.execAndGet("PRAGMA schema_version").getInt64();
    if (version != schemaVersion_) {
      checksWrites_ = writesMayChange(db_);
      linesCanWait_ = !checksWrites_ && linesCannotBeRefused(db_);
      schemaVersion_ = version;
    }
    // Another connection committed since this one last looked: whatever the
    // caller kept of the database is out of date.
    const int64_t data = dataVersion();
    if (data != lastDataVersion_ || data < 0) ++othersChanges_;
    lastDataVersion_ = data;
  } catch (const SQLite::Exception& e) {
    rollback();
    throw translate(e);
  } catch (...) {
    rollback();
    throw;
  }
  return true;
}

void SqliteStore::commit() {
  if (sandboxed()) {
    rollback();
    return;
  }
  try {
    db_.exec("COMMIT");
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
  inTransaction_ = false;
}

void SqliteStore::rollback() {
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

void SqliteStore::beginUnit() {
  try {
    execPrepared(savepoint_, db_, "SAVEPOINT unit");
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
  ++transactions_;
}

void SqliteStore::releaseUnit() {
  try {
    if (sandboxed()) {
      // Only the shadows of the headers and lines changed: what was read of
      // the configuration is still so.
      execPrepared(rollbackTo_, db_, "ROLLBACK TO unit");
    }
    execPrepared(release_, db_, "RELEASE unit");
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

bool SqliteStore::rollbackUnit() {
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

SqliteStore::~SqliteStore() = default;

StoreError SqliteStore::translate(const SQLite::Exception& e) {
  StoreError::Kind kind = StoreError::Kind::Other;
  switch (e.getErrorCode() & 0xff) {
    case SQLITE_NOMEM:
      kind = StoreError::Kind::OutOfMemory;
      break;
    case SQLITE_BUSY:
      kind = StoreError::Kind::Busy;
      break;
    case SQLITE_CONSTRAINT:
      kind = StoreError::Kind::Constraint;
      break;
    default:
      break;
  }
  return StoreError(e.what(), storeFault(db_.getHandle(), e, path_), kind, e.getErrorCode());
}

int64_t SqliteStore::count(const std::string& table) {
  try {
    return db_.execAndGet("SELECT count(*) FROM " + ident(table)).getInt64();
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

bool SqliteStore::hasRows(const std::string& table) {
  try {
    SQLite::Statement q(db_, fmt::format("SELECT EXISTS (SELECT 1 FROM {})", ident(table)));
    return q.executeStep() && q.getColumn(0).getInt() != 0;
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

void SqliteStore::clear(const std::string& table) {
  try {
    db_.exec("DELETE FROM " + ident(table));
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

void SqliteStore::clearStagedHeaders() {
  try {
    db_.exec("DELETE FROM temp." + ident(LqeRecord::table().name));
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

bool SqliteStore::hasTable(const std::string& table) {
  try {
    return db_.tableExists(table);
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

bool SqliteStore::hasColumn(const std::string& table, const std::string& column) {
  try {
    SQLite::Statement q(db_, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    q.bind(1, table);
    q.bind(2, column);
    return q.executeStep();
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

void SqliteStore::ensureTable(const TableInfo& t) {
  try {
    if (!db_.tableExists(t.name)) {
      db_.exec(createTableSql(t));
      if (!t.key.empty()) db_.exec(keyIndexSql(t, keyIndexName(t)));
    }
    for (const ColumnInfo& c : t.columns)
      if (c.optional && !hasColumn(t.name, c.name)) db_.exec(addColumnSql(t, c));
  } catch (const SQLite::Exception& e) {
    throw translate(e);
  }
}

Store::PaymentSum SqliteStore::sumPayments(std::string_view group, std::string_view employee,
                                           DayNumber from, DayNumber to, int kind) {
  // Each payment finds its member through the CAD key, so the codes are
  // compared without their trailing blanks; a concept written twice in the
  // group counts once, with the sign of its first row.
  static const char* kSql[2] = {
      "SELECT COALESCE(SUM(CASE WHEN m.Signo = '+' THEN p.Valor ELSE -p.Valor END), 0), "
      "COUNT(p.Valor) "
      "FROM PAGOS p JOIN CAD m ON m.rowid = (SELECT c.rowid FROM CAD c WHERE c.Grupo = ?1 "
      "AND c.Concepto = p.Concepto AND c.Concepto <> '' ORDER BY c.rowid LIMIT 1) "
      "WHERE p.Empleado = ?2 AND p.Fecha >= ?3 AND p.Fecha <= ?4 AND p.Fecha <> ''",
      "SELECT COALESCE(SUM(CASE WHEN m.Signo = '+' THEN p.Horas ELSE -p.Horas END), 0), "
      "COUNT(p.Horas) "
      "FROM PAGOS p JOIN CAD m ON m.rowid = (SELECT c.rowid FROM CAD c WHERE c.Grupo = ?1 "
      "AND c.Concepto = p.Concepto AND c.Concepto <> '' ORDER BY c.rowid LIMIT 1) "
      "WHERE p.Empleado = ?2 AND p.Fecha >= ?3 AND p.Fecha <= ?4 AND p.Fecha <> ''"};
  const int k = kind ? 1 : 0;
  PaymentSum r;
  try {
    auto& q = salpro_[k];
    if (!q) q = std::make_unique<SQLite::Statement>(db_, kSql[k]);
    q->reset();
    q->clearBindings();
    q->bind(1, std::string(group));
    q->bind(2, std::string(employee));
    q->bind(3, from.iso());
    q->bind(4, to.iso());
    if (q->executeStep()) {
      r.sum = q->getColumn(0).getDouble();
      r.count = q->getColumn(1).getInt64();
    }
    q->reset();
  } catch (const SQLite::Exception& e) {
    if (salpro_[k]) salpro_[k]->tryReset();
    throw translate(e);
  }
  return r;
}

bool SqliteStore::sumIsPlainAddition() {
  if (sumIsPlain_ >= 0) return sumIsPlain_ == 1;
  static const std::vector<double> kProbe{1e16, 1.0,        1.0,   0.1,    -0.3,
                                          1e-5, 123456.789, -1e16, 2.5e-3, 7.0};
  std::string sql = "SELECT SUM(column1) FROM (VALUES ";
  for (size_t i = 0; i < kProbe.size(); ++i) sql += fmt::format("{}(?{})", i ? ", " : "", i + 1);
  sql += ")";
  bool plainSum = false;
  try {
    SQLite::Statement q(db_, sql);
    double plain = 0;
    for (size_t i = 0; i < kProbe.size(); ++i) {
      q.bind(static_cast<int>(i) + 1, kProbe[i]);
      plain += kProbe[i];
    }
    if (q.executeStep()) {
      const double viaSqlite = q.getColumn(0).getDouble();
      plainSum = std::memcmp(&viaSqlite, &plain, sizeof plain) == 0;
    }
  } catch (const SQLite::Exception&) {
    plainSum = false;
  }
  sumIsPlain_ = plainSum ? 1 : 0;
  return plainSum;
}

std::vector<EmployeeRows> SqliteStore::readEmployees(const std::vector<std::string>& employees,
                                                     const std::vector<const TableInfo*>& tables) {
  // A local file answers each query at once: one query per table, bound
  // for each employee.
  std::vector<EmployeeRows> out(employees.size());
  for (size_t e = 0; e < employees.size(); ++e) {
    out[e].employee = employees[e];
    out[e].tables.resize(tables.size());
  }
  for (size_t t = 0; t < tables.size(); ++t) {
    const TableInfo& info = *tables[t];
    RowQuery q = RowQuery::of(info);
    q.where.push_back({info.columns[static_cast<size_t>(info.key.empty() ? 0 : info.key[0])].name,
                       RowQuery::Compare::Equal});
    q.order = RowQuery::Order::Key;
    auto rows = query(q);
    for (size_t e = 0; e < employees.size(); ++e) {
      EmployeeRows::Table& table = out[e].tables[t];
      table.table = &info;
      rows->bind(0, std::string_view(employees[e]));
      while (rows->step()) {
        table.rowids.push_back(rows->rowid());
        std::vector<OwnedValue> values;
        values.reserve(rows->columns());
        for (size_t c = 0; c < rows->columns(); ++c) values.emplace_back(rows->value(c));
        table.rows.push_back(std::move(values));
      }
    }
  }
  return out;
}

StoredValue sqliteValue(const SQLite::Column& c) {
  switch (c.getType()) {
    case SQLITE_INTEGER:
      return StoredValue::ofInteger(c.getInt64());
    case SQLITE_FLOAT:
      return StoredValue::ofReal(c.getDouble());
    case SQLITE_TEXT:
      return StoredValue::ofText(std::string_view(c.getText(), static_cast<size_t>(c.getBytes())));
    case SQLITE_BLOB: {
      StoredValue v;
      v.kind = StoredValue::Kind::Blob;
      v.text = std::string_view(static_cast<const char*>(c.getBlob()),
                                static_cast<size_t>(c.getBytes()));
      return v;
    }
    default:
      return StoredValue::null();
  }
}

bool configureStoreProcess() {
  // The undo record of an employee's unit (a savepoint) stays in memory up
  // to 4 MiB instead of 64 KiB: past that SQLite moves it to a temporary
  // file for the rest of the connection, and every later unit writes it
  // there (a unit with its journal entry touches a few more pages).
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK &&
         sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20) == SQLITE_OK;
}

}  // namespace finiquito
