// O_DEF: the settlement run entry.
#include <chrono>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "run/settlement_run.hpp"
#include "services/run_lock.hpp"
#include "services/store.hpp"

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
  DataLibrary& d = DataLibrary::current();
  // Other writers of the same database, in this process or another, wait for
  // this run. The run lock comes before the process-wide mutex: a thread
  // that holds the lock already (a command that read the header under it)
  // must never wait for a thread that waits for the lock.
  RunLock lock(d.store().file().share(), d.path(), runtime());
  std::lock_guard<std::mutex> guard(processRunMutex());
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
  SVC.beginRun();
  openFiles();
  pending_.clear();
  seenChanges_ = D.store().othersChanges();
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
      // Each header is read inside its batch's transaction: it is the header
      // as it stands when the employee is settled.
      while (beginBatch() && LQE.next()) {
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
    throw Error(fmt::format("settlement run: {}{}", e.what(), lost));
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

bool SettlementRun::beginBatch() {
  Store& store = D.store();
  if (store.inTransaction()) return true;
  if (!store.begin()) return false;
  batchStart_ = std::chrono::steady_clock::now();
  // What another program committed since the last batch is what the next
  // employees are settled on: nothing read before it is handed again.
  if (store.othersChanges() != seenChanges_) {
    seenChanges_ = store.othersChanges();
    D.refreshFromStore();
  }
  return true;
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
    throw Error(fmt::format("the settlements of {} employee(s) from {} on could not be committed: {} (they were "
                            "rolled back)",
                            n, first, e.what()));
  }
  const bool any = !pending_.empty();
  pending_.clear();
  if (any) RT.batchCommitted();
}

std::string SettlementRun::commitBatchAfterFailure() noexcept {
  try {
    commitBatch();
    return {};
  } catch (const std::exception& e) {
    return fmt::format("; {}", e.what());
  } catch (...) {
    return "; the settlements not yet committed were rolled back";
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
    lost = fmt::format("; the settlements of the {} employee(s) settled before it since the last commit, from {} "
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
  // Stopped while waiting for another writer: nothing is settled.
  if (!beginBatch()) return;
  const LqeRecord before = LQE.record();
  bool settled = false;
  try {
    store.beginUnit();
    eligibilityChecks();
    if (LOC.NoLiquidar == 0) {
      settlementPass();
      settled = true;
    }
    D.endWalks();
    store.releaseUnit();
  } catch (const Error& e) {
    const std::string lost = abandonEmployee(before);
    throw Error(fmt::format("employee {}: {} (the employee's settlement was rolled back{})",
                            rtrim(before.Empleado), e.what(), lost));
  } catch (const SQLite::Exception& e) {
    const std::string lost = abandonEmployee(before);
    throw Error(fmt::format("employee {}: {} (the employee's settlement was rolled back{})",
                            rtrim(before.Empleado), e.what(), lost));
  } catch (...) {
    abandonEmployee(before);
    throw;
  }
  pending_.emplace_back(rtrim(before.Empleado));
  std::vector<WrittenLine> lines = SVC.takeLines();
  if (settled) RT.headerSettled(LQE.record(), lines);
  RT.headerDone();
}

}  // namespace finiquito
