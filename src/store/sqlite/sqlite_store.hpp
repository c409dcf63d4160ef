// The SQLite store: a database file, one connection per store.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finiquito/day_number.hpp"
#include "finiquito/table_info.hpp"
#include "store/run_lock.hpp"
#include "store/sqlite/log_checkpointer.hpp"
#include "store/store.hpp"

namespace finiquito {

// A column of the row a statement has read, as stored (its text valid until
// the statement moves on).
StoredValue columnValue(sqlite3_stmt* st, int column);

// The SQLite file store.
class SqliteStore final : public Store {
 public:
  // Opens an existing database (Error when it is missing or not ours).
  explicit SqliteStore(const std::string& path, Access access = Access::Write);
  ~SqliteStore() override;

  // The database opened read-only: also one in a folder the user may not
  // write, whose write-ahead log cannot be opened (it is then read as it
  // stands in the file). Error when it cannot be opened.
  static SQLite::Database openReadOnly(const std::string& path);

  // The connection, for the code of this store (and the commands not yet
  // moved onto the generic row operations).
  SQLite::Database& db() { return db_; }
  const std::string& path() const override { return path_; }
  const DatabaseFile* file() const override { return file_.isOpen() ? &file_ : nullptr; }

  std::unique_ptr<TableCursor> cursor(const TableInfo& t) override;
  std::vector<EmployeeRows> readEmployees(const std::vector<std::string>& employees,
                                          const std::vector<const TableInfo*>& tables) override;
  std::unique_ptr<RowCursor> query(const RowQuery& q) override;
  std::unique_ptr<RowWriter> writer(const std::string& table,
                                    const std::vector<std::string>& columns) override;
  int64_t count(const std::string& table) override;
  bool hasRows(const std::string& table) override;
  void clear(const std::string& table) override;

  bool begin() override;
  void commit() override;
  void rollback() override;
  bool inTransaction() const override { return inTransaction_; }
  void beginUnit() override;
  void releaseUnit() override;
  bool rollbackUnit() override;

  uint64_t transactions() const override { return transactions_; }
  uint64_t othersChanges() const override { return othersChanges_; }
  int64_t othersVersion() override;
  uint64_t keptReadsEpoch() const override { return inTransaction_ ? epoch_ : 0; }
  void configurationChanged() { ++epoch_; }
  bool checksWrites() const override { return checksWrites_; }
  bool linesCanWait() const override { return inTransaction_ && linesCanWait_ && !sandboxed(); }

  void stageHeaders(const std::string* employee = nullptr) override;
  void stageLines(const std::string& employee, DayNumber date) override;
  bool settlesElsewhere() override;
  bool headerAfter(int64_t rowid, int64_t& next) override;
  void stageEmployee(int64_t headerRow) override;
  void checkpointsByCaller(bool byCaller) override;
  bool logOverdue() override;
  void checkpointLog() override;
  void clearStagedHeaders() override;

  void checkSchema() override { checkSchema(db_, path_); }
  bool hasTable(const std::string& table) override;
  bool hasColumn(const std::string& table, const std::string& column) override;
  void ensureTable(const TableInfo& t) override;

  std::vector<KeyProblem> addUniqueKeys() override;
  void requireUniqueKeys() override;
  std::vector<std::string> duplicateKeys(const TableInfo& t, size_t limit = 10) override {
    return duplicateKeys(db_, t, limit);
  }

  PaymentSum sumPayments(std::string_view group, std::string_view employee, DayNumber from,
                         DayNumber to, int kind) override;
  bool sumIsPlainAddition() override;

  // Creates a new database at `path` with every table; `fill`, when given,
  // then writes its rows on the connection (a file nobody else sees yet: it
  // may set any pragma). The file is built under a temporary name in the same
  // folder and renamed to `path` at the end, never over an existing file, so
  // a creation that fails or is killed leaves nothing at `path` (a killed one
  // leaves PATH.incomplete-XXXXXX, which may be deleted). Error when `path`
  // exists or cannot be created.
  static void createFile(const std::string& path,
                         const std::function<void(SQLite::Database&)>& fill = {});
  // The same, `fill` writing through the store (`bulk`: see CreateOptions).
  static void createNew(const std::string& path, const std::function<void(SqliteStore&)>& fill,
                        bool bulk = false);
  // Creates every table and index in a new database file.
  static void createSchema(SQLite::Database& db);
  // Error naming the first table or column of a finiquito database that is missing.
  static void checkSchema(SQLite::Database& db, const std::string& path);
  // Describes the keys of `t` held by more than one row ("table EMP: rows 3
  // and 9 hold the key Empleado '1002'"); at most `limit` keys, and a last
  // line telling how many more there are.
  static std::vector<std::string> duplicateKeys(SQLite::Database& db, const TableInfo& t,
                                                size_t limit = 10);

  // A SQLite failure as the store reports it.
  StoreError translate(const SQLite::Exception& e);

 private:
  // A new database being made at `path` (see createNew).
  SqliteStore(SQLite::Database&& db, const std::string& path);
  static int onBusy(void* store, int count);
  static int onCommitted(void* store, sqlite3* db, const char* schema, int frames);
  int64_t dataVersion();
  std::vector<KeyProblem> addUniqueKeysNow();
  void requireUniqueKeysNow();

  std::string path_;
  DatabaseFile file_;  // before db_: closed after the connection
  SQLite::Database db_;
  std::unique_ptr<SQLite::Statement> savepoint_, release_, rollbackTo_, dataVersionQuery_,
      stageLines_, headerAfter_, stageHeader_, stageEmployeeLines_;
  int64_t lastDataVersion_ = 0;
  uint64_t othersChanges_ = 0;
  // The wait for another writer in progress.
  std::chrono::steady_clock::time_point waitStart_{};
  bool waitTold_ = false;
  bool beginning_ = false;    // the wait is that of begin(), which a stop may end
  bool stopWaiting_ = false;  // it was stopped
  bool waitedOut_ = false;    // it lasted the whole timeout
  bool inTransaction_ = false;
  bool checksWrites_ = false;
  bool linesCanWait_ = false;   // found with checksWrites_
  int64_t schemaVersion_ = -1;  // of the schema checksWrites_ was found for
  uint64_t transactions_ = 0;
  uint64_t epoch_ = 1;
  int sumIsPlain_ = -1;
  std::unique_ptr<SQLite::Statement> salpro_[2];
  // The checkpoints of the log while the caller has them (checkpointsByCaller).
  std::unique_ptr<LogCheckpointer> checkpointer_;
  int64_t pageSize_ = 0;
};

// The SQLite store behind a store (which must be one).
inline SqliteStore& sqliteStore(Store& s) {
  return static_cast<SqliteStore&>(s);
}

// A column of a row read as the store hands it.
StoredValue sqliteValue(const SQLite::Column& c);

// What went wrong with the database at `path`, in the terms of the person
// running the command (a full disk, the file size limit, a folder that cannot
// be written ...), with SQLite's own words after it. `db` is the connection
// that failed (its last system error tells a full disk from a file size
// limit), or null.
std::string storeFault(sqlite3* db, const SQLite::Exception& e, const std::string& path);

// SQL text of the CREATE TABLE of a table (a temporary table when asked).
std::string createTableSql(const TableInfo& t, bool temporary = false);
// ALTER TABLE that adds an optional column to an older database's table.
std::string addColumnSql(const TableInfo& t, const ColumnInfo& c);
// Quoted identifier.
std::string ident(const std::string& name);

}  // namespace finiquito
