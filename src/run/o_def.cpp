// O_DEF: the settlement run entry.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "i18n/translate.hpp"
#include "run/header_workers.hpp"
#include "run/settlement_run.hpp"
#include "store/run_lock.hpp"
#include "store/store.hpp"

namespace finiquito {

void O_DEF() {
  DataLibrary& d = DataLibrary::current();
  // Other writers of the same database, in this process or another, wait for
  // this run. Runs on different threads of one process share nothing but
  // the database: each works on its thread's data library.
  const DatabaseFile* file = d.store().file();
  RunLock lock = file ? RunLock(file->share(), d.path(), runtime()) : RunLock(d.path(), runtime());
  SettlementRun().run();
}

namespace {
// Messages shown while a header is settled name its employee.
struct Settling {
  explicit Settling(const std::string& code) { Procedure::settlingEmployee.assign(rtrim(code)); }
  ~Settling() { Procedure::settlingEmployee.clear(); }
};
}  // namespace

SettlementRun::SettlementRun() = default;
SettlementRun::~SettlementRun() = default;

void SettlementRun::openFiles() {
  APE.open(0);
  APT.open(0);
  CES.open(0);
  CTB.open(0);
  TIM.open(0);
  VAC.open(0);
}

void SettlementRun::closeFiles() {
  APE.close(0);
  APT.close(0);
  CES.close(0);
  CTB.close(0);
  TIM.close(0);
  VAC.close(0);
}

void SettlementRun::run() {
  LOC.TipoLiq = left(GLO.STRING, 12);
  if (!same(LOC.TipoLiq, "Particular") && !same(LOC.TipoLiq, "Global")) {
    message("Tipo de Liquidacion no Definido ");
    return;
  }
  global_ = same(LOC.TipoLiq, "Global");
  requireParameters();
  // Rows that share a key (a database filled by another program) would be
  // settled or counted twice: the run refuses them before anything is read.
  D.store().requireUniqueKeys();
  // Every run that writes is journaled: with the command's identity, or as
  // a run of its own.
  std::optional<RunJournal> own;
  journal_ = currentRunJournal();
  if (!journal_) {
    RunJournal::Options options;
    options.write = options.fingerprints = !D.store().sandboxed();
    // Explanations, what-ifs and provisions work out any header.
    options.ignoreApprovals = D.store().sandboxed();
    journal_ = &own.emplace(D.store(), RunIdentity::fresh(D.store(), "O_DEF"), std::move(options));
  }
  journal_->start();
  if (!global_) refuseApproved(LQE.record());
  SVC.beginRun();
  openFiles();
  struct StopWorkers {
    SettlementRun& run;
    ~StopWorkers() {
      run.stopWorkers();
      run.endCheckpoints();
    }
  } stopping{*this};
  pending_.clear();
  seenChanges_ = D.store().othersChanges();
  batch_ = RT.batchPolicy();
  if (batch_.employees == 0) batch_.employees = 1;
  ordinal_ = 0;
  total_ = 0;
  stopAt_ = {};
  try {
    if (!global_) {
      settleHeader();
    } else {
      total_ = static_cast<long>(D.store().count(LqeRecord::table().name));
      RT.runStarted(total_);
      startWorkers(0);
      // A long run's log is copied beside it, on a thread of the store's,
      // instead of in its commits.
      if (!checkpointing_ && !D.store().sandboxed()) {
        D.store().checkpointsByCaller(true);
        checkpointing_ = true;
      }
      LQE.setStart();
      // Each header is read inside its batch's transaction: it is the header
      // as it stands when the employee is settled.
      while (beginBatch() && nextHeader()) {
        if (compareText(LQE.Estado, "1") > 0) {
          RT.headerDone();
          continue;
        }
        // An approved settlement is never rewritten.
        if (const ApprovalRow* a = journal_->approvalOf(LQE.Empleado, LQE.F_Retiro)) {
          message(
              trf("employee {} terminated {}: approved by {} on {}; not settled again (reopen "
                  "it to settle it again)",
                  a->employee, a->date.iso(), a->by, a->time));
          RT.headerDone();
          continue;
        }
        settleHeader();
        if (RT.stopRequested()) break;
        if (batchIsDue()) commitBatch();
      }
      LQE.endWalk();
    }
    commitBatch();
  } catch (...) {
    // A failure outside an employee's settlement (counting or walking the
    // headers, what the runtime is told of a settled employee): the
    // employees settled so far are complete.
    stopWorkers();
    const std::string lost = commitBatchAfterFailure();
    GLO.TREG = 0;
    closeFiles();
    throw Error(runFailure(lost) + stopPoint());
  }
  GLO.TREG = 0;
  closeFiles();
}

bool SettlementRun::batchIsDue() const {
  if (pending_.size() >= batch_.employees) return true;
  return batch_.time.count() > 0 && std::chrono::steady_clock::now() - batchStart_ >= batch_.time;
}

namespace {
// The text of the failure being handled, for the error that stops the run:
// a failure of the store is told in its own words, running out of memory as
// such. Anything else goes up as it is.
std::string failureText(bool storeNamesTheRun, const std::string& lost) {
  try {
    throw;
  } catch (const Error& e) {
    return e.what() + lost;
  } catch (const StoreError& e) {
    if (storeNamesTheRun) return trf("settlement run: {}{}", e.what(), lost);
    return (e.outOfMemory() ? std::string(tr("out of memory")) : std::string(e.what())) + lost;
  } catch (const std::bad_alloc&) {
    return tr("out of memory") + lost;
  }
}
}  // namespace

std::string SettlementRun::runFailure(const std::string& lost) {
  return failureText(true, lost);
}

bool SettlementRun::beginBatch() {
  Store& store = D.store();
  if (store.inTransaction()) {
    // One begun by the caller (a "Particular" settlement reads its header in
    // it): the run commits it as its batch.
    if (!batchTransaction_) batchTransaction_.emplace(store, Transaction::adoptOpen);
    return true;
  }
  batchTransaction_.reset();
  batchTransaction_.emplace(store);
  if (!batchTransaction_->started()) {
    batchTransaction_.reset();
    return false;
  }
  batchStart_ = std::chrono::steady_clock::now();
  // What another program committed since the last batch is what the next
  // employees are settled on: nothing read before it is handed again.
  const bool changed = store.othersChanges() != seenChanges_;
  if (changed) {
    seenChanges_ = store.othersChanges();
    D.refreshFromStore();
    // What the other threads settled was read before: they start again on
    // what is stored now.
    if (workers_) startWorkers(LQE.rowid());
  }
  journal_->batchBegun(changed);
  return true;
}

void SettlementRun::stopWorkers() noexcept {
  workers_.reset();
}

void SettlementRun::endCheckpoints() noexcept {
  if (!checkpointing_) return;
  checkpointing_ = false;
  try {
    D.store().checkpointsByCaller(false);
  } catch (...) {
  }
}

void SettlementRun::startWorkers(int64_t after) {
  stopWorkers();
  Store& store = D.store();
  if (!global_ || batch_.jobs <= 1 || total_ < 2 || REC || store.sandboxed() ||
      !store.settlesElsewhere())
    return;
  const unsigned jobs = static_cast<unsigned>(std::min<long>(batch_.jobs, total_));
  // Enough settled ahead to keep every thread busy while this one writes
  // and commits a batch, few enough to keep the memory small.
  const size_t ahead =
      std::min<size_t>(std::max<size_t>(size_t{32} * jobs, 2 * batch_.employees), 1024);
  workers_ = std::make_unique<HeaderWorkers>(D.path(), jobs, D, *this, after, ahead);
  store.checkpointsByCaller(true);
  checkpointing_ = true;
}

bool SettlementRun::nextHeader() {
  for (;;) {
    try {
      if (!LQE.next()) return false;
      ++ordinal_;
      return true;
    } catch (const DataError& e) {
      // A header that cannot be read is that employee's fault alone: the
      // walk keeps its place and goes on with the next header when asked.
      ++ordinal_;
      EmployeeError error{headerEmployee(e.row()), DayNumber{}, e.table(), e.row(), e.what()};
      if (!RT.employeeFailed(error)) {
        stopAt_ = {ordinal_, error.employee};
        throw Error(error.employee.empty() ? std::string(e.what())
                                           : trf("employee {}: {}", error.employee, e.what()));
      }
      RT.headerDone();
    }
  }
}

std::string SettlementRun::headerEmployee(int64_t row) noexcept {
  try {
    RowQuery byRow;
    byRow.table = LqeRecord::table().name;
    byRow.columns = {"Empleado"};
    byRow.where = {{kRowid, RowQuery::Compare::Equal}};
    auto q = D.store().query(byRow);
    q->bind(0, row);
    if (!q->step() || !q->value(0).isText()) return {};
    const std::string code(rtrim(q->value(0).text));
    if (code.size() > 20 || code.find('\0') != std::string::npos) return {};
    return code;
  } catch (...) {
    return {};
  }
}

std::string SettlementRun::stopPoint() const {
  if (!global_) return {};
  StopAt at = stopAt_;
  if (at.ordinal == 0) at.ordinal = ordinal_ + 1;  // between two headers
  if (at.ordinal > total_) return {};
  if (at.employee.empty())
    return trf("; the run stopped: nothing was settled from header {} of {} on", at.ordinal,
               total_);
  return trf("; the run stopped: nothing was settled from employee {} (header {} of {}) on",
             at.employee, at.ordinal, total_);
}

void SettlementRun::requireParameters() {
  static constexpr struct {
    const char* table;
    const char* holds;
  } kParameters[] = {{"VSY", N_("the system values")},
                     {"VLD", N_("the settlement options")},
                     {"PCE", N_("the period parameters")}};
  std::vector<std::string> missing;
  for (const auto& p : kParameters) {
    bool found = false;
    try {
      found = D.store().hasRows(p.table);
    } catch (const StoreError& e) {
      throw Error(trf("table {}: {}", p.table, e.what()));
    }
    if (!found) missing.push_back(trf("table {} ({}) has no row", p.table, tr(p.holds)));
  }
  if (!missing.empty())
    throw Error(trnf("{}: it must hold one row; nothing was settled",
                     "{}: each must hold one row; nothing was settled",
                     static_cast<long>(missing.size()), fmt::join(missing, ", ")));
}

void SettlementRun::commitBatch() {
  Store& store = D.store();
  if (!store.inTransaction() || !batchTransaction_) {
    batchTransaction_.reset();
    return;
  }
  try {
    // The journal's entries of the batch go in with it: entries the store
    // does not take roll the batch back as a commit that fails does.
    try {
      journal_->beforeCommit();
    } catch (const StoreError&) {
      throw;
    } catch (const std::exception& e) {
      throw StoreError(e.what(), e.what());
    }
    // A commit that fails rolls the batch back.
    batchTransaction_->commit();
    batchTransaction_.reset();
    if (workers_) {
      workers_->committedUpTo(LQE.rowid());
      // The other threads' snapshots hold back SQLite's own checkpoints:
      // the log is emptied while they wait, so that it stays as short as on
      // one thread (and with it what a power loss can cost).
      if (store.logOverdue()) workers_->whilePaused([&] { store.checkpointLog(); });
    } else if (checkpointing_ && store.logOverdue()) {
      store.checkpointLog();
    }
  } catch (const StoreError& e) {
    batchTransaction_.reset();
    const size_t n = pending_.size();
    const std::string first = n ? pending_.front() : std::string();
    pending_.clear();
    if (n) stopAt_ = batchFirst_;
    throw Error(
        trf("the settlements of {} employee(s) from {} on could not be committed: {} (they were "
            "rolled back)",
            n, first, e.fault()));
  }
  pending_.clear();
  RT.committed();
}

std::string SettlementRun::commitBatchAfterFailure() noexcept {
  try {
    commitBatch();
    return {};
  } catch (const std::exception& e) {
    return fmt::format("; {}", e.what());
  } catch (...) {
    return std::string("; ") + tr("the settlements not yet committed were rolled back");
  }
}

std::string SettlementRun::abandonEmployee(const LqeRecord& before,
                                           std::optional<Unit>& unit) noexcept {
  Store& store = D.store();
  std::string lost;
  try {
    D.endWalks();
  } catch (...) {
  }
  journal_->headerUndone();
  bool kept = true;
  if (store.inTransaction()) {
    try {
      kept = unit && unit->open() ? unit->rollback() : store.rollbackUnit();
    } catch (...) {
      kept = false;
    }
  }
  if (!kept && !pending_.empty()) {
    lost = trf(
        "; the settlements of the {} employee(s) settled before it since the last commit, from {} "
        "on, were rolled back as well",
        pending_.size(), pending_.front());
    stopAt_ = batchFirst_;
  }
  if (!store.inTransaction()) pending_.clear();
  SVC.discardLines();
  LQE.record() = before;
  return lost;
}

namespace {
using FieldValue = std::variant<std::string, double, int32_t, DayNumber>;

template <class R>
std::vector<FieldValue> fieldsOf(R r) {
  std::vector<FieldValue> v;
  r.forEachField([&](int, const auto& f) { v.emplace_back(f); });
  return v;
}

std::string shown(const FieldValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>)
          return "'" + x + "'";
        else if constexpr (std::is_same_v<T, DayNumber>)
          return x.isSet() ? x.iso() : std::string(tr("(no date)"));
        else
          return fmt::format("{}", x);
      },
      v);
}

