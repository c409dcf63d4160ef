// O_DEF: the settlement run entry.
#include <mutex>

#include <fmt/format.h>

#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "run/run_lock.hpp"
#include "run/settlement_run.hpp"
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
  // Other processes settling the same database wait for this run to end.
  RunLock crossProcess(D.path());
  SVC.beginRun();
  openFiles();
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
      }
      LQE.endWalk();
    }
  } catch (const SQLite::Exception& e) {
    // A failure of the store outside an employee's settlement (counting or
    // walking the headers): the run stops with an Error like any other.
    GLO.TREG = 0;
    closeFiles();
    throw Error(fmt::format("settlement run: {}", e.what()));
  } catch (...) {
    GLO.TREG = 0;
    closeFiles();
    throw;
  }
  GLO.TREG = 0;
  closeFiles();
}

// One header: eligibility, then the settlement pass, in one transaction, so a
// failure or a kill leaves the earlier settlement of the employee intact.
void SettlementRun::settleHeader() {
  LOC.NoLiquidar = 0;
  Store& store = D.store();
  const LqeRecord before = LQE.record();
  store.begin();
  try {
    eligibilityChecks();
    bool settled = false;
    if (LOC.NoLiquidar == 0) {
      settlementPass();
      settled = true;
    }
    D.endWalks();
    store.commit();
    std::vector<WrittenLine> lines = SVC.takeLines();
    if (settled) RT.headerSettled(LQE.record(), lines);
  } catch (const Error& e) {
    D.endWalks();
    store.rollback();
    SVC.discardLines();
    std::string who(rtrim(before.Empleado));
    LQE.record() = before;
    throw Error(fmt::format("employee {}: {} (the employee's settlement was rolled back)", who, e.what()));
  } catch (const SQLite::Exception& e) {
    D.endWalks();
    store.rollback();
    SVC.discardLines();
    std::string who(rtrim(before.Empleado));
    LQE.record() = before;
    throw Error(fmt::format("employee {}: {} (the employee's settlement was rolled back)", who, e.what()));
  } catch (...) {
    D.endWalks();
    store.rollback();
    SVC.discardLines();
    LQE.record() = before;
    throw;
  }
  RT.headerDone();
}

}  // namespace finiquito
