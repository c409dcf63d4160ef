// The run object of one call of O_DEF: its state, and the operations that
// settle one header (eligibility checks, settlement pass, concept dispatch).
#pragma once

#include <cstdint>
#include <string>

#include "run/procedure.hpp"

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
  void openFiles();
  void closeFiles();
  void salaryHistory();
};

}  // namespace finiquito
