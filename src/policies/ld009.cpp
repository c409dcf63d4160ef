// Policy LD009: the positive savings balances of the employee (AHE) of each
// concept.
#include "policies/balances.hpp"
#include "policies/policies.hpp"

namespace finiquito {

namespace {
class SavingsBalances : public BalancePolicy {
 public:
  void run() {
    AHE.open(0);
    settle(1);
    AHE.close(0);
  }

 private:
  void sum() override {
    lastSummed.clear();
    AHE.clearLow();
    AHE.Empleado = EMP.Empleado;
    AHE.set(1);
    while (AHE.next()) {
      if (!same(AHE.Empleado, EMP.Empleado)) break;
      // The positive balances of the concept summed.
      if (!same(AHE.Concepto, GLO.W_CONCEPTO) || !(AHE.Saldo > 0)) continue;
      amount = amount + AHE.Saldo;
      lastSummed = AHE.Numero;
      if (REC)
        REC->step(Term::Savings,
                  {rec::text(Term::SavingsNumber, AHE.Numero), rec::money(Term::Value, AHE.Saldo)},
                  rec::whole(Term::RunningTotal, amount));
    }
    AHE.endWalk();
  }

  // The identifier of the last row summed for the concept.
  std::string note() const override { return lastSummed; }

  std::string lastSummed;
};
}  // namespace

void LD009() {
  SavingsBalances().run();
}

}  // namespace finiquito