// True when every field of `a` is that of `b` (texts byte for byte).
template <class R>
bool sameFields(const R& a, const R& b) {
  std::array<const void*, 64> fieldsOfB{};
  size_t n = 0;
  const_cast<R&>(b).forEachField([&](int, const auto& f) {
    if (n < fieldsOfB.size()) fieldsOfB[n] = &f;
    ++n;
  });
  if (n > fieldsOfB.size()) return fieldsOf(a) == fieldsOf(b);
  bool same = true;
  size_t i = 0;
  const_cast<R&>(a).forEachField([&](int, const auto& f) {
    using T = std::decay_t<decltype(f)>;
    same = same && *static_cast<const T*>(fieldsOfB[i]) == f;
    ++i;
  });
  return same;
}

// Error naming the first column in which the stored row differs from the
// row written.
template <class R>
void requireSame(const R& stored, const R& written, int64_t rowid) {
  const std::vector<FieldValue> a = fieldsOf(stored), b = fieldsOf(written);
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i]))
      throw Error(trf(
          "table {}, row {}: column {} holds {} where the settlement wrote {} (a trigger or the "
          "table's definition in this database changed it)",
          R::table().name, rowid, R::table().columns[i].name, shown(a[i]), shown(b[i])));
}
}  // namespace

void SettlementRun::checkStored() {
  LqeRecord header;
  if (!LQE.stored(LQE.rowid(), header))
    throw Error(
        trf("table LQE: the header rewritten (row {}) is no longer stored (a trigger in this "
            "database removed it)",
            LQE.rowid()));
  requireSame(header, LQE.record(), LQE.rowid());
  const std::vector<WrittenLine>& lines = SVC.writtenLines();
  const std::vector<int64_t>& rows = SVC.writtenRows();
  for (size_t i = 0; i < lines.size() && i < rows.size(); ++i) {
    LqdRecord line;
    if (!LQD.stored(rows[i], line))
      throw Error(
          trf("table LQD: the line of concept {} written as row {} is no longer stored (a trigger "
              "in this database removed it)",
              lines[i].conceptCode, rows[i]));
    LqdRecord written;
    written.Empleado = lines[i].employee;
    written.Fecha = lines[i].date;
    written.Concepto = lines[i].conceptCode;
    written.Base = lines[i].base;
    written.Valor1 = lines[i].amount;
    written.Tasa = lines[i].rate;
    written.Cantidad = lines[i].quantity;
    written.Nota = lines[i].note;
    requireSame(line, written, rows[i]);
  }
}

