// The SQLite connection behind one data library instance.
#pragma once

#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "finiquito/table_info.hpp"

namespace finiquito {

class Store {
 public:
  // Opens an existing database (Error when it is missing or not ours).
  explicit Store(const std::string& path);

  SQLite::Database& db() { return db_; }

  // A transaction that waits for other writers (busy timeout) and takes the
  // write lock at once.
  void begin();
  void commit();
  void rollback();
  bool inTransaction() const { return inTransaction_; }
  // Transactions begun so far: what was read in one transaction is known to
  // be unchanged while the count stays the same and one is open.
  uint64_t transactions() const { return transactions_; }

  // Creates every table and index in a new database file.
  static void createSchema(SQLite::Database& db);
  // Error naming the first table or column of a finiquito database that is missing.
  static void checkSchema(SQLite::Database& db, const std::string& path);

 private:
  SQLite::Database db_;
  bool inTransaction_ = false;
  uint64_t transactions_ = 0;
};

// SQL text of the CREATE TABLE of a table.
std::string createTableSql(const TableInfo& t);
// Quoted identifier.
std::string ident(const std::string& name);

}  // namespace finiquito
