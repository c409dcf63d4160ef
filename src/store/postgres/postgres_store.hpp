// The PostgreSQL store: the payroll's tables in a database on a server, one
// connection per store. The same tables and columns as a file, with the same
// meaning (see schema.hpp for how keys compare and what stands for file
// order).
//
// A server is a round trip away: walks read their rows a page at a time,
// the employees a run is about to settle are read at once (readAhead), and
// the rows a new database is filled with go to the server by COPY.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/journal_store.hpp"
#include "store/postgres/connection.hpp"
#include "store/store.hpp"

namespace finiquito::pg {

class PostgresStore final : public Store {
 public:
  // Opens the database `target` names (Error when the server cannot be
  // reached, refuses the login, or the database is not ours).
  PostgresStore(const std::string& target, Access access = Access::Write);
  ~PostgresStore() override;

  // Creates every table in the (empty) database `target` names and fills it
  // through the store, in one transaction: the tables appear complete or
  // not at all. Error when the database holds tables of ours already.
  static void create(const std::string& target, const std::function<void(Store&)>& fill);

  Connection& connection() { return c_; }
  // The schema of the tables of ours (the sandbox's shadows are elsewhere).
  const std::string& schema() const { return schema_; }
  const std::string& path() const override { return c_.name(); }
  const DatabaseFile* file() const override { return nullptr; }
  // session_user: the role the server authenticated.
  const std::string& authenticatedRole() const override { return role_; }

  std::unique_ptr<TableCursor> cursor(const TableInfo& t) override;
  void readAhead(const std::vector<std::string>& employees) override;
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
  std::string changeStamp() override;
  uint64_t keptReadsEpoch() const override { return inTransaction_ ? epoch_ : 0; }
  bool checksWrites() const override { return checksWrites_; }

  void stageHeaders(const std::string* employee = nullptr) override;
  void stageLines(const std::string& employee, DayNumber date) override;
  void clearStagedHeaders() override;

  void checkSchema() override;
  bool hasTable(const std::string& table) override;
  bool hasColumn(const std::string& table, const std::string& column) override;
  void ensureTable(const TableInfo& t) override;

  std::vector<KeyProblem> addUniqueKeys() override;
  void requireUniqueKeys() override;
  std::vector<std::string> duplicateKeys(const TableInfo& t, size_t limit = 10) override;

  PaymentSum sumPayments(std::string_view group, std::string_view employee, DayNumber from,
                         DayNumber to, int kind) override;
  bool sumIsPlainAddition() override { return true; }

  // --- for the cursors and writers of this store
  // Counts every write of this connection to `table`: a page of rows read
  // before a write is read again after it.
  void wrote(const std::string& table);
  uint64_t writes(const std::string& table) const;
  // Sends the rows kept for COPY (see below) before anything else is run.
  void flushCopies();
  // While a new database is filled, rows added through writers are kept
  // and sent by COPY; their rowids are given here.
  bool copying() const { return copying_; }
  int64_t nextRowid(const std::string& table);
  void keepForCopy(const std::string& table, std::vector<std::string> columns,
                   std::vector<std::optional<std::string>> row);
  // The columns of `table` this database has (for queries of tables not
  // ours, and optional columns).
  const std::vector<std::string>& columnsOf(const std::string& table);
  // The rows of the employees read ahead for `t` (null when not read ahead):
  // by employee code, each in key order.
  struct AheadRows {
    std::vector<int64_t> rowids;
    std::vector<std::vector<OwnedValue>> rows;
    std::vector<char> gone;  // rows deleted since (none when empty)
    bool isGone(size_t i) const { return i < gone.size() && gone[i]; }
  };
  const AheadRows* ahead(const TableInfo& t, const std::string& employee) const;
  // The settlement lines (LQD) are read ahead too, and kept as this
  // connection changes them: a settlement rewrites only its own employee's
  // lines of its date, which no other connection writes meanwhile. Only the
  // table cursor's inserts and deletes keep them (mirrorWrite); any other
  // write of the table, or a unit undone, drops them.
  bool mirrors(const TableInfo& t) const;
  bool mirrorWrite = false;  // set by the table cursor around its own write
  void aheadInserted(const TableInfo& t, int64_t rowid,
                     const std::vector<std::optional<std::string>>& values);
  void aheadErased(const AheadRows* rows, size_t i);
  void forgetAhead(const std::string& table);
  // What was read of the tables a settlement does not write may be kept
  // while this number stays the same: it changes when another connection's
  // change is seen (at the start of a transaction) and with every change of
  // this connection to a table other than LQD and LQE.
  uint64_t cacheEpoch() const { return cacheEpoch_; }
  // Rows added by a payroll file within a unit are sent together: at the
  // unit's end, or before anything else reads or writes their table.
  bool defersInserts() const;
  int64_t reserveRowid(const std::string& table);
  void deferInsert(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<const char*>& casts,
                   std::vector<std::optional<std::string>> row);
  // A row rewritten within a unit (a settlement's header) is sent with
  // them: its statement's count is checked then.
  void deferUpdate(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<const char*>& casts,
                   std::vector<std::optional<std::string>> values, int64_t rowid);
  void flushInserts(const std::string& table);
  void flushInserts();
  // Reads the employees' rows of the tables read ahead (replacing those read
  // before, when asked).
  void readAheadPage(const std::vector<std::string>& employees, bool replace);
  // --- a worker of a run split among processes (app/workers.cpp)
  // From now on the settlement headers this store's walk of LQE in file
  // order meets are those it claims from run `run`'s table, a chunk at a
  // time, each claim held until the transaction ends.
  void joinRun(int64_t run, const std::string& worker, int chunk);
  bool inRun() const { return run_ != 0; }
  // Claims the next chunk of the run's pending headers (their LQE rowids,
  // in file order; empty when none is left).
  std::vector<int64_t> claimHeaders();
  // The header the walk handed last (its LQE rowid).
  void handed(int64_t header) { handed_ = header; }
  int64_t lastHanded() const { return handed_; }
  // Changes when the claims end (at every commit and rollback).
  uint64_t claims() const { return claimEpoch_; }
  // What each header of the run that is done says, written with the commit
  // that stores its settlement: `beforeCommit` is called inside the
  // transaction, just before it is committed.
  struct RunHeader {
    int64_t header;
    std::string state;   // "settled", "refused", "failed", "passed"
    std::string output;  // what the run told of it, for the coordinator to print
  };
  void setBeforeCommit(std::function<std::vector<RunHeader>()> fn) {
    beforeCommit_ = std::move(fn);
  }
  // Called last before a worker's commit, to append the batch's journal
  // entries (appendChained).
  void setBeforeChain(std::function<void()> fn) { beforeChain_ = std::move(fn); }
  // Appends `entries` to the journal's chain that every worker extends:
  // under the chain's lock, held until the commit, they are numbered after
  // the last entry, linked to it and written in one statement (the first
  // entry of the run holding its identity).
  void appendChained(std::vector<JournalRow>& entries);
  // A unique name for a prepared statement.
  std::string statementName() { return "s" + std::to_string(++statements_); }
  // The error of a failed statement about `table`, as finishWrite reports it.
  [[noreturn]] void failWrite(const std::string& what, const Error& e, const std::string& table,
                              int64_t rowid);

