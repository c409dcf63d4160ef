// Policy LD004: semester bonus. Counts the days served in the semester that
// starts on "Ldf:Fecha" (as they fall, or whole months only; optionally less
// absences) and, once they reach the minimum, pays their share of the
// concept's days of pay per full semester at one thirtieth of the concept
// salary a day.
#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {

class SemesterBonus : public Policy {
 public:
  void run() {
    resolve();
    const DayNumber start = TBD.FECHA;
    const DayCount days = DayCount::fromSetting(TBD.PM1PS1);

    // The semester ends on the 30th (31st from November) of the month that
    // lies 180 days on; 31 November runs into 1 December. The year is that
    // of the day 180 days on, so a start after early July ends in January of
    // the next year rather than before the start (which would hand a negative
    // averaging window to the concept salary).
    const DayNumber onward = start + 180;
    const int endMonth = onward.month();
    semesterEnd = DayNumber::fromMdy(endMonth, endMonth > 10 ? 31 : 30, onward.year());

    // The averaging window: the semester's days by default (both ends
    // counted in calendar days), never more than the commercial days since
    // the semester began.
    if (TBD.DIAS_SAL_PRO <= 0)
      TBD.DIAS_SAL_PRO =
          days.isCalendar() ? toLong(static_cast<double>(semesterEnd - start + 1)) : 180;
    TBD.DIASEM = toLong(static_cast<double>(commercialDays(start, LQE.F_Retiro)));
    if (TBD.DIAS_SAL_PRO > TBD.DIASEM) TBD.DIAS_SAL_PRO = TBD.DIASEM;
    if (REC) {
      REC->step(Term::Semester, {rec::date(Term::SemesterStart, start)},
                rec::date(Term::SemesterEnd, semesterEnd), Term::RuleSemesterEnd);
      REC->step(Term::WindowDays,
                {rec::date(Term::From, start), rec::date(Term::To, LQE.F_Retiro),
                 rec::number(Term::DaysSinceSemesterStart, TBD.DIASEM)},
                rec::number(Term::WindowDays, TBD.DIAS_SAL_PRO), Term::RuleSemesterWindow);
    }

    // A termination reason marked for the concept cancels it.
    if (TBD.PM1PS3 == "M" && reasonMarked()) {
      if (REC) REC->note(Term::ReasonCancelsConcept);
      return;
    }

    // The concept salary, with its change limit not before the semester.
    salaryDate = LQE.F_Retiro - TBD.DIAS_CH_SAL;
    if (start > salaryDate) salaryDate = start;
    if (numericValue(
            HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1, salaryDate.value())) != 0) {
      if (REC) REC->note(Term::StopsOnSalaryAnswer);
      return;
    }

    // The days served in the semester, from the hire date but not before
    // Ldf:Fecha_2.
    averageStart = start;
    const DayNumber notBefore = TBD.FECHA_2;
    countStart = EMP.F_Ingreso > notBefore ? EMP.F_Ingreso : notBefore;
    countEnd = LQE.F_Retiro;
    if (!(TBD.PM1PS4 == "F")) {
      // Whole months only: a hire after the 1st counts from the next month,
      // a termination before the month's last day up to the month before.
      if (EMP.F_Ingreso > notBefore && EMP.F_Ingreso.day() > 1)
        countStart = DayNumber::fromMdy(EMP.F_Ingreso.month() + 1, 1, EMP.F_Ingreso.year());
      if (LQE.F_Retiro.day() < LQE.F_Retiro.daysInMonth())
        countEnd = LQE.F_Retiro.firstOfMonth() - 1;
    }
    // Outside calendar days the count runs to the termination date itself.
    const DayNumber countTo = days.isCalendar() ? countEnd : LQE.F_Retiro;
    countedDays = static_cast<double>(days.days(countStart, countTo));
    if (REC)
      REC->step(Term::CountedDays,
                {rec::date(Term::From, countStart), rec::date(Term::To, countTo),
                 rec::countingMode(days), rec::flag(Term::WholeMonthsOnly, !(TBD.PM1PS4 == "F")),
                 rec::date(Term::NotBefore, notBefore), rec::flag(Term::ExtraDayOn, extraDayOn())},
                rec::number(Term::CountedDays, countedDays));

