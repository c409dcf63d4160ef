// Policy LD002: the interest on severance that the severance policy left in
// the settlement header.
#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {
class SeveranceInterest : public Policy {
 public:
  void run() {
    const Amount amount = LQE.ValorInteres;
    if (REC) {
      REC->include(Term::Interest);
      REC->rounded(LQE.ValorInteres, amount);
    }
    if (amount <= 0) {
      if (REC) REC->note(Term::NothingToPay);
      return;
    }
    const Rate rate;
    MOD.SAL_CPT = LQE.CesNeto;
    SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, LQE.PorInteres);
  }
};
}  // namespace

void LD002() {
  SeveranceInterest().run();
}

}  // namespace finiquito
