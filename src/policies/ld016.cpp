// Policy LD016: vacation indemnity. Pays days of the daily salary: either the
// pending vacation days that LD003 left in GLO.DIAS_VAC, or the years of
// service less the vacation days already granted times a configured factor.
// Absences move the hire date in the EMP buffer forward, for this and every
// later concept of the employee.
#include <cmath>

#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {

class VacationIndemnity : public Policy {
 public:
  void run() {
    resolve();
    daysPerYear = DayCount::fromSetting(TBD.PM1PS1).daysPerYear();

    // Absences, when deducted, move the hire date forward.
    if (TBD.PM1PS2 == "A") {
      absenceDays = TOMARAPE(0, MOD.FACTOR);
      const DayNumber hire = EMP.F_Ingreso;
      EMP.F_Ingreso = DayNumber(toLong(EMP.F_Ingreso.value() + absenceDays));
      if (REC)
        REC->step(Term::HireDateMoved,
                  {rec::date(Term::HireDate, hire), rec::number(Term::AbsenceDays, absenceDays)},
                  rec::date(Term::HireDate, EMP.F_Ingreso), Term::RuleHireMoved);
    }

    const bool payPending = TBD.D_VAC == "S";
    if (!payPending) serviceYears();

    // The concept salary, with the group's payments of the window added; a
    // numeric answer stops the policy.
    if (numericValue(HALLARSLRCPT(
            TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1,
            toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_CH_SAL))) != 0) {
      if (REC) REC->note(Term::StopsOnSalaryAnswer);
      return;
    }
    const double conceptSalary = MOD.SAL_CPT;
    if (!TBD.AGRUP_CPT_AC.blank()) {
      const int32_t from = toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_SAL_PRO);
      groupValue = SVC.O_SALPRO(TBD.AGRUP_CPT_AC, EMP.Empleado, EMP.TipoNomina, EMP.ClaseNomina,
                                from, LQE.F_Retiro.value(), 0);
      if (REC) {
        REC->step(Term::AmountsPaid,
                  {rec::text(Term::ConceptGroup, TBD.AGRUP_CPT_AC),
                   rec::date(Term::From, DayNumber(from)), rec::date(Term::To, LQE.F_Retiro),
                   rec::number(Term::PaymentsCount, static_cast<double>(SVC.paymentsSummed()))},
                  rec::money(Term::AmountsPaid, groupValue));
      }
    }
    MOD.SAL_CPT = MOD.SAL_CPT + groupValue;
    if (REC && !TBD.AGRUP_CPT_AC.blank())
      REC->step(Term::SalaryWithGroup,
                {rec::money(Term::ConceptSalary, conceptSalary),
                 rec::money(Term::AmountsPaid, groupValue)},
                rec::money(Term::ConceptSalary, MOD.SAL_CPT));
    // Hours per month of 0 gives a daily salary of 0: nothing is paid.
    dailySalary = dailySalaryByHours();

    // The days to pay: the pending vacation days, or the years of service
    // less the days granted times the factor.
    double value = 0;
    if (payPending) {
      if (REC) REC->include(Term::PendingVacationDays);
      if (GLO.DIAS_VAC > 0) {
        daysToPay = GLO.DIAS_VAC;
        value = GLO.DIAS_VAC * dailySalary;
        amount = value;
        if (REC)
          REC->step(Term::IndemnityValue,
                    {rec::number(Term::PendingVacationDays, GLO.DIAS_VAC),
                     rec::money(Term::DailySalary, dailySalary)},
                    rec::money(Term::IndemnityValue, value), Term::RuleDaysTimesDaily);
      }
    } else {
      daysToPay = years - grantedDays * TBD.DIAS_PAG;
      value = dailySalary * daysToPay;
      amount = value;
      if (REC) {
        REC->step(Term::DaysToPay,
                  {rec::number(Term::YearsOfService, years),
                   rec::number(Term::VacationGranted, grantedDays),
                   rec::number(Term::GrantedFactor, TBD.DIAS_PAG)},
                  rec::number(Term::DaysToPay, daysToPay), Term::RuleYearsLessGranted);
        REC->step(
            Term::IndemnityValue,
            {rec::number(Term::DaysToPay, daysToPay), rec::money(Term::DailySalary, dailySalary)},
            rec::money(Term::IndemnityValue, value), Term::RuleDaysTimesDaily);
      }
    }
    if (REC) {
      REC->rounded(value, amount);
      if (!(amount > 0)) REC->note(Term::NothingToPay);
    }
    if (amount > 0) SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, daysToPay);
  }

 private:
  void resolve() {
    TBD = Tbd{};
    TBD.AGRUP_CPT_AC = groupVariable("Ldf:Agrup_Cpt_AC");
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.PM1PS2 = variable("Ldf:Pm1Ps2");
    TBD.PM1PS4 = variable("Ldf:Pm1Ps4");
    TBD.DIAS_SAL_PRO = longValue(variable("Ldf:Dias_sal_pro"));
    TBD.DIAS_CH_SAL = longValue(variable("Ldf:Dias_CH_Sal"));
    TBD.D_VAC = variable("Ldf:DiasVac");
    TBD.DIAS_PAG = longValue(variable("LdfDfs:Dias_Pag"));
  }

  // Calendar years decide whether granted vacation is looked up; the years of
  // service count both ends, rounded down below half a year when asked.
  void serviceYears() {
    const double calendarYears = LQE.F_Retiro.year() - EMP.F_Ingreso.year();
    VAC.open(0);
    if (calendarYears > 0) grantedDays = VEAULTPAG();
    VAC.close(0);
    years = static_cast<double>(DayCount::calendar().days(EMP.F_Ingreso, LQE.F_Retiro) + 1) /
            daysPerYear;
    const double exact = years;
    bool cut = false;
    if (!same(CTB.TerminoFijo, "S") && TBD.PM1PS4 == "F") {
      const double whole = std::trunc(years);
      if (years - whole < 0.5) {
        years = whole;
        cut = true;
      }
    }
    if (REC) {
      REC->step(Term::YearsOfService,
                {rec::date(Term::From, EMP.F_Ingreso), rec::date(Term::To, LQE.F_Retiro),
                 rec::countingMode(DayCount::calendar()), rec::flag(Term::FirstDayCounted, true),
                 rec::number(Term::YearLength, daysPerYear), rec::number(Term::Unrounded, exact),
                 rec::flag(Term::FractionDropped, cut)},
                rec::number(Term::YearsOfService, years), Term::RuleYearsByDays);
      if (!(calendarYears > 0)) REC->note(Term::GrantedNotLookedUp);
    }
  }

  struct Tbd {
    FixedText<4> AGRUP_CPT_AC;  // group whose payments are added to the salary
    FixedText<1> PM1PS1;        // "J" = 365-day year; also the salary lookup's mode
    FixedText<1> PM1PS2;        // "A" = absences reduce the time served
    FixedText<1> PM1PS4;        // "F" = years rounded down below half a year
    int32_t DIAS_SAL_PRO = 0;   // salary window, days
    int32_t DIAS_CH_SAL = 0;    // recent salary change, days before termination
    FixedText<1> D_VAC;         // "S" = pay the pending vacation days
    int32_t DIAS_PAG = 0;       // factor on the vacation days granted
  } TBD;

  int32_t daysPerYear = 360;
  double absenceDays = 0;
  double years = 0;
  double grantedDays = 0;
  double groupValue = 0;
  double dailySalary = 0;
  double daysToPay = 0;
  Amount amount;
  Rate rate;
};

}  // namespace

void LD016() {
  VacationIndemnity().run();
}

}  // namespace finiquito
