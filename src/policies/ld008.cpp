// Policy LD008: the unpaid part of the employee's loans and advances (MSP),
// for each concept that their class feeds.
#include "policies/balances.hpp"
#include "policies/policies.hpp"

namespace finiquito {

namespace {
class LoanBalances : public BalancePolicy {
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
      if (!MSP.Fecha.isSet()) {
        if (REC) passedOver(Term::NoLoanDate);
        continue;
      }
      // Consecutive rows of one class read the class once.
      if (!same(CMP.Codigo, MSP.Clase)) {
        CMP.clear();
        CMP.Codigo = MSP.Clase;
        if (!CMP.get()) {
          if (REC) passedOver(Term::UnknownLoanClass);
          continue;
        }
      }
      // Only a class that feeds the concept summed counts.
      const bool feedsConcept = same(CMP.Concepto1, GLO.W_CONCEPTO) ||
                                same(CMP.Concepto2, GLO.W_CONCEPTO) ||
                                same(CMP.Concepto3, GLO.W_CONCEPTO);
      if (!feedsConcept) {
        if (REC) passedOver(Term::ClassFeedsOtherConcepts);
        continue;
      }
      // The part still unpaid.
      if (!(MSP.Valor > MSP.Pagado)) {
        if (REC) passedOver(Term::NothingPending);
        continue;
      }
      GLO.TBW = MSP.Numero;
      amount = amount + (MSP.Valor - MSP.Pagado);
      if (REC)
        REC->step(Term::Loan,
                  {rec::text(Term::LoanNumber, MSP.Numero), rec::text(Term::LoanClass, MSP.Clase),
                   rec::money(Term::Value, MSP.Valor), rec::money(Term::AlreadyPaid, MSP.Pagado)},
                  rec::whole(Term::RunningTotal, amount), Term::RuleUnpaid);
    }
    MSP.endWalk();
  }

  // The identifier of the last row summed.
  std::string note() const override { return GLO.TBW.str(); }

  void passedOver(Term why) {
    REC->note(Term::LoanPassedOver,
              {rec::text(Term::LoanNumber, MSP.Numero), rec::text(Term::LoanClass, MSP.Clase),
               rec::phrase(Term::Reason, why)});
  }
};
}  // namespace

void LD008() {
  LoanBalances().run();
}

}  // namespace finiquito