// One header: eligibility, then the settlement pass, as one unit of the
// batch's transaction, so a failure or a kill leaves the earlier settlement
// of the employee intact. An employee whose data is bad is rolled back alone
// and, when the runtime says so, the run goes on with the next header; any
// other failure stops the run.
void SettlementRun::settleHeader() {
  LOC.NoLiquidar = 0;
  Store& store = D.store();
  // Stopped while waiting for another writer: nothing is settled.
  if (!beginBatch()) return;
  const LqeRecord before = LQE.record();
  const std::string employee(rtrim(before.Empleado));
  if (workers_ && store.checksWrites()) stopWorkers();  // what is stored is read back here
  if (workers_) {
    std::optional<SettledHeader> elsewhere = workers_->take(LQE.rowid());
    const bool use = elsewhere && usable(*elsewhere, before);
    recent_.emplace_back(LQE.rowid(), employee);
    if (recent_.size() > 4096) {
      forgottenUpTo_ = recent_.front().first;
      recent_.pop_front();
    }
    if (use) {
      writeSettled(*elsewhere);
      return;
    }
  }
  bool settled = false;
  kept_.clear();
  erased_.clear();
  removed_.clear();
  journal_->headerBegins(before);
  // Messages shown from here name the employee.
  Settling settling(before.Empleado);
  if (REC) REC->beginHeader(before);
  // A store a network away reads the employee's rows at once.
  store.readAhead({employee});
  std::optional<Unit> unit;
  try {
    unit.emplace(store);
    // A sandbox works on its own copy of the employee's lines of the date.
    if (store.sandboxed()) store.stageLines(std::string(rtrim(before.Empleado)), before.F_Retiro);
    eligibilityChecks();
    if (LOC.NoLiquidar == 0) {
      settlementPass();
      settled = true;
      if (store.checksWrites()) checkStored();
      // The journal's entry is part of the employee's unit.
      journal_->headerSettled(before, LQE.record(), removed_, kept_, SVC.writtenLines());
    }
    D.endWalks();
    unit->release();
  } catch (const DataError& e) {
    const std::string lost = abandonEmployee(before, unit);
    const bool goOn =
        RT.employeeFailed(EmployeeError{employee, before.F_Retiro, e.table(), e.row(), e.what()});
    if (goOn && global_ && lost.empty()) {
      RT.headerDone();
      return;
    }
    stopAtEmployee(employee, e.what(), lost);
  } catch (...) {
    // Anything else stops the run; the text is made once the employee's
    // work is freed (what an error for running out of memory needs).
    const std::string lost = abandonEmployee(before, unit);
    stopAtEmployee(employee, failureText(false, ""), lost);
  }
  headerFinished(employee, before, settled);
}

