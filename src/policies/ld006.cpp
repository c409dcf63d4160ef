// Policy LD006: the salary owed for the days between the last payroll
// payment and the termination date.
#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {
class DaysOwed : public Procedure {
 public:
  void run() {
    MOD.SAL_BAS = LQE.SalarioBase;
    MOD.SAL_CPT = MOD.SAL_BAS;
    if (!LQE.Fecha_Ult_Pago.isSet()) {
      message("Indique ultimo pago de nomina");
      return;
    }
    const double days = static_cast<double>(LQE.F_Retiro - LQE.Fecha_Ult_Pago);
    if (days <= 0) return;
    // Salary per day = monthly salary / days of a month (hours a month over
    // hours a day); a payroll type without hours gives 0.
    const Amount amount = div0(MOD.SAL_BAS * days, div0(TNM.HorasMes, TNM.HorasDia));
    if (amount <= 0) return;
    const Rate rate = days * TNM.HorasDia * MOD.FACTOR;
    SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, 0, "");
  }
};
}  // namespace

void LD006() { DaysOwed().run(); }

}  // namespace finiquito