    // Absences within the count, when asked, are deducted; the group's
    // average then starts where the count does.
    if (TBD.PM1PS2 == "A") {
      averageStart = countStart;
      const double counted = countedDays;
      const double absences = TOMARAPE(countStart.value(), MOD.FACTOR);
      countedDays = countedDays - absences;
      if (REC)
        REC->step(
            Term::CountedDays,
            {rec::number(Term::CountedDays, counted), rec::number(Term::AbsenceDays, absences)},
            rec::number(Term::CountedDays, countedDays), Term::RuleLessAbsences);
    }
    if (REC)
      REC->step(Term::MinimumService,
                {rec::number(Term::MinimumDays, TBD.DIAS_MINIMOS),
                 rec::number(Term::CountedDays, countedDays)},
                rec::flag(Term::MinimumReached, !(countedDays < TBD.DIAS_MINIMOS)));
    // Nothing is paid below the minimum of days.
    if (countedDays < TBD.DIAS_MINIMOS) return;
    writeLine();
  }

 private:
  void resolve() {
    TBD = Tbd{};
    TBD.AGRUP_CPT_AC = groupVariable("Ldf:Agrup_Cpt_AC");
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.PM1PS2 = variable("Ldf:Pm1Ps2");
    TBD.PM1PS3 = variable("Ldf:Pm1Ps3");
    TBD.PM1PS4 = variable("Ldf:Pm1Ps4");
    TBD.DIAS_SAL_PRO = longValue(variable("Ldf:Dias_Sal_Pro"));
    TBD.DIAS_CH_SAL = longValue(variable("Ldf:Dias_CH_Sal"));
    TBD.FECHA = DayNumber(longValue(variable("Ldf:Fecha")));
    TBD.FECHA_2 = DayNumber(longValue(variable("Ldf:Fecha_2")));
    TBD.DIAS_MINIMOS = longValue(variable("LdfDfs:Dias_Minimos"));
    TBD.DIAS_SEMESTRE = longValue(variable("Ldf:Dias_Semestre"));
  }

  // The line: the counted days' share of the concept's days of pay per full
  // semester, at one thirtieth of the concept salary (with the group's
  // payments added) a day.
  void writeLine() {
    const int32_t semesterDays = TBD.DIAS_SEMESTRE > 0 ? TBD.DIAS_SEMESTRE : 180;
    double groupValue = 0;
    const double conceptSalary = MOD.SAL_CPT;
    if (!TBD.AGRUP_CPT_AC.blank()) {
      groupValue = SVC.O_SALPRO(TBD.AGRUP_CPT_AC, EMP.Empleado, EMP.TipoNomina, EMP.ClaseNomina,
                                averageStart.value(), LQE.F_Retiro.value(), 0);
      if (REC)
        REC->step(Term::AmountsPaid,
                  {rec::text(Term::ConceptGroup, TBD.AGRUP_CPT_AC),
                   rec::date(Term::From, averageStart), rec::date(Term::To, LQE.F_Retiro),
                   rec::number(Term::PaymentsCount, static_cast<double>(SVC.paymentsSummed()))},
                  rec::money(Term::AmountsPaid, groupValue));
    }
    MOD.SAL_CPT = MOD.SAL_CPT + groupValue;
    if (REC && !TBD.AGRUP_CPT_AC.blank())
      REC->step(Term::SalaryWithGroup,
                {rec::money(Term::ConceptSalary, conceptSalary),
                 rec::money(Term::AmountsPaid, groupValue)},
                rec::money(Term::ConceptSalary, MOD.SAL_CPT));
    paidDays = countedDays * MOD.REL_2 / semesterDays;
    const double value = MOD.SAL_CPT / 30 * paidDays;
    amount = value;
    if (REC) {
      REC->step(
          Term::DaysToPay,
          {rec::number(Term::CountedDays, countedDays), rec::number(Term::DaysOfPay, MOD.REL_2),
           rec::number(Term::SemesterDays, semesterDays)},
          rec::number(Term::DaysToPay, paidDays), Term::RuleSemesterShare);
      REC->step(
          Term::BonusValue,
          {rec::money(Term::ConceptSalary, MOD.SAL_CPT), rec::number(Term::DaysToPay, paidDays)},
          rec::money(Term::BonusValue, value), Term::RuleThirtieth);
      REC->rounded(value, amount);
      if (!(amount > 0)) REC->note(Term::NothingToPay);
    }
    if (amount > 0) SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, Rate{}, paidDays);
  }

  struct Tbd {
    FixedText<4> AGRUP_CPT_AC;  // group whose payments are added to the salary
    FixedText<1> PM1PS1;        // "J" = calendar days
    FixedText<1> PM1PS2;        // "A" = absences deducted
    FixedText<1> PM1PS3;        // "M" = a marked termination reason cancels the concept
    FixedText<1> PM1PS4;        // "F" = days as they fall; otherwise whole months
    int32_t DIAS_SAL_PRO = 0;   // salary averaging days
    int32_t DIAS_CH_SAL = 0;    // moves back the salary date
    DayNumber FECHA;            // first day of the semester
    DayNumber FECHA_2;          // no day before this one is counted
    int32_t DIAS_MINIMOS = 0;   // counted days needed for a line
    int32_t DIAS_SEMESTRE = 0;  // days of a full semester
    int32_t DIASEM = 0;         // commercial count from the semester start to termination
  } TBD;

  DayNumber semesterEnd;
  DayNumber salaryDate;
  DayNumber averageStart;
  DayNumber countStart;
  DayNumber countEnd;
  double countedDays = 0;
  double paidDays = 0;
  Amount amount;
};

}  // namespace

void LD004() {
  SemesterBonus().run();
}

}  // namespace finiquito
