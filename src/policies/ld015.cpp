// Policy LD015: the employee's standing deductions (EBE) of the concept that
// are active and have started by the termination date, each a percentage of
// a settlement base, a fixed value or a percentage of the header salary, and
// limited to what the deduction still has pending when it carries a total.
#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {
class StandingDeductions : public Policy {
 public:
  void run() {
    EBE.open(0);
    TBD.AGRUP_CPT_BA = groupVariable("Ldf:Agrup_Cpt_BA", 1);
    EBE.clearLow();
    EBE.Empleado = EMP.Empleado;
    EBE.set(1);
    while (EBE.next()) {
      if (!same(EBE.Empleado, EMP.Empleado)) break;
      // Each active deduction of the concept that has started by the
      // termination date, one line each.
      if (!same(EBE.Concepto, TAB_C.Concepto) || !same(EBE.Estado, "A") || EBE.Fecha > LQE.F_Retiro)
        continue;
      if (REC) {
        REC->beginItem();
        REC->note(Term::Deduction,
                  {rec::text(Term::DeductionNumber, EBE.Numero),
                   rec::text(Term::DeductionType, EBE.Tipo), rec::date(Term::Date, EBE.Fecha)});
      }
      // Its value by its type: "D" a percentage of the settlement base, "V" a
      // fixed value, any other a percentage of the header salary.
      amount = 0.0;
      double value = 0;
      if (same(EBE.Tipo, "D")) {
        BASELQD(TAB_C.Concepto, TBD.AGRUP_CPT_BA);
        value = MOD.BASE_B * EBE.Valor / 100;
        amount = value;
        if (REC)
          REC->step(
              Term::DeductionValue,
              {rec::money(Term::GroupBase, MOD.BASE_B), rec::number(Term::Percent, EBE.Valor)},
              rec::money(Term::DeductionValue, value), Term::RulePercentOf);
      } else if (same(EBE.Tipo, "V")) {
        value = EBE.Valor;
        amount = value;
        if (REC)
          REC->step(Term::DeductionValue, {}, rec::money(Term::DeductionValue, EBE.Valor),
                    Term::RuleFixedValue);
      } else {
        value = LQE.SalarioBase * EBE.Valor / 100;
        amount = value;
        if (REC)
          REC->step(Term::DeductionValue,
                    {rec::money(Term::SalaryBase, LQE.SalarioBase),
                     rec::number(Term::Percent, EBE.Valor)},
                    rec::money(Term::DeductionValue, value), Term::RulePercentOf);
      }
      if (REC) REC->rounded(value, amount);
      GLO.TBW = EBE.Numero;
      // A percentage of the settlement base is not limited by the total.
      if (EBE.Total > 0 && !same(EBE.Tipo, "D")) {
        pending = EBE.Total - EBE.Pagado;
        const bool limited = pending < amount;
        if (limited) amount = pending;
        if (REC)
          REC->step(Term::PendingOfTotal,
                    {rec::money(Term::Total, EBE.Total), rec::money(Term::AlreadyPaid, EBE.Pagado),
                     rec::money(Term::Pending, pending), rec::flag(Term::Limited, limited)},
                    rec::whole(Term::WholeAmount, amount), Term::RuleLimitedToPending);
      }
      if (amount > 0)
        SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, 0, 0, GLO.TBW.view());
      else if (REC)
        REC->note(Term::NothingToPay);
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

void LD015() {
  StandingDeductions().run();
}

}  // namespace finiquito