void SettlementRun::headerFinished(const std::string& employee, const LqeRecord& before,
                                   bool settled) {
  if (pending_.empty()) batchFirst_ = {ordinal_, employee};
  pending_.push_back(employee);
  std::vector<WrittenLine> lines = SVC.takeLines();
  if (settled) {
    if (!kept_.empty()) RT.linesKept(LQE.record(), kept_);
    RT.headerSettled(LQE.record(), lines);
  } else {
    RT.headerRefused(before);
  }
  RT.headerDone();
}

bool SettlementRun::usable(const SettledHeader& h, const LqeRecord& before) const {
  using Outcome = SettledHeader::Outcome;
  if (h.outcome == Outcome::Writer || h.outcome == Outcome::Skipped) return false;
  // Read as this connection reads it now.
  if (!sameFields(h.before, before)) return false;
  // A fault named by a row of the headers or lines of the sandbox.
  if (h.outcome == Outcome::Failed &&
      (h.error.table == LqdRecord::table().name || h.error.table == LqeRecord::table().name))
    return false;
  // The employee's lines written here since the sandbox began were not
  // there (a second header of the same employee).
  if (forgottenUpTo_ > h.committedAt) return false;
  const std::string employee(rtrim(before.Empleado));
  // Newest first, back to what the snapshot saw.
  for (auto it = recent_.rbegin(); it != recent_.rend() && it->first > h.committedAt; ++it)
    if (it->second == employee) return false;
  return true;
}

