// The run object of one call of O_DEF: its state, and the operations that
// settle one header (eligibility checks, settlement pass, concept dispatch).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "procedure/procedure.hpp"
#include "run/journal.hpp"
#include "store/store.hpp"

namespace finiquito {

class HeaderWorkers;

// A header settled on another thread, in a sandbox of its own, for the
// run's thread to write: what the settlement read of the header, what it
// deleted, wrote and rewrote, and what it told the runtime.
struct SettledHeader {
  enum class Outcome {
    Settled,
    Refused,  // by the eligibility checks: nothing written
    Failed,   // the employee's data is bad: nothing written
    Skipped,  // not pending (LQE.Estado above "1")
    Writer,   // anything else: the run's thread settles the header itself
  };
  Outcome outcome = Outcome::Writer;
  int64_t committedAt = 0;  // the run's last committed header (rowid) when its sandbox began
  LqeRecord before, after;  // the header as read, and as rewritten
  std::vector<Message> messages;
  std::vector<int64_t> erased;  // LQD rows deleted, in order
  std::vector<WrittenLine> lines, kept, removed;
  // The rows of the employee's files it read, for the journal.
  struct Input {
    const TableInfo* table;
    int64_t rowid;
    uint64_t hash;
  };
  std::vector<Input> inputs;
  EmployeeError error;  // Failed
};

// The run's own variables.
struct RunLocals {
  FixedText<12> TipoLiq;
  FixedText<1> LiqRet;
  int32_t NoLiquidar = 0;
  FixedText<12> Origen;
  double SalActual = 0;
  int32_t IdxConcepto = 0;
};

class SettlementRun : public Procedure {
 public:
  SettlementRun();
  ~SettlementRun();

  // On a thread of its own, with a sandbox data library and a transaction
  // open on it: settles header `rowid` of the database there (nothing of it
  // is kept) and tells what it did in `out`.
  void settleElsewhere(int64_t rowid, SettledHeader& out) noexcept;
  // Before the first settleElsewhere: the run's type as the run's thread
  // has it (its LOC), and its files open.
  void beginElsewhere(const RunLocals& loc);
  // The whole call: type check, files opened, headers settled, files closed.
  void run();

  // Operations on the header in the LQE buffer (public for the tests).
  void eligibilityChecks();
  void settlementPass();
  void dispatch();

  RunLocals LOC;

 private:
  void settleHeader();
  // Writes a header settled on another thread, in the run's batch, as
  // settleHeader would have written it.
  void writeSettled(SettledHeader& h);
  // True when `h` was settled on what this connection sees of the header
  // and of its employee's lines.
  bool usable(const SettledHeader& h, const LqeRecord& before) const;
  // Starts the threads that settle the headers after `after`, when the run
  // may settle on several threads.
  void startWorkers(int64_t after);
  // Stops them.
  void stopWorkers() noexcept;
  // The store checkpoints its log in its commits again.
  void endCheckpoints() noexcept;
  // What settleHeader tells the runtime and keeps once an employee is done.
  void headerFinished(const std::string& employee, const LqeRecord& before, bool settled);
  // Opens the transaction of the next batch unless one is open, waiting for
  // any other writer; false when the wait was stopped at the runtime's
  // request.
  bool beginBatch();
  // Reads the next header of the "Global" walk; a header that cannot be read
  // is reported as its employee's error and passed over, when the runtime
  // says to go on.
  bool nextHeader();
  // The employee code of a header row, read as it is stored ("" when it is
  // not a readable code).
  std::string headerEmployee(int64_t row) noexcept;
  // Stops the run at the employee being settled, which was rolled back.
  [[noreturn]] void stopAtEmployee(const std::string& employee, const std::string& what,
                                   const std::string& lost);
  // For the error that stops a "Global" run: from which header on nothing
  // was settled.
  std::string stopPoint() const;
  // Error, before anything is settled, when VSY, VLD or PCE holds no row.
  void requireParameters();
  // The settled employees not yet committed are committed now (nothing when
  // none are pending). Error when the commit fails: they are then rolled back.
  void commitBatch();
  // After a failure outside an employee's settlement: commits what is
  // pending when it can; returns what was lost, for the error text.
  std::string commitBatchAfterFailure() noexcept;
  // The text of the failure being handled that stops the run (called in a
  // handler; anything but an error, a store failure or running out of
  // memory goes up as it is), with `lost` after it.
  static std::string runFailure(const std::string& lost);
  // Undoes the employee being settled (its unit) and keeps the earlier ones
  // of the batch when the store still has them; returns what was lost besides.
  std::string abandonEmployee(const LqeRecord& before, std::optional<Unit>& unit) noexcept;
  // Reads back the header and lines the employee's settlement wrote: Error
  // when the database did not store them as written.
  void checkStored();
  void openFiles();
  void closeFiles();
  void salaryHistory();
  // The explanation's records of a severance record and of the header as
  // rewritten.
  void recordSeveranceRecord(Term ignored);
  void recordHeaderFigures();

  // Settled employees are committed in batches: each employee is a unit of
  // its own inside the batch's transaction (all or nothing), and the batch
  // is committed after batch_.employees employees or batch_.time, whichever
  // comes first, and at the end of the run, at a stop and after a failure.
  BatchPolicy batch_;
  bool batchIsDue() const;
  std::vector<std::string> pending_;  // codes of the employees settled since the last commit
  std::vector<WrittenLine> kept_;     // the lines entered by hand of the header being settled
  std::vector<int64_t> erased_;       // the LQD rows its settlement deleted
  bool elsewhere_ = false;            // settling on a thread of a run on several
  std::vector<WrittenLine> removed_;  // the earlier lines the settlement deleted (for the journal)
  // The run's journal (the thread's, or the run's own).
  RunJournal* journal_ = nullptr;
  // Error when the header is approved (a "Particular" run).
  void refuseApproved(const LqeRecord& header);
  std::chrono::steady_clock::time_point batchStart_{};
  std::optional<Transaction> batchTransaction_;  // the batch's, while one is open
  uint64_t seenChanges_ = 0;  // Store::othersChanges() when the kept data was read

  // Where the walk is: headers read (1 = the first in file order), of total_.
  bool global_ = false;
  long ordinal_ = 0, total_ = 0;
  struct StopAt {
    long ordinal = 0;  // 0: not known
    std::string employee;
  };
  StopAt batchFirst_;  // the first header of the batch not yet committed
  StopAt stopAt_;      // the first header not settled, when the run stops

  // Settling on several threads (BatchPolicy::jobs): the threads, and the
  // employees of the headers this thread wrote lately (rowid, code), to
  // know whether a header settled elsewhere saw all of its employee's lines.
  std::unique_ptr<HeaderWorkers> workers_;
  // The log is checkpointed beside the run (Store::checkpointsByCaller).
  bool checkpointing_ = false;
  std::deque<std::pair<int64_t, std::string>> recent_;
  int64_t forgottenUpTo_ = 0;  // the latest header no longer in recent_
};

}  // namespace finiquito
