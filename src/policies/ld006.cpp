// Policy LD006: the salary owed for the days between the last payroll
// payment and the termination date.
#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {
class DaysOwed : public Policy {
 public:
  void run() {
    MOD.SAL_BAS = LQE.SalarioBase;
    MOD.SAL_CPT = MOD.SAL_BAS;
    if (!LQE.Fecha_Ult_Pago.isSet()) {
      message("Indique ultimo pago de nomina");
      return;
    }
    // The calendar days since the last payroll paid.
    const DayCount count = DayCount::calendar();
    const double days = static_cast<double>(count.days(LQE.Fecha_Ult_Pago, LQE.F_Retiro));
    if (REC)
      REC->step(
          Term::DaysOwed,
          {rec::date(Term::LastPayrollPaid, LQE.Fecha_Ult_Pago), rec::date(Term::To, LQE.F_Retiro),
           rec::countingMode(count), rec::flag(Term::ExtraDayOn, extraDayOn())},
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
    // The line's rate: the hours owed.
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

void LD006() {
  DaysOwed().run();
}

}  // namespace finiquito
