// Policy LD015: the employee's standing deductions (EBE) of the concept that
// are active and have started by the termination date, each a percentage of
// a settlement base, a fixed value or a percentage of the header salary, and
// limited to what the deduction still has pending when it carries a total.
#include "finiquito/decimal.hpp"
#include "finiquito/settlement.hpp"
#include "policies/policies.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {
class PolicyLD015 : public Procedure {
 public:
  void run() {
    EBE.open(0);
    TBD.AGRUP_CPT_BA = VARCPTDEF(TAB_C.Concepto, "Ag", "Ag", "Ldf:Agrup_Cpt_BA", 1);
    EBE.clearLow();
    EBE.Empleado = EMP.Empleado;
    EBE.set(1);
    while (EBE.next()) {
      if (!same(EBE.Empleado, EMP.Empleado)) break;
      if (!same(EBE.Concepto, TAB_C.Concepto) || !same(EBE.Estado, "A") || EBE.Fecha > LQE.F_Retiro) continue;
      amount = 0.0;
      if (same(EBE.Tipo, "D")) {
        BASELQD(TAB_C.Concepto, TBD.AGRUP_CPT_BA);
        amount = MOD.BASE_B * EBE.Valor / 100;
      } else if (same(EBE.Tipo, "V")) {
        amount = EBE.Valor;
      } else {
        amount = LQE.SalarioBase * EBE.Valor / 100;
      }
      GLO.TBW = EBE.Numero;
      // A percentage of the settlement base is not limited by the total.
      if (EBE.Total > 0 && !same(EBE.Tipo, "D")) {
        pending = EBE.Total - EBE.Pagado;
        if (pending < amount) amount = pending;
      }
      if (amount > 0) SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, 0, 0, GLO.TBW.view());
    }
    EBE.endWalk();
    EBE.close(0);
  }

 private:
  struct {
    FixedText<4> AGRUP_CPT_BA;  // group whose settled values form the base of type "D"
  } TBD;

  Amount amount;
  double pending = 0;
};
}  // namespace

void LD015() { PolicyLD015().run(); }

}  // namespace finiquito