void SettlementRun::writeSettled(SettledHeader& h) {
  Store& store = D.store();
  const LqeRecord before = LQE.record();
  const std::string employee(rtrim(before.Empleado));
  journal_->headerBegins(before);
  // What the settlement read is what the journal fingerprints.
  for (const SettledHeader::Input& in : h.inputs)
    journal_->rowRead(*in.table, in.rowid, employee, in.hash);
  Settling settling(before.Empleado);
  for (const Message& m : h.messages) RT.message(m);
  if (h.outcome == SettledHeader::Outcome::Failed) {
    // Nothing was written for it.
    journal_->headerUndone();
    if (RT.employeeFailed(h.error) && global_) {
      RT.headerDone();
      return;
    }
    stopAtEmployee(employee, h.error.text, "");
  }
  const bool settled = h.outcome == SettledHeader::Outcome::Settled;
  kept_.clear();
  std::optional<Unit> unit;
  try {
    unit.emplace(store);
    if (settled) {
      for (int64_t row : h.erased) LQD.eraseRow(row);
      SVC.replayLines(std::move(h.lines));
      LQE.record() = h.after;
      LQE.rewrite();
      kept_ = std::move(h.kept);
      // The journal's entry is part of the employee's unit.
      journal_->headerSettled(before, LQE.record(), h.removed, kept_, SVC.writtenLines());
    }
    unit->release();
  } catch (const DataError& e) {
    const std::string lost = abandonEmployee(before, unit);
    const bool goOn =
        RT.employeeFailed(EmployeeError{employee, before.F_Retiro, e.table(), e.row(), e.what()});
    if (goOn && global_ && lost.empty()) {
      RT.headerDone();
      return;
    }
    stopAtEmployee(employee, e.what(), lost);
  } catch (...) {
    const std::string lost = abandonEmployee(before, unit);
    stopAtEmployee(employee, failureText(false, ""), lost);
  }
  headerFinished(employee, before, settled);
}

