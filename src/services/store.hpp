// The SQLite connection behind one data library instance.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "finiquito/table_info.hpp"
#include "services/run_lock.hpp"

namespace finiquito {

class Store {
 public:
  // Opens an existing database (Error when it is missing or not ours).
  explicit Store(const std::string& path);

  SQLite::Database& db() { return db_; }
  const std::string& path() const { return path_; }
  // The process's descriptor of the database file (what the run lock locks).
  const DatabaseFile& file() const { return file_; }

  // A transaction that takes the write lock at once, waiting while another
  // connection writes (a minute at most; the thread's runtime is told when
  // the wait lasts, and asked whether to stop). False when the wait was
  // stopped at the runtime's request: no transaction is open then. Nothing
  // of this connection may be reading when it is called (SQLite refuses to
  // wait for a writer when the connection holds a read of its own).
  bool begin();
  void commit();
  // Ends the transaction, undoing it (nothing to undo when SQLite already
  // rolled it back itself, as after a full disk).
  void rollback();
  bool inTransaction() const { return inTransaction_; }

  // One unit of work inside the open transaction (a savepoint): released
  // into the transaction, or undone alone.
  void beginUnit();
  void releaseUnit();
  // Undoes the unit's work and ends the unit. False when the whole
  // transaction is gone (SQLite rolls back everything after some failures,
  // such as a full disk or an I/O error): the earlier units are undone too.
  bool rollbackUnit();

  // Transactions and units begun so far: what was read in one of them is
  // known to be unchanged while the count stays the same and one is open.
  uint64_t transactions() const { return transactions_; }

  // Counts the transactions begun after another connection had committed a
  // change of the database: what was read before is then out of date.
  uint64_t othersChanges() const { return othersChanges_; }

  // Reads of the tables that a settlement run does not write (the
  // configuration: payroll types, classes, contract types, groups, range
  // tables ...) may be kept while this number stays the same; 0 when they
  // may not be kept (outside a transaction). It changes with every
  // transaction, with any change of this connection to a table other than
  // the settlement headers and lines, and with every rollback. Within a
  // transaction no other connection writes (it holds the write lock).
  uint64_t keptReadsEpoch() const { return inTransaction_ ? epoch_ : 0; }
  void configurationChanged() { ++epoch_; }

  // Creates every table and index in a new database file.
  static void createSchema(SQLite::Database& db);
  // The same in the new, empty file at `path`, which is put in WAL mode.
  static void initialize(const std::string& path);
  // Error naming the first table or column of a finiquito database that is missing.
  static void checkSchema(SQLite::Database& db, const std::string& path);

 private:
  static int onBusy(void* store, int count);
  int64_t dataVersion();

  std::string path_;
  DatabaseFile file_;  // before db_: closed after the connection
  SQLite::Database db_;
  std::unique_ptr<SQLite::Statement> savepoint_, release_, rollbackTo_, dataVersionQuery_;
  int64_t lastDataVersion_ = 0;
  uint64_t othersChanges_ = 0;
  // The wait for another writer in progress.
  std::chrono::steady_clock::time_point waitStart_{};
  bool waitTold_ = false;
  bool beginning_ = false;    // the wait is that of begin(), which a stop may end
  bool stopWaiting_ = false;  // it was stopped
  bool waitedOut_ = false;    // it lasted the whole timeout
  bool inTransaction_ = false;
  uint64_t transactions_ = 0;
  uint64_t epoch_ = 1;
};

// SQL text of the CREATE TABLE of a table.
std::string createTableSql(const TableInfo& t);
// Quoted identifier.
std::string ident(const std::string& name);

}  // namespace finiquito
