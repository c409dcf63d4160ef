// The SQLite connection behind one data library instance.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "finiquito/data_library.hpp"
#include "finiquito/day_number.hpp"
#include "finiquito/table_info.hpp"
#include "services/run_lock.hpp"

namespace finiquito {

class Store {
 public:
  // Write: a command that may change the database (Error when the file cannot
  // be written). Read: one that only reads it (export), which works on a
  // read-only file and in a folder that cannot be written. Sandbox: a
  // settlement that writes nothing (dry runs, explanations, what-ifs,
  // provisions): the database opened read-only, the settlement headers and
  // lines shadowed by temporary tables of the same name, which the
  // settlement reads and writes; each employee's work in them is undone when
  // the employee is done.
  enum class Access { Write, Read, Sandbox };

  // Opens an existing database (Error when it is missing or not ours).
  explicit Store(const std::string& path, Access access = Access::Write);
  // The data library's access: to settle, or in a sandbox.
  static Access accessOf(StoreAccess access) {
    return access == StoreAccess::Sandbox ? Access::Sandbox : Access::Write;
  }

  // The database opened read-only: also one in a folder the user may not
  // write, whose write-ahead log cannot be opened (it is then read as it
  // stands in the file). Error when it cannot be opened.
  static SQLite::Database openReadOnly(const std::string& path);

  bool sandboxed() const { return sandbox_; }
  // Sandbox: copies the database's settlement headers into the shadow (every
  // header, or those of one employee), rowids kept.
  void stageHeaders(const std::string* employee = nullptr);
  // Sandbox: copies the settlement lines of one employee and termination
  // date into the shadow, rowids kept; they are undone with the unit.
  void stageLines(const std::string& employee, DayNumber date);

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
  // In a sandbox a read transaction whose changes to the shadow are undone
  // at the commit.
  bool begin();
  void commit();
  // Ends the transaction, undoing it (nothing to undo when SQLite already
  // rolled it back itself, as after a full disk).
  void rollback();
  bool inTransaction() const { return inTransaction_; }

  // One unit of work inside the open transaction (a savepoint): released
  // into the transaction, or undone alone. In a sandbox releasing undoes it.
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

  // True when this database may store something else than what is written:
  // it defines triggers, or a table that a settlement writes (LQE, LQD)
  // declares a column whose type converts the values written (a text column
  // declared as a number ...). The run then reads back what each employee's
  // settlement wrote before it reports it. Known from the start of the
  // transaction on.
  bool checksWrites() const { return checksWrites_; }

  // Creates a new database at `path` with every table; `fill`, when given,
  // then writes its rows on the connection (a file nobody else sees yet: it
  // may set any pragma). The file is built under a temporary name in the same
  // folder and renamed to `path` at the end, never over an existing file, so
  // a creation that fails or is killed leaves nothing at `path` (a killed one
  // leaves PATH.incomplete-XXXXXX, which may be deleted). Error when `path`
  // exists or cannot be created.
  static void createFile(const std::string& path, const std::function<void(SQLite::Database&)>& fill = {});
  // Creates every table and index in a new database file.
  static void createSchema(SQLite::Database& db);
  // Error naming the first table or column of a finiquito database that is missing.
  static void checkSchema(SQLite::Database& db, const std::string& path);

  // For the commands that write: gives each table whose key identifies one
  // row (TableInfo::uniqueKey) the unique index of its key where it has none
  // yet (a database made before those indexes, or by another program). A
  // table that already holds a key more than once is left as it is; the
  // return value describes each such key. Inside the open transaction when
  // there is one, else in a transaction of its own.
  struct KeyProblem {
    const TableInfo* table;
    std::string text;  // "table EMP: 2 rows hold the key Empleado '1002' (rows 3 and 9)"
  };
  std::vector<KeyProblem> addUniqueKeys();
  // addUniqueKeys, then an Error naming every key held by more than one row
  // and every one-row table (VSY, VLD, PCE) that holds several: nothing may
  // be settled on such a database, whose rows the run could not tell apart.
  void requireUniqueKeys();
  // Describes the keys of `t` held by more than one row ("table EMP: rows 3
  // and 9 hold the key Empleado '1002'"); at most `limit` keys, and a last
  // line telling how many more there are.
  static std::vector<std::string> duplicateKeys(SQLite::Database& db, const TableInfo& t,
                                                size_t limit = 10);

 private:
  static int onBusy(void* store, int count);
  int64_t dataVersion();

  std::string path_;
  DatabaseFile file_;  // before db_: closed after the connection
  SQLite::Database db_;
  std::unique_ptr<SQLite::Statement> savepoint_, release_, rollbackTo_, dataVersionQuery_, stageLines_;
  int64_t lastDataVersion_ = 0;
  uint64_t othersChanges_ = 0;
  // The wait for another writer in progress.
  std::chrono::steady_clock::time_point waitStart_{};
  bool waitTold_ = false;
  bool beginning_ = false;    // the wait is that of begin(), which a stop may end
  bool stopWaiting_ = false;  // it was stopped
  bool waitedOut_ = false;    // it lasted the whole timeout
  bool sandbox_ = false;
  bool inTransaction_ = false;
  bool checksWrites_ = false;
  int64_t schemaVersion_ = -1;  // of the schema checksWrites_ was found for
  uint64_t transactions_ = 0;
  uint64_t epoch_ = 1;
};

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
// A key's values as messages show them: "Empleado '1002', F_Retiro 2024-05-15".
std::string describeKey(const TableInfo& t, const std::vector<std::string>& values);

}  // namespace finiquito