void SettlementRun::beginElsewhere(const RunLocals& loc) {
  LOC = loc;
  global_ = true;
  elsewhere_ = true;
  SVC.beginRun();
  openFiles();
}

namespace {
// The rows of the employee's files that a settlement on another thread
// reads, for the journal of the run's thread.
class InputsRead : public RowObserver {
 public:
  InputsRead(std::string employee, std::vector<SettledHeader::Input>& inputs)
      : employee_(std::move(employee)), inputs_(inputs) {
    setThreadRowObserver(this);
  }
  ~InputsRead() override { setThreadRowObserver(nullptr); }
  InputsRead(const InputsRead&) = delete;
  InputsRead& operator=(const InputsRead&) = delete;
  void rowRead(const TableInfo& t, int64_t rowid, std::string_view lead, uint64_t hash) override {
    if (lead == employee_) inputs_.push_back({&t, rowid, hash});
  }
  bool observes(std::string_view lead) const override { return lead == employee_; }

 private:
  std::string employee_;
  std::vector<SettledHeader::Input>& inputs_;
};
}  // namespace

void SettlementRun::settleElsewhere(int64_t rowid, SettledHeader& out) noexcept {
  using Outcome = SettledHeader::Outcome;
  out.outcome = Outcome::Writer;
  try {
    Store& store = D.store();
    if (!store.inTransaction()) return;
    // Undone when the employee is done (a sandbox's unit is never kept).
    Unit unit(store);
    store.stageEmployee(rowid);
    if (!LQE.loadRow(rowid)) {
      unit.release();
      return;
    }
    out.before = LQE.record();
    if (compareText(LQE.Estado, "1") > 0) {
      out.outcome = Outcome::Skipped;
      unit.release();
      return;
    }
    LOC.NoLiquidar = 0;
    kept_.clear();
    erased_.clear();
    removed_.clear();
    SVC.discardLines();
    Settling settling(out.before.Empleado);
    InputsRead reading(std::string(rtrim(out.before.Empleado)), out.inputs);
    try {
      eligibilityChecks();
      if (LOC.NoLiquidar == 0) {
        settlementPass();
        out.after = LQE.record();
        out.lines = SVC.takeLines();
        out.kept = std::move(kept_);
        out.erased = std::move(erased_);
        out.removed = std::move(removed_);
        out.outcome = Outcome::Settled;
      } else {
        out.outcome = Outcome::Refused;
      }
      D.endWalks();
    } catch (const DataError& e) {
      out.outcome = Outcome::Failed;
      out.error = EmployeeError{std::string(rtrim(out.before.Empleado)), out.before.F_Retiro,
                                e.table(), e.row(), e.what()};
    }
    unit.release();
  } catch (...) {
    out.outcome = Outcome::Writer;
  }
  try {
    D.endWalks();
  } catch (...) {
  }
  SVC.discardLines();
  kept_.clear();
  erased_.clear();
}

void SettlementRun::refuseApproved(const LqeRecord& header) {
  if (const ApprovalRow* a = journal_->approvalOf(header.Empleado, header.F_Retiro))
    throw Error(trf(
        "employee {} terminated {}: the settlement was approved by {} on {} (journal entry {}); an "
        "approved settlement is not settled again: reopen it first (finiquito reopen)",
        a->employee, a->date.iso(), a->by, a->time, a->sequence));
}

void SettlementRun::stopAtEmployee(const std::string& employee, const std::string& what,
                                   const std::string& lost) {
  if (stopAt_.ordinal == 0) stopAt_ = {ordinal_, employee};
  throw Error(
      trf("employee {}: {} (the employee's settlement was rolled back{})", employee, what, lost));
}

}  // namespace finiquito
