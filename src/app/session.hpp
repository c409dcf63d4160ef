// What the commands share to run the settlement on the calling thread: the
// thread's data library for the length of a command, the runtime installed
// for it, the runtime that collects what a run reports, and the assumed headers
// of a what-if or a provision.
#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"
#include "services/file.hpp"

namespace finiquito::app {

// A data library of its own, the thread's for the length of the command;
// the one the thread had before (an application's store) comes back after.
struct ThreadSession {
  ThreadSession(const std::string& path, StoreAccess access)
      : library(path, access), binding(library) {}
  ThreadSession(const ThreadSession&) = delete;
  ThreadSession& operator=(const ThreadSession&) = delete;
  DataLibrary library;
  DataLibrary::Binding binding;
};

// The runtime of the thread for a scope; the one before comes back after.
struct RuntimeScope {
  explicit RuntimeScope(Runtime* r) : previous(&runtime()) { setRuntime(r); }
  ~RuntimeScope() { setRuntime(previous); }
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;
  Runtime* previous;
};

// Keeps what a run reports in an outcome, and forwards it to the caller's
// runtime (which may be null).
// The headers, lines and lines entered by hand once they are committed (those
// of a batch that could not be committed were rolled back and are not
// reported), the refusals and the employees whose data is bad.
class CollectingRuntime : public Runtime {
 public:
  // goOn: a "Global" run that goes on past employees with bad data.
  // `jobs`: the employees settled at once (BatchPolicy::jobs).
  CollectingRuntime(SettleOutcome& out, Runtime* ui, bool goOn, unsigned jobs = 1);
  void message(const Message& m) override;
  bool fatalError(const std::string& text) override;
  bool stopRequested() override;
  void runStarted(long headers) override;
  void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& lines) override;
  void linesKept(const LqeRecord& h, const std::vector<WrittenLine>& kept) override;
  void headerRefused(const LqeRecord& h) override;
  void headerDone() override;
  void committed() override;
  bool employeeFailed(const EmployeeError& e) override;
  void waiting(const std::string& what) override;
  BatchPolicy batchPolicy() override;

 private:
  unsigned jobs_ = 1;
  SettleOutcome& out_;
  Runtime* ui_;
  bool goOn_;
  size_t firstMessage_ = 0;         // the first message of the header being settled
  std::vector<LqeRecord> headers_;  // settled, not yet committed
  std::vector<WrittenLine> lines_, kept_;
};

// An assumed header for a what-if or a provision: added to the sandbox's
// headers and left in the LQE buffer, read so that it can be rewritten.
void assumeHeader(DataLibrary& d, const std::string& employee, DayNumber date,
                  const std::string& reason, DayNumber lastPayroll);
// The last payroll paid of an assumed header: the pending header's, or else
// the last day of the month before the termination date.
DayNumber lastPayrollFor(const std::optional<LqeRecord>& pending, DayNumber date);

// Puts the employee's header (by code, and by date when given) in the LQE
// buffer, read so that it can be rewritten. Error when there is none, or
// several and no date.
void requireHeader(DataLibrary& d, const std::string& employee,
                   const std::optional<DayNumber>& date);

}  // namespace finiquito::app
