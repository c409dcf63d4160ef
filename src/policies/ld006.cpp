// Policy LD006: the salary owed for the days between the last payroll
// payment and the termination date.
#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "procedure/procedure.hpp"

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
    if (REC)
      REC->step(
          Term::DaysOwed,
          {rec::date(Term::LastPayrollPaid, LQE.Fecha_Ult_Pago), rec::date(Term::To, LQE.F_Retiro),
           rec::phrase(Term::CountingMode, Term::CalendarDays),
           rec::flag(Term::ExtraDayOn, same(VLD.DiaAdicional, "S"))},
          rec::number(Term::DaysOwed, days));
    if (days <= 0) {
      if (REC) REC->note(Term::NothingToPay);
      return;
    }
    // Salary per day = monthly salary / days of a month (hours a month over
    // hours a day); a payroll type without hours gives 0.
    const double value = div0(MOD.SAL_BAS * days, div0(TNM.HorasMes, TNM.HorasDia));
    const Amount amount = value;
    if (REC) {
      REC->step(Term::SalaryOwed,
                {rec::money(Term::SalaryBase, MOD.SAL_BAS), rec::number(Term::DaysOwed, days),
                 rec::number(Term::HoursPerMonth, TNM.HorasMes),
                 rec::number(Term::HoursPerDay, TNM.HorasDia)},
                rec::money(Term::SalaryOwed, value), Term::RuleSalaryOwed);
      REC->rounded(value, amount);
    }
    if (amount <= 0) {
      if (REC) REC->note(Term::NothingToPay);
      return;
    }
    const double hours = days * TNM.HorasDia * MOD.FACTOR;
    const Rate rate = hours;
    if (REC)
      REC->step(Term::HoursOwed,
                {rec::number(Term::DaysOwed, days), rec::number(Term::HoursPerDay, TNM.HorasDia),
                 rec::number(Term::Factor, MOD.FACTOR)},
                rec::number(Term::LineRate, rate), Term::RuleHoursOwed);
    SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, 0, "");
  }
};
}  // namespace

void LD006() { DaysOwed().run(); }

}  // namespace finiquito
