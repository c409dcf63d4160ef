// Policy LD008: the unpaid part of the employee's loans and advances (MSP),
// for each concept that their class feeds.
#include "policies/balances.hpp"
#include "policies/policies.hpp"

namespace finiquito {

namespace {
class PolicyLD008 : public BalancePolicy {
 public:
  void run() {
    CMP.open(0);
    MSP.open(0);
    settle(0);
    CMP.close(0);
    MSP.close(0);
  }

 private:
  void sum() override {
    CMP.clear();
    MSP.clearLow();
    MSP.Empleado = EMP.Empleado;
    MSP.set(1);
    while (MSP.next()) {
      if (!same(MSP.Empleado, EMP.Empleado)) break;
      if (!MSP.Fecha.isSet()) continue;
      // Consecutive rows of one class read the class once.
      if (!same(CMP.Codigo, MSP.Clase)) {
        CMP.clear();
        CMP.Codigo = MSP.Clase;
        if (!CMP.get()) continue;
      }
      notForThisConcept = 1;
      if (same(CMP.Concepto1, GLO.W_CONCEPTO) || same(CMP.Concepto2, GLO.W_CONCEPTO) ||
          same(CMP.Concepto3, GLO.W_CONCEPTO))
        notForThisConcept = 0;
      if (notForThisConcept != 0) continue;
      if (!(MSP.Valor > MSP.Pagado)) continue;
      GLO.TBW = MSP.Numero;
      amount = amount + (MSP.Valor - MSP.Pagado);
    }
    MSP.endWalk();
  }

  // The identifier of the last row summed.
  std::string note() const override { return GLO.TBW.str(); }

  int32_t notForThisConcept = 0;
};
}  // namespace

void LD008() { PolicyLD008().run(); }

}  // namespace finiquito
