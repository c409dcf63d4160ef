// The run object of one call of O_DEF: its state, and the operations that
// settle one header (eligibility checks, settlement pass, concept dispatch).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "procedure/procedure.hpp"
#include "run/journal.hpp"
#include "store/store.hpp"

namespace finiquito {

class SettlementRun : public Procedure {
 public:
  // The whole call: type check, files opened, headers settled, files closed.
  void run();

  // Operations on the header in the LQE buffer (public for the tests).
  void eligibilityChecks();
  void settlementPass();
  void dispatch();

  struct {
    FixedText<12> TipoLiq;
    FixedText<1> LiqRet;
    int32_t NoLiquidar = 0;
    FixedText<12> Origen;
    double SalActual = 0;
    int32_t IdxConcepto = 0;
  } LOC;

 private:
  void settleHeader();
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
};

}  // namespace finiquito
