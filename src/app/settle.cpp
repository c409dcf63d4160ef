#include <fmt/format.h>

#include <optional>

#include "app/app.hpp"
#include "app/session.hpp"
#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "i18n/translate.hpp"
#include "procedure/derivation.hpp"
#include "run/employee_header.hpp"
#include "run/journal.hpp"
#include "services/file.hpp"
#include "store/run_lock.hpp"
#include "store/store.hpp"

namespace finiquito::app {

CollectingRuntime::CollectingRuntime(SettleOutcome& out, Runtime* ui, bool goOn, unsigned jobs)
    : jobs_(jobs), out_(out), ui_(ui), goOn_(goOn) {}

void CollectingRuntime::message(const Message& m) {
  out_.messages.push_back(m);
  if (ui_) ui_->message(m);
}

bool CollectingRuntime::fatalError(const std::string& text) {
  return ui_ ? ui_->fatalError(text) : false;
}

bool CollectingRuntime::stopRequested() {
  bool stop = ui_ && ui_->stopRequested();
  if (stop) out_.stopped = true;
  return stop;
}

void CollectingRuntime::runStarted(long headers) {
  if (ui_) ui_->runStarted(headers);
}

void CollectingRuntime::headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& lines) {
  headers_.push_back(h);
  lines_.insert(lines_.end(), lines.begin(), lines.end());
  if (ui_) ui_->headerSettled(h, lines);
}

void CollectingRuntime::linesKept(const LqeRecord& h, const std::vector<WrittenLine>& kept) {
  kept_.insert(kept_.end(), kept.begin(), kept.end());
  if (ui_) ui_->linesKept(h, kept);
}

void CollectingRuntime::headerRefused(const LqeRecord& h) {
  Refusal r;
  r.header = h;
  // The messages shown for this header since the one before was done.
  for (size_t i = firstMessage_; i < out_.messages.size(); ++i)
    r.reasons.push_back(out_.messages[i].text);
  out_.refused.push_back(std::move(r));
  if (ui_) ui_->headerRefused(h);
}

void CollectingRuntime::headerDone() {
  firstMessage_ = out_.messages.size();
  if (ui_) ui_->headerDone();
}

BatchPolicy CollectingRuntime::batchPolicy() {
  BatchPolicy p = ui_ ? ui_->batchPolicy() : BatchPolicy{};
  p.jobs = jobs_;
  return p;
}

void CollectingRuntime::committed() {
  out_.headers.insert(out_.headers.end(), headers_.begin(), headers_.end());
  out_.lines.insert(out_.lines.end(), lines_.begin(), lines_.end());
  out_.kept.insert(out_.kept.end(), kept_.begin(), kept_.end());
  headers_.clear();
  lines_.clear();
  kept_.clear();
  if (ui_) ui_->committed();
}

void CollectingRuntime::waiting(const std::string& what) {
  if (ui_) ui_->waiting(what);
}

bool CollectingRuntime::employeeFailed(const EmployeeError& e) {
  out_.errors.push_back(e);
  // An error that stops the run reaches the caller as the run's failure.
  if (goOn_ && ui_) ui_->employeeFailed(e);
  return goOn_;
}

std::string messageLine(const Message& m) {
  std::string text;
  for (char c : m.text) {
    if (c == '|')
      text += " / ";
    else
      text.push_back(c);
  }
  return m.caption.empty() ? text : m.caption + ": " + text;
}

void requireHeader(DataLibrary& d, const std::string& employee,
                   const std::optional<DayNumber>& date) {
  const HeaderSearch found = findHeader(d, employee, date);
  // A header gone between the walk and its read by key is not there either.
  if (found.outcome == HeaderSearch::Outcome::None ||
      found.outcome == HeaderSearch::Outcome::Unreadable)
    throw Error(date ? trf("employee {} has no settlement header dated {}", employee, date->iso())
                     : trf("employee {} has no settlement header", employee));
  if (found.outcome == HeaderSearch::Outcome::Several)
    throw Error(
        trf("employee {} has {} settlement headers: say which with --date", employee, found.count));
}

namespace {
// Loads what the run needs and finds the header of a "Particular" run.
void prepare(const SettleOptions& o, DataLibrary& d) {
  // Before the header is looked up: two headers of the same employee and
  // date are reported as such, not as a date to give.
  d.store().requireUniqueKeys();
  d.loadParameters();
  d.loadConceptQueue();
  // A dry run settles copies of the headers in its sandbox.
  if (o.dryRun) d.store().stageHeaders(o.global ? nullptr : &o.employee);
  if (o.global) {
    d.GLO.STRING = "Global";
  } else {
    requireHeader(d, o.employee, o.date);
    d.GLO.STRING = "Particular";
  }
}
}  // namespace

SettleOutcome settle(const SettleOptions& o, Runtime* ui) {
  SettleOutcome out;
  out.dryRun = o.dryRun;
  out.global = o.global;
  CollectingRuntime collect(out, ui, o.global && !o.stopOnError, o.jobs);
  RuntimeScope scope(&collect);
  // Everything the run reads is read under the run lock: another writing
  // command that started first is waited for.
  RunLock lock(o.database, collect);
  ThreadSession session(o.database, o.dryRun ? StoreAccess::Sandbox : StoreAccess::ReadWrite);
  DataLibrary& d = DataLibrary::current();
  Store& store = d.store();
  if (o.prepareStore) o.prepareStore(store);
  // One employee: its header, the parameters and the settlement in one
  // transaction, so all of it is as it stands when the employee is settled.
  std::optional<Transaction> tx;
  if (!o.global) {
    tx.emplace(store);
    if (!tx->started()) {
      out.stopped = true;
      return out;
    }
  }
  prepare(o, d);
  // The run commits it.
  if (tx) tx->handOver();
  // The journal of a run that writes: the command's identity, and with
  // recordExplain each header's derivation kept with its entry.
  std::optional<Derivation> explanation;
  Derivation* recorder = o.derivation;
  if (!o.dryRun && o.recordExplain && !recorder) recorder = &explanation.emplace();
  std::optional<RunJournal> journal;
  if (!o.dryRun) {
    RunJournal::Options options;
    if (o.recordExplain) options.explanation = [recorder] { return derivationJson(*recorder); };
    options.sharedChain = o.sharedJournal;
    journal.emplace(store, RunIdentity::fresh(store, o.command, o.user), std::move(options));
    out.run = journal->identity().id;
  } else if (o.verifying) {
    RunJournal::Options options;
    options.write = false;
    options.ignoreApprovals = true;
    options.configuration = o.configuration;
    journal.emplace(store, RunIdentity::fresh(store, o.command, o.user), std::move(options));
  } else if (!o.derivation) {
    // A dry run passes over and refuses the approved headers as the run
    // would (an explanation shows any header).
    RunJournal::Options options;
    options.write = options.fingerprints = false;
    journal.emplace(store, RunIdentity::fresh(store, o.command, o.user), std::move(options));
  }
  RunJournalScope journalScope(journal ? &*journal : nullptr);
  std::optional<DerivationScope> recording;
  if (recorder) recording.emplace(*recorder);
  try {
    O_DEF();
  } catch (const Error& e) {
    out.failure = e.what();
  }
  if (journal && o.inputs) *o.inputs = journal->lastInputs();
  return out;
}

}  // namespace finiquito::app
