// Policy LD003: vacation. Years of service (whole or proportional, optionally
// less absences), the vacation days they earn at the class's yearly rate, less
// the days already granted; the pending days are left in GLO.DIAS_VAC for the
// vacation indemnity and paid at the concept's daily salary.
#include <cmath>

#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {

class Vacation : public Policy {
 public:
  void run() {
    resolve();
    GLO.DIAS_VAC = 0;

    // Service days from the hire date, by the concept's day count.
    const DayCount days = DayCount::fromSetting(TBD.PM1PS1);
    serviceDays = static_cast<double>(days.days(EMP.F_Ingreso, LQE.F_Retiro));
    yearLength = days.daysPerYear();
    if (TBD.DIAS_SAL_PRO <= 0) TBD.DIAS_SAL_PRO = days.daysPerYear();
    const size_t mark = REC ? REC->mark() : 0;
    if (REC) {
      REC->step(Term::ServiceDays,
                {rec::date(Term::From, EMP.F_Ingreso), rec::date(Term::To, LQE.F_Retiro),
                 rec::countingMode(days), rec::flag(Term::ExtraDayOn, extraDayOn())},
                rec::number(Term::ServiceDays, serviceDays));
      REC->step(Term::MinimumService,
                {rec::number(Term::MinimumDays, TBD.DIAS_MINIMOS),
                 rec::number(Term::ServiceDays, serviceDays)},
                rec::flag(Term::MinimumExceeded, TBD.DIAS_MINIMOS < serviceDays));
    }

    // Nothing is settled until the service exceeds the minimum.
    if (!(TBD.DIAS_MINIMOS < serviceDays)) return;
    vacationDays();
    if (REC) REC->keep(Term::PendingVacationDays, mark);
    if (pendingDays > 0)
      writeLine();
    else if (REC)
      REC->note(Term::NothingToPay);
  }

 private:
  void resolve() {
    TBD = Tbd{};
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.PM1PS2 = variable("Ldf:Pm1Ps2");
    TBD.PM1PS4 = variable("Ldf:Pm1Ps4");
    TBD.VLR_2 = numericValue(variable("Ldf:Vlr_2"));
    TBD.DIAS_SAL_PRO = longValue(variable("Ldf:Dias_Sal_Pro"));
    TBD.DIAS_CH_SAL = longValue(variable("Ldf:Dias_CH_Sal"));
    TBD.DIAS_MINIMOS = longValue(variable("LdfDfs:Dias_Minimos"));
  }

  // The pending vacation days: the years of service (less absences when
  // asked) at the class's yearly days, less the days already granted.
  void vacationDays() {
    absenceDays = 0;
    if (TBD.PM1PS2 == "A")
      absenceDays = TOMARAPE(toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_SAL_PRO),
                             MOD.FACTOR);
    else if (REC)
      REC->note(Term::AbsencesNotDeducted);

    // A fixed-term contract, or a termination reason that entitles to the
    // concept, counts the years in proportion to the days served.
    const bool fixedTerm = same(CTB.TerminoFijo, "S");
    proportional = fixedTerm || reasonMarked();
    if (REC)
      REC->step(Term::Proportional, {rec::flag(Term::FixedTerm, fixedTerm)},
                rec::flag(Term::Proportional, proportional));

    bool cut = false;
    if (TBD.PM1PS4 == "F") {
      years = (serviceDays - absenceDays) / yearLength;
      const double whole = std::trunc(years);
      if (!proportional && TBD.VLR_2 / 100 > years && years - whole < 0.5) {
        years = whole;
        cut = true;
      }
      if (REC)
        REC->step(
            Term::YearsOfService,
            {rec::number(Term::ServiceDays, serviceDays),
             rec::number(Term::AbsenceDays, absenceDays), rec::number(Term::YearLength, yearLength),
             rec::number(Term::Threshold, TBD.VLR_2), rec::flag(Term::FractionDropped, cut)},
            rec::number(Term::YearsOfService, years), Term::RuleFractionalYears);
    } else {
      years = static_cast<double>(LQE.F_Retiro.year() - EMP.F_Ingreso.year() + 1);
      if (proportional) years = static_cast<double>(LQE.F_Retiro - EMP.F_Ingreso) / yearLength;
      if (REC)
        REC->step(Term::YearsOfService,
                  {rec::date(Term::From, EMP.F_Ingreso), rec::date(Term::To, LQE.F_Retiro),
                   rec::number(Term::YearLength, yearLength),
                   rec::flag(Term::Proportional, proportional)},
                  rec::number(Term::YearsOfService, years),
                  proportional ? Term::RuleYearsByDays : Term::RuleCalendarYears);
    }

