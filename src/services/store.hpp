// The SQLite connection behind one data library instance.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "finiquito/table_info.hpp"

namespace finiquito {

class Store {
 public:
  // Write: a command that may change the database (Error when the file cannot
  // be written). Read: one that only reads it (export), which works on a
  // read-only file and in a folder that cannot be written.
  enum class Access { Write, Read };

  // Opens an existing database (Error when it is missing or not ours).
  explicit Store(const std::string& path, Access access = Access::Write);

  SQLite::Database& db() { return db_; }
  const std::string& path() const { return path_; }

  // A transaction that waits for other writers (busy timeout) and takes the
  // write lock at once.
  void begin();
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

  // Reads of the tables that a settlement run does not write (the
  // configuration: payroll types, classes, contract types, groups, range
  // tables ...) may be kept while this number stays the same; 0 when they
  // may not be kept (outside a transaction). It changes with every
  // transaction, with any change of this connection to a table other than
  // the settlement headers and lines, and with every rollback. Within a
  // transaction no other connection writes (it holds the write lock).
  uint64_t keptReadsEpoch() const { return inTransaction_ ? epoch_ : 0; }
  void configurationChanged() { ++epoch_; }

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

 private:
  std::string path_;
  SQLite::Database db_;
  std::unique_ptr<SQLite::Statement> savepoint_, release_, rollbackTo_;
  bool inTransaction_ = false;
  uint64_t transactions_ = 0;
  uint64_t epoch_ = 1;
};

// What went wrong with the database at `path`, in the terms of the person
// running the command (a full disk, the file size limit, a folder that cannot
// be written ...), with SQLite's own words after it. `db` is the connection
// that failed (its last system error tells a full disk from a file size
// limit), or null.
std::string storeFault(sqlite3* db, const SQLite::Exception& e, const std::string& path);

// SQL text of the CREATE TABLE of a table.
std::string createTableSql(const TableInfo& t);
// Quoted identifier.
std::string ident(const std::string& name);

}  // namespace finiquito
