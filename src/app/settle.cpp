#include <fmt/format.h>

#include "app/app.hpp"
#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "i18n/translate.hpp"
#include "services/run_lock.hpp"
#include "services/store.hpp"

namespace finiquito::app {

namespace {
// Forwards to the caller's runtime and keeps what the outcome reports: the
// headers and lines once they are committed (those of a batch that could not
// be committed were rolled back and are not reported), and the employees
// whose data is bad.
class CollectingRuntime : public Runtime {
 public:
  // goOn: a "Global" run that goes on past employees with bad data.
  CollectingRuntime(SettleOutcome& out, Runtime* ui, bool goOn) : out_(out), ui_(ui), goOn_(goOn) {}
  void message(const Message& m) override {
    out_.messages.push_back(m);
    if (ui_) ui_->message(m);
  }
  bool fatalError(const std::string& text) override { return ui_ ? ui_->fatalError(text) : false; }
  bool stopRequested() override {
    bool stop = ui_ && ui_->stopRequested();
    if (stop) out_.stopped = true;
    return stop;
  }
  void runStarted(long headers) override {
    if (ui_) ui_->runStarted(headers);
  }
  void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& lines) override {
    headers_.push_back(h);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    if (ui_) ui_->headerSettled(h, lines);
  }
  void headerDone() override {
    if (ui_) ui_->headerDone();
  }
  void committed() override {
    out_.headers.insert(out_.headers.end(), headers_.begin(), headers_.end());
    out_.lines.insert(out_.lines.end(), lines_.begin(), lines_.end());
    headers_.clear();
    lines_.clear();
    if (ui_) ui_->committed();
  }
  bool employeeFailed(const EmployeeError& e) override {
    out_.errors.push_back(e);
    // An error that stops the run reaches the caller as the run's failure.
    if (goOn_ && ui_) ui_->employeeFailed(e);
    return goOn_;
  }
  void waiting(const std::string& what) override {
    if (ui_) ui_->waiting(what);
  }

 private:
  SettleOutcome& out_;
  Runtime* ui_;
  bool goOn_;
  std::vector<LqeRecord> headers_;  // settled, not yet committed
  std::vector<WrittenLine> lines_;
};

struct ThreadSession {
  explicit ThreadSession(const std::string& path) { DataLibrary::open(path); }
  ~ThreadSession() { DataLibrary::close(); }
};

struct RuntimeScope {
  explicit RuntimeScope(Runtime* r) { setRuntime(r); }
  ~RuntimeScope() { setRuntime(nullptr); }
};
}  // namespace

std::string messageLine(const Message& m) {
  std::string text;
  for (char c : m.text) {
    if (c == '|') text += " / ";
    else text.push_back(c);
  }
  return m.caption.empty() ? text : m.caption + ": " + text;
}

namespace {
// Loads what the run needs and finds the header of a "Particular" run.
void prepare(const SettleOptions& o, DataLibrary& d) {
  // Before the header is looked up: two headers of the same employee and
  // date are reported as such, not as a date to give.
  d.store().requireUniqueKeys();
  d.loadParameters();
  d.loadConceptQueue();
  if (o.global) {
    d.GLO.STRING = "Global";
  } else {
    // Find the employee's header: by code, and by date when given.
    d.LQE.clear();
    d.LQE.Empleado = o.employee;
    d.LQE.set(1);
    int found = 0;
    LqeRecord chosen;
    int64_t chosenRow = 0;
    while (d.LQE.next()) {
      if (!same(d.LQE.Empleado, o.employee)) break;
      if (o.date && d.LQE.F_Retiro != *o.date) continue;
      ++found;
      chosen = d.LQE.record();
      chosenRow = d.LQE.rowid();
    }
    d.LQE.endWalk();
    if (found == 0)
      throw Error(o.date ? trf("employee {} has no settlement header dated {}", o.employee,
                                       o.date->iso())
                         : trf("employee {} has no settlement header", o.employee));
    if (found > 1)
      throw Error(trf("employee {} has {} settlement headers: say which with --date", o.employee,
                              found));
    // Read it again by key so that the buffer holds it for the rewrite.
    d.LQE.clear();
    d.LQE.Empleado = chosen.Empleado;
    d.LQE.F_Retiro = chosen.F_Retiro;
    d.LQE.set(2);
    while (d.LQE.next() && d.LQE.rowid() != chosenRow) {
    }
    d.LQE.endWalk();
    d.GLO.STRING = "Particular";
  }
}
}  // namespace

SettleOutcome settle(const SettleOptions& o, Runtime* ui) {
  SettleOutcome out;
  CollectingRuntime collect(out, ui, o.global && !o.stopOnError);
  RuntimeScope scope(&collect);
  // Everything the run reads is read under the run lock: another writing
  // command that started first is waited for.
  RunLock lock(o.database, collect);
  ThreadSession session(o.database);
  DataLibrary& d = DataLibrary::current();
  Store& store = d.store();
  // One employee: its header, the parameters and the settlement in one
  // transaction, so all of it is as it stands when the employee is settled.
  if (!o.global && !store.begin()) {
    out.stopped = true;
    return out;
  }
  try {
    prepare(o, d);
  } catch (...) {
    if (store.inTransaction()) store.rollback();
    throw;
  }
  try {
    O_DEF();
  } catch (const Error& e) {
    out.failure = e.what();
  }
  return out;
}

}  // namespace finiquito::app
