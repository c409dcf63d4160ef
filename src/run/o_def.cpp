// O_DEF: the settlement run entry.
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "run/run_lock.hpp"
#include "run/settlement_run.hpp"
#include "services/store.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

namespace {
// The module globals are shared by the whole process: runs on different
// threads wait for each other.
std::mutex& processRunMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void O_DEF() {
  std::lock_guard<std::mutex> lock(processRunMutex());
  SettlementRun().run();
}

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
  const bool global = same(LOC.TipoLiq, "Global");
  requireParameters();
  // Other processes settling the same database wait for this run to end.
  RunLock crossProcess(D.path());
  SVC.beginRun();
  openFiles();
  pending_.clear();
  try {
    if (!global) {
      settleHeader();
    } else {
      long headers = 0;
      {
        SQLite::Statement count(D.store().db(), "SELECT count(*) FROM LQE");
        if (count.executeStep()) headers = static_cast<long>(count.getColumn(0).getInt64());
      }
      RT.runStarted(headers);
      LQE.setStart();
      while (LQE.next()) {
        if (compareText(LQE.Estado, "1") > 0) {
          RT.headerDone();
          continue;
        }
        settleHeader();
        if (RT.stopRequested()) break;
        if (pending_.size() >= kBatchEmployees || std::chrono::steady_clock::now() - batchStart_ >= kBatchTime)
          commitBatch();
      }
      LQE.endWalk();
    }
    commitBatch();
  } catch (const SQLite::Exception& e) {
    // A failure of the store outside an employee's settlement (counting or
    // walking the headers): the run stops with an Error like any other.
    const std::string lost = commitBatchAfterFailure();
    GLO.TREG = 0;
    closeFiles();
    throw Error(trf("settlement run: {}{}", e.what(), lost));
  } catch (const Error& e) {
    const std::string lost = commitBatchAfterFailure();
    GLO.TREG = 0;
    closeFiles();
    if (lost.empty()) throw;
    throw Error(e.what() + lost);
  } catch (...) {
    commitBatchAfterFailure();
    GLO.TREG = 0;
    closeFiles();
    throw;
  }
  GLO.TREG = 0;
  closeFiles();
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
      SQLite::Statement q(D.store().db(), fmt::format("SELECT EXISTS (SELECT 1 FROM \"{}\")", p.table));
      found = q.executeStep() && q.getColumn(0).getInt() != 0;
    } catch (const SQLite::Exception& e) {
      throw Error(trf("table {}: {}", p.table, e.what()));
    }
    if (!found) missing.push_back(trf("table {} ({}) has no row", p.table, tr(p.holds)));
  }
  if (!missing.empty())
    throw Error(trnf("{}: it must hold one row; nothing was settled", "{}: each must hold one row; nothing was settled",
                     static_cast<long>(missing.size()), fmt::join(missing, ", ")));
}

void SettlementRun::commitBatch() {
  Store& store = D.store();
  if (!store.inTransaction()) return;
  try {
    store.commit();
  } catch (const SQLite::Exception& e) {
    store.rollback();
    const size_t n = pending_.size();
    const std::string first = n ? pending_.front() : std::string();
    pending_.clear();
    throw Error(trf("the settlements of {} employee(s) from {} on could not be committed: {} (they were "
                            "rolled back)",
                            n, first, e.what()));
  }
  pending_.clear();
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

std::string SettlementRun::abandonEmployee(const LqeRecord& before) noexcept {
  Store& store = D.store();
  std::string lost;
  try {
    D.endWalks();
  } catch (...) {
  }
  if (store.inTransaction() && !store.rollbackUnit() && !pending_.empty())
    lost = trf("; the settlements of the {} employee(s) settled before it since the last commit, from {} "
                       "on, were rolled back as well",
                       pending_.size(), pending_.front());
  if (!store.inTransaction()) pending_.clear();
  SVC.discardLines();
  LQE.record() = before;
  return lost;
}

// One header: eligibility, then the settlement pass, as one unit of the
// batch's transaction, so a failure or a kill leaves the earlier settlement
// of the employee intact.
void SettlementRun::settleHeader() {
  LOC.NoLiquidar = 0;
  Store& store = D.store();
  const LqeRecord before = LQE.record();
  bool settled = false;
  kept_.clear();
  // Messages shown from here name the employee.
  struct Settling {
    explicit Settling(const std::string& code) { settlingEmployee.assign(rtrim(code)); }
    ~Settling() { settlingEmployee.clear(); }
  } settling(before.Empleado);
  if (REC) REC->beginHeader(before);
  try {
    if (!store.inTransaction()) {
      store.begin();
      batchStart_ = std::chrono::steady_clock::now();
    }
    store.beginUnit();
    // A sandbox works on its own copy of the employee's lines of the date.
    if (store.sandboxed()) store.stageLines(std::string(rtrim(before.Empleado)), before.F_Retiro);
    eligibilityChecks();
    if (LOC.NoLiquidar == 0) {
      settlementPass();
      settled = true;
    }
    D.endWalks();
    store.releaseUnit();
  } catch (const Error& e) {
    const std::string lost = abandonEmployee(before);
    throw Error(trf("employee {}: {} (the employee's settlement was rolled back{})",
                            rtrim(before.Empleado), e.what(), lost));
  } catch (const SQLite::Exception& e) {
    const std::string lost = abandonEmployee(before);
    throw Error(trf("employee {}: {} (the employee's settlement was rolled back{})",
                            rtrim(before.Empleado), e.what(), lost));
  } catch (...) {
    abandonEmployee(before);
    throw;
  }
  pending_.emplace_back(rtrim(before.Empleado));
  std::vector<WrittenLine> lines = SVC.takeLines();
  if (settled) {
    if (!kept_.empty()) RT.linesKept(LQE.record(), kept_);
    RT.headerSettled(LQE.record(), lines);
  } else {
    RT.headerRefused(before);
  }
  RT.headerDone();
}

}  // namespace finiquito
