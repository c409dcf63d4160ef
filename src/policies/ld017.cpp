// Policy LD017: a concept earned in proportion to the time served since
// "Ldf:Fecha" (or the hire date, when later), optionally less absences: each
// day counted pays MOD.REL_2 / basis of the daily salary, MOD.REL_2 being the
// concept's days of pay per full year.
#include <algorithm>

#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {

class ProportionalConcept : public Policy {
 public:
  void run() {
    resolve();
    const DayCount days = DayCount::fromSetting(TBD.PM1PS1);
    if (TBD.DIAS_SAL_PRO <= 0) TBD.DIAS_SAL_PRO = days.daysPerYear();
    // The salary-change limit and the averaging start, not before Ldf:Fecha.
    const double retiro = LQE.F_Retiro.value();
    changeLimit = std::max(retiro - TBD.DIAS_CH_SAL, static_cast<double>(TBD.FECHA.value()));
    averageStart = std::max(retiro - TBD.DIAS_SAL_PRO, static_cast<double>(TBD.FECHA.value()));

    // The concept applies only to the termination reasons marked for it.
    if (TBD.PM1PS3 == "M" && !reasonMarked()) {
      if (REC) REC->note(Term::ReasonNotEntitled);
      return;
    }
    if (numericValue(
            HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1, toLong(changeLimit))) != 0) {
      if (REC) REC->note(Term::StopsOnSalaryAnswer);
      return;
    }

    // The count starts at Ldf:Fecha or the hire date, the later; absences,
    // when deducted, move it on by their days (a fraction of a day included,
    // so the start is held as a number of days rather than a date).
    countStart = std::max(static_cast<double>(TBD.FECHA.value()),
                          static_cast<double>(EMP.F_Ingreso.value()));
    if (TBD.PM1PS2 == "A") {
      const double first = countStart;
      const double absences = TOMARAPE(toLong(averageStart), MOD.FACTOR);
      countStart = countStart + absences;
      if (REC)
        REC->step(Term::CountStart,
                  {rec::date(Term::From, DayNumber(toLong(first))),
                   rec::number(Term::AbsenceDays, absences)},
                  rec::date(Term::CountStart, DayNumber(toLong(countStart))), Term::RuleStartMoved);
    }

    // The days counted to the termination date: in calendar days both ends
    // and the fraction of the start count; in 30/360 the start as a whole day.
    basis = days.daysPerYear();
    if (days.isCalendar())
      countedDays = retiro - countStart + 1;
    else
      countedDays = static_cast<double>(days.days(DayNumber(toLong(countStart)), LQE.F_Retiro));
    if (REC) {
      REC->step(Term::CountedDays,
                {rec::date(Term::From, DayNumber(toLong(countStart))),
                 rec::date(Term::To, LQE.F_Retiro), rec::date(Term::NotBefore, TBD.FECHA),
                 rec::countingMode(days), rec::flag(Term::FirstDayCounted, days.isCalendar()),
                 rec::flag(Term::ExtraDayOn, extraDayOn())},
                rec::number(Term::CountedDays, countedDays));
      REC->step(Term::MinimumService,
                {rec::number(Term::MinimumDays, TBD.DIAS_MINIMOS),
                 rec::number(Term::CountedDays, countedDays)},
                rec::flag(Term::MinimumReached, !(countedDays < TBD.DIAS_MINIMOS)));
    }
    // Nothing is paid below the minimum of days.
    if (countedDays < TBD.DIAS_MINIMOS) return;

    // Hours per month of 0 gives a daily salary of 0: nothing is paid.
    dailySalary = dailySalaryByHours();
    // Without days of pay the paid value per year would apply; nothing loads
    // it, so such a concept writes no line.
    double value;
    if (MOD.REL_2 > 0)
      value = MOD.REL_2 / basis * countedDays * dailySalary;
    else
      value = static_cast<double>(TBD.VLR_PAG) / basis * countedDays;
    amount = value;
    if (REC) {
      REC->step(
          Term::ProportionalValue,
          {rec::number(Term::DaysOfPay, MOD.REL_2), rec::number(Term::YearLength, basis),
           rec::number(Term::CountedDays, countedDays), rec::money(Term::DailySalary, dailySalary)},
          rec::money(Term::ProportionalValue, value), Term::RuleProportional);
      REC->rounded(value, amount);
      if (!(amount > 0)) REC->note(Term::NothingToPay);
    }
    if (amount > 0) SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, Rate{}, 0, "");
  }

 private:
  void resolve() {
    TBD = Tbd{};
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.PM1PS2 = variable("Ldf:Pm1Ps2");
    TBD.PM1PS3 = variable("Ldf:Pm1Ps3");
    TBD.FECHA = DayNumber(longValue(variable("Ldf:Fecha")));
    TBD.DIAS_SAL_PRO = longValue(variable("Ldf:Dias_Sal_Pro"));
    TBD.DIAS_CH_SAL = longValue(variable("Ldf:Dias_CH_Sal"));
    TBD.DIAS_MINIMOS = longValue(variable("Ldf:Dias_Min"));
  }

  struct Tbd {
    FixedText<1> PM1PS1;       // "J" = calendar days, basis 365; otherwise 360
    FixedText<1> PM1PS2;       // "A" = absences deducted
    FixedText<1> PM1PS3;       // "M" = only for the termination reasons marked
    DayNumber FECHA;           // nothing is counted before this day (unset = none)
    int32_t DIAS_SAL_PRO = 0;  // salary averaging days
    int32_t DIAS_CH_SAL = 0;   // recent salary change, days before termination
    int32_t DIAS_MINIMOS = 0;  // days to count for a line
    int32_t VLR_PAG = 0;       // paid value per year without days of pay (not loaded)
  } TBD;

  double changeLimit = 0;
  double averageStart = 0;
  double countStart = 0;
  double countedDays = 0;
  double dailySalary = 0;
  int32_t basis = 360;
  Amount amount;
};

}  // namespace

void LD017() {
  ProportionalConcept().run();
}

}  // namespace finiquito