    // No whole year left: a share of the service days.
    entitledDays = years > 0 ? years * CNM.DiasVacAno : CNM.DiasVacAno * serviceDays / yearLength;
    if (REC) {
      if (years > 0)
        REC->step(Term::EntitledDays,
                  {rec::number(Term::YearsOfService, years),
                   rec::number(Term::VacationDaysPerYear, CNM.DiasVacAno)},
                  rec::number(Term::EntitledDays, entitledDays), Term::RuleEntitledByYears);
      else
        REC->step(Term::EntitledDays,
                  {rec::number(Term::VacationDaysPerYear, CNM.DiasVacAno),
                   rec::number(Term::ServiceDays, serviceDays),
                   rec::number(Term::YearLength, yearLength)},
                  rec::number(Term::EntitledDays, entitledDays), Term::RuleEntitledByDays);
    }

    paidDays = 0;
    if (years > 0) {
      paidDays = VEAULTPAG();
      if (!(paidDays > 0)) message("Empleado sin registro de vacaciones pagadas");
    }
    pendingDays = entitledDays - paidDays;
    GLO.DIAS_VAC = pendingDays;
    if (REC)
      REC->step(Term::PendingVacationDays,
                {rec::number(Term::EntitledDays, entitledDays),
                 rec::number(Term::VacationGranted, paidDays)},
                rec::number(Term::PendingVacationDays, pendingDays), Term::RulePendingDays);
  }

  // The line: the pending days at the concept's daily salary by the hours.
  void writeLine() {
    MOD.TIPO_SAL =
        HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1,
                     toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_CH_SAL));
    // Hours per month of 0 pays nothing rather than a non-finite amount.
    const double value = div0(pendingDays * MOD.SAL_CPT * TNM.HorasDia, TNM.HorasMes);
    lineValue = value;
    if (REC) {
      REC->step(Term::VacationValue,
                {rec::number(Term::PendingVacationDays, pendingDays),
                 rec::money(Term::ConceptSalary, MOD.SAL_CPT),
                 rec::number(Term::HoursPerDay, TNM.HorasDia),
                 rec::number(Term::HoursPerMonth, TNM.HorasMes)},
                rec::money(Term::VacationValue, value), Term::RuleVacationValue);
      REC->rounded(value, lineValue);
      if (!(lineValue > 0)) REC->note(Term::NothingToPay);
    }
    if (lineValue > 0) {
      GLO.DIAS_VAC = pendingDays;
      SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, lineValue, Rate{}, pendingDays);
    }
  }

  struct Tbd {
    FixedText<1> PM1PS1;       // "J" = calendar days, 365-day year
    FixedText<1> PM1PS2;       // "A" = absences deducted
    FixedText<1> PM1PS4;       // "F" = fractional years from the day count
    Decimal7_0 VLR_2;          // threshold, hundredths of a year, for dropping a small fraction
    int32_t DIAS_SAL_PRO = 0;  // salary averaging days; how far back absences are looked up
    int32_t DIAS_CH_SAL = 0;   // moves back the date handed to the concept salary
    int32_t DIAS_MINIMOS = 0;  // service days to exceed
  } TBD;

  double serviceDays = 0;
  int32_t yearLength = 360;
  double absenceDays = 0;
  bool proportional = false;
  double years = 0;
  double entitledDays = 0;
  double paidDays = 0;
  double pendingDays = 0;
  Amount lineValue;
};

}  // namespace

void LD003() {
  Vacation().run();
}

}  // namespace finiquito
