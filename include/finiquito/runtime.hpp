// The application runtime as the library sees it: modal message boxes, the
// fatal-error prompt, and the notifications a caller uses to follow a run.
// Whoever runs the library installs a Runtime for the thread: the command
// line prints the messages, tests record them, an embedding application
// shows them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "finiquito/export.h"
#include "finiquito/records.hpp"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

enum class Icon { None, Information, Question };

struct Message {
  std::string text;     // exactly as shown; "|" is the runtime's line break
  std::string caption;  // "" when the box has none
  Icon icon = Icon::None;
  std::string employee;  // the employee being settled when it was shown; "" outside a settlement
};

// A settlement line as written by this run.
struct WrittenLine {
  std::string employee;
  DayNumber date;
  std::string conceptCode;
  double base = 0, amount = 0, rate = 0, quantity = 0;
  std::string note;
  std::string mark;  // LQD.Marca: "" for the lines a settlement writes
};

// An employee whose settlement failed on its data (a stored value that is
// not what its column holds, an amount that is not finite or does not fit its
// field): the employee was rolled back alone.
struct EmployeeError {
  std::string employee;  // the header's employee ("" when the header itself cannot be read)
  DayNumber date;        // the header's termination date
  std::string table;     // the table of the bad value ("" for a computed amount)
  int64_t row = 0;       // its row (rowid); 0 when not known
  std::string text;      // what is wrong, naming the column and the value
};

// When a "Global" run commits the employees it settled: once `employees`
// of them are pending, or once `time` has passed since the batch began
// (zero: never by the clock), whichever comes first; and always at the end,
// at a stop and after a failure.
//
// `jobs`: how many employees a "Global" run settles at once, each on a
// thread with a sandbox of its own (its own connection, data library and
// module globals), while the run's own thread writes what they settled,
// in header order, and commits it in the same batches: what is stored, and
// what the runtime is told and when, is what a run on one thread stores and
// tells (but headerSettled is then told while only the LQE buffer holds the
// employee). 1 (the default): the employees are settled one after the other
// on the run's thread. A run settles on one thread whatever `jobs` says when
// its database is not a local file with the settlement tables finiquito
// creates, has triggers, or is a sandbox, and when an explanation is being
// recorded.
struct BatchPolicy {
  size_t employees = 64;
  std::chrono::milliseconds time{200};
  unsigned jobs = 1;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  // A modal message box with one OK button; returns when the user has seen it.
  virtual void message(const Message& m) = 0;
  // The fatal-error prompt: true = go on, false = end the program (the run
  // then stops with an Error carrying the text).
  virtual bool fatalError(const std::string& text) = 0;
  // Asked between headers: true stops the run after the header being settled.
  virtual bool stopRequested() { return false; }
  // Told once before a "Global" walk with the number of headers in the file.
  virtual void runStarted(long /*headers*/) {}
  // Told as soon as a header's settlement is complete, while the data
  // library still holds that employee. Settled employees are committed in
  // batches: every 64 employees or 200 ms, and always before O_DEF returns
  // or throws. When committing a batch fails, O_DEF throws an Error naming
  // the employees rolled back with it.
  virtual void headerSettled(const LqeRecord& /*header*/,
                             const std::vector<WrittenLine>& /*lines*/) {}
  // Told, just before headerSettled, of the lines entered by hand (LQD.Marca
  // not blank) on the header's termination date, which the settlement kept;
  // only when there are any.
  virtual void linesKept(const LqeRecord& /*header*/, const std::vector<WrittenLine>& /*kept*/) {}
  // Told of a header whose employee the eligibility checks refused (its
  // messages were shown just before).
  virtual void headerRefused(const LqeRecord& /*header*/) {}
  // After each header of a "Global" walk, settled or not.
  virtual void headerDone() {}
  // Told when the settled employees not yet committed have been committed:
  // every header told to headerSettled before is now stored. Between two
  // batches the run holds no transaction until its next batch begins.
  virtual void committed() {}
  // An employee whose data is bad, rolled back. In a "Global" run, true goes
  // on with the next header; false (the default) stops the run, and O_DEF
  // throws the error. Faults of the machine or the store (a full disk, an
  // I/O error, a failed commit) always stop the run and are not told here.
  virtual bool employeeFailed(const EmployeeError& /*error*/) { return false; }
  // Told once when a run or another writing command must wait for another
  // one (or another program) that is writing the same database; `what` says
  // so in a line for a person. stopRequested() is asked while it waits: true
  // ends the wait, and the command, with nothing written.
  virtual void waiting(const std::string& /*what*/) {}
  // Asked once at the start of a run: how it commits (every 64 employees or
  // 200 ms unless a runtime says otherwise; tests fix the batch to a number
  // of employees so that the commit points do not depend on speed).
  virtual BatchPolicy batchPolicy() { return {}; }
};

// A runtime that records what it is shown; the fatal-error prompt answers
// with `goOnAfterFatal`, an employee with bad data with `goOnAfterError`.
class RecordingRuntime : public Runtime {
 public:
  void message(const Message& m) override { messages.push_back(m); }
  bool fatalError(const std::string& text) override {
    fatalErrors.push_back(text);
    return goOnAfterFatal;
  }
  void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& l) override {
    headers.push_back(h);
    lines.insert(lines.end(), l.begin(), l.end());
  }
  bool employeeFailed(const EmployeeError& e) override {
    errors.push_back(e);
    return goOnAfterError;
  }
  void waiting(const std::string& what) override { waits.push_back(what); }

  std::vector<Message> messages;
  std::vector<std::string> fatalErrors;
  std::vector<LqeRecord> headers;
  std::vector<WrittenLine> lines;
  std::vector<EmployeeError> errors;
  std::vector<std::string> waits;
  bool goOnAfterFatal = false;
  bool goOnAfterError = false;
};

// The calling thread's runtime (a RecordingRuntime of the thread when none
// was installed).
Runtime& runtime();
// Installs `r` for the calling thread (nullptr restores the default); the
// caller keeps ownership.
void setRuntime(Runtime* r);

}  // namespace finiquito

FINIQUITO_CXX_API_END