 private:
  PostgresStore(const std::string& target, Access access, bool creating);
  void open();
  void endTransaction();
  std::string beginSql() const;
  // The counter of the others' changes, from the server.
  int64_t readVersion();
  // Runs `sql`, prepared once per text (up to a bound).
  Result runShaped(const std::string& sql, const Params& p);
  std::unordered_map<std::string, std::string> shapes_;

  Connection c_;
  std::string schema_;  // the schema of our tables (before the sandbox's shadows)
  std::string role_;    // session_user
  bool inTransaction_ = false, inUnit_ = false;
  bool pendingRelease_ = false;  // a unit released, its savepoint not yet
  struct Deferred {
    std::vector<std::string> columns;
    std::vector<const char*> casts;
    std::vector<std::vector<std::optional<std::string>>> rows;
  };
  std::map<std::string, Deferred> deferred_;
  struct DeferredUpdate {
    std::string table;
    std::vector<std::string> columns;
    std::vector<const char*> casts;
    std::vector<std::optional<std::string>> values;
    int64_t rowid;
  };
  std::vector<DeferredUpdate> updates_;
  struct RowidBlock {
    std::string sequence;  // the table's identity sequence, as a literal
    std::vector<int64_t> ids;
    size_t next = 0, end = 0;
  };
  std::map<std::string, RowidBlock> rowidBlocks_;
  bool checksWrites_ = false;
  bool hasChangeCounter_ = false;
  bool ownChanges_ = false;  // this transaction changed a table other than LQD and LQE
  uint64_t cacheEpoch_ = 1;
  int64_t lastVersion_ = 0;
  uint64_t othersChanges_ = 0;
  uint64_t transactions_ = 0;
  uint64_t epoch_ = 1;
  uint64_t statements_ = 0;
  std::unordered_map<std::string, uint64_t> writes_;
  std::map<std::string, std::vector<std::string>> columns_;

  // COPY while a new database is filled.
  bool copying_ = false;
  struct PendingCopy {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
  };
  std::vector<std::pair<std::string, PendingCopy>> pending_;
  size_t pendingBytes_ = 0;
  std::map<std::string, int64_t> rowids_;

  // Employees read ahead, by table and employee code.
  std::map<const TableInfo*, std::unordered_map<std::string, AheadRows>> ahead_;
  std::vector<std::unordered_map<std::string, AheadRows>> retired_;  // dropped, still read

  int64_t run_ = 0, handed_ = 0;
  int64_t frontier_ = 0;          // the last ordinal this worker claimed
  std::vector<int64_t> claimed_;  // claimed in the open transaction
  std::string worker_;
  int chunk_ = 32;
  uint64_t claimEpoch_ = 1;
  std::function<std::vector<RunHeader>()> beforeCommit_;
  std::function<void()> beforeChain_;
};

}  // namespace finiquito::pg
