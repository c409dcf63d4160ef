// Policy LD001: severance. The concept salary (with an optional group average
// added) as a daily salary, the severance days, the gross severance (one
// month of salary per 360 days counted), the net after what was paid and its
// interest at 12 % a full year, all left in the settlement header for the
// interest policy; one line for the net severance.
#include <cstdlib>

#include "finiquito/decimal.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {
class Severance : public Policy {
 public:
  void run() {
    // The concept's settings.
    TBD.AGRUP_CPT_AC = groupVariable("Ldf:Agrup_Cpt_AC");
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.FECHA = DayNumber(longValue(variable("Ldf:Fecha")));
    TBD.DIAS_CH_SAL = longValue(variable("Ldf:Dias_CH_Sal"));
    TBD.DIAS_SAL_PRO = longValue(variable("Ldf:Dias_Sal_Pro"));
    TBD.DIAANO = longValue(variable("Ldf:DiaInt"));
    const DayCount days = DayCount::fromSetting(TBD.PM1PS1);
    const int32_t year = days.daysPerYear();
    // Days between two dates by the day count; `plusOne` counts the first
    // day too in calendar days.
    auto count = [&](DayNumber from, DayNumber to, bool plusOne) -> int64_t {
      return days.days(from, to) + (plusOne && days.isCalendar() ? 1 : 0);
    };

    // Year defaults: no averaging window resets the interest year too.
    if (TBD.DIAS_SAL_PRO <= 0) {
      TBD.DIAS_SAL_PRO = year;
      TBD.DIAANO = year;
    }
    if (TBD.DIAANO <= 0) TBD.DIAANO = year;
    if (REC)
      REC->step(Term::YearOfCount,
                {rec::countingMode(days), rec::number(Term::WindowDays, TBD.DIAS_SAL_PRO)},
                rec::number(Term::InterestYear, TBD.DIAANO));

    // Concept salary; a numeric answer stops the policy.
    const int32_t changeLimit =
        toLong(static_cast<double>(int64_t{LQE.F_Retiro.value()} - TBD.DIAS_CH_SAL));
    if (numericValue(HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1, changeLimit)) !=
        0) {
      if (REC) REC->note(Term::StopsOnSalaryAnswer);
      return;
    }

    // Days between the two start dates, before the hire-date floor.
    // Without a second start date there is no difference to measure.
    LQE.DiasReferencia = EMP.F_Referencia.isSet()
                             ? static_cast<double>(std::llabs(EMP.F_Ingreso - EMP.F_Referencia))
                             : 0.0;
    if (REC)
      REC->step(Term::DaysBetweenStartDates,
                {rec::date(Term::HireDate, EMP.F_Ingreso),
                 rec::date(Term::ReferenceDate, EMP.F_Referencia)},
                rec::number(Term::DaysBetweenStartDates, LQE.DiasReferencia));

    // Hire-date floor, kept in the employee buffer for the later concepts.
    if (EMP.F_Ingreso < TBD.FECHA) {
      if (REC)
        REC->step(Term::HireDateFloor, {rec::date(Term::HireDate, EMP.F_Ingreso)},
                  rec::date(Term::HireDate, TBD.FECHA));
      EMP.F_Ingreso = TBD.FECHA;
    }
    const DayNumber hire = EMP.F_Ingreso;

    // The group average added to the salary: what the group paid since the
    // averaging window began (not before the hire date), divided by the
    // months of Ldf:MesAgn when it has any.
    int64_t averagingStart = int64_t{LQE.F_Retiro.value()} - TBD.DIAS_SAL_PRO;
    if (averagingStart < hire.value()) averagingStart = hire.value();
    double groupValue = 0;
    const double conceptSalary = MOD.SAL_CPT;
    if (!TBD.AGRUP_CPT_AC.blank()) {
      groupValue = SVC.O_SALPRO(TBD.AGRUP_CPT_AC, EMP.Empleado, EMP.TipoNomina, EMP.ClaseNomina,
                                static_cast<int32_t>(averagingStart), LQE.F_Retiro.value(), 0);
      if (REC)
        REC->step(
            Term::AmountsPaid,
            {rec::text(Term::ConceptGroup, TBD.AGRUP_CPT_AC),
             rec::date(Term::From, DayNumber(averagingStart)), rec::date(Term::To, LQE.F_Retiro),
             rec::number(Term::PaymentsCount, static_cast<double>(SVC.paymentsSummed()))},
            rec::money(Term::AmountsPaid, groupValue));
      TBD.MESAGN = byteValue(variable("Ldf:MesAgn"));
      if (TBD.MESAGN > 0) {
        const double paid = groupValue;
        groupValue = groupValue / TBD.MESAGN;
        if (REC)
          REC->step(Term::GroupAverage,
                    {rec::money(Term::AmountsPaid, paid), rec::number(Term::Months, TBD.MESAGN)},
                    rec::money(Term::GroupAverage, groupValue));
      }
    }
    MOD.SAL_CPT = MOD.SAL_CPT + groupValue;
    if (REC && !TBD.AGRUP_CPT_AC.blank())
      REC->step(Term::SalaryWithGroup,
                {rec::money(Term::ConceptSalary, conceptSalary),
                 rec::money(Term::GroupAverage, groupValue)},
                rec::money(Term::ConceptSalary, MOD.SAL_CPT));

    // Daily salary: by the year's days, or by the hours when the year is
    // one and a half months of hours. A zero divisor gives 0.
    const int64_t t = roundWhole(TNM.HorasMes * 1.5);
    double dailySalary;
    if (t != PCE.DiasAno)
      dailySalary = div0(MOD.SAL_CPT * 12, PCE.DiasAno);
    else
      dailySalary = div0(MOD.SAL_CPT, TNM.HorasMes) * TNM.HorasDia;
    if (REC) {
      if (t != PCE.DiasAno)
        REC->step(Term::DailySalary,
                  {rec::money(Term::ConceptSalary, MOD.SAL_CPT),
                   rec::number(Term::DaysInYear, PCE.DiasAno)},
                  rec::money(Term::DailySalary, dailySalary), Term::RuleDailyByYear);
      else
        REC->step(Term::DailySalary,
                  {rec::money(Term::ConceptSalary, MOD.SAL_CPT),
                   rec::number(Term::HoursPerMonth, TNM.HorasMes),
                   rec::number(Term::HoursPerDay, TNM.HorasDia)},
                  rec::money(Term::DailySalary, dailySalary), Term::RuleDailyByHours);
    }

    // Severance days: from the hire date, or, for the cut-off salary
    // type, from the day after the cut-off and at most the averaging window.
    DayNumber countStart;
    int64_t severanceDays;
    if (!same(EMP.TipoSalario, VSY.TipoSalCorte)) {
      countStart = hire;
      severanceDays = count(countStart, LQE.F_Retiro, false);
    } else {
      countStart = PCE.F_Corte + 1;
      if (countStart < hire) countStart = hire;
      severanceDays = count(countStart, LQE.F_Retiro, true);
      if (TBD.DIAS_SAL_PRO < severanceDays) severanceDays = TBD.DIAS_SAL_PRO;
    }

    if (REC) {
      const bool cutOff = same(EMP.TipoSalario, VSY.TipoSalCorte);
      REC->step(Term::SeveranceDays,
                {rec::date(Term::From, countStart), rec::date(Term::To, LQE.F_Retiro),
                 rec::countingMode(days), rec::flag(Term::ExtraDayOn, extraDayOn()),
                 rec::flag(Term::FromCutOff, cutOff),
                 rec::flag(Term::FirstDayCounted, cutOff && days.isCalendar())},
                rec::number(Term::SeveranceDays, static_cast<double>(severanceDays)),
                cutOff ? Term::RuleCutOffDays : Term::None);
      if (cutOff) REC->also(rec::number(Term::WindowDays, TBD.DIAS_SAL_PRO));
    }

    // The severance days, their start and the interest start in the header.
    LQE.DiasCes = toLong(static_cast<double>(severanceDays));
    LQE.F_InicioCes = countStart;
    LQE.F_InicioInt = GLO.F_ID;

    // Gross severance: the severance days times the daily salary, over 12 (a
    // month of salary per year served); the line's quantity is the days over 12.
    const double gross = static_cast<double>(severanceDays) * dailySalary / 12;
    const double quantity = static_cast<double>(severanceDays) / 12;
    if (REC) {
      REC->step(Term::GrossSeverance,
                {rec::number(Term::SeveranceDays, static_cast<double>(severanceDays)),
                 rec::money(Term::DailySalary, dailySalary)},
                rec::money(Term::GrossSeverance, gross), Term::RuleGrossSeverance);
      REC->step(Term::LineQuantity,
                {rec::number(Term::SeveranceDays, static_cast<double>(severanceDays))},
                rec::number(Term::LineQuantity, quantity), Term::RuleMonthsOfService);
    }

    // Interest for the days since the interest start (DIAANO > 0 here).
    const size_t interestMark = REC ? REC->mark() : 0;
    DayNumber interestStart = GLO.F_ID;
    if (interestStart < hire) interestStart = hire;
    const int64_t interestDays = count(interestStart, LQE.F_Retiro, true);
    const double interestFraction = static_cast<double>(interestDays) / TBD.DIAANO * 0.12;
    if (REC) {
      REC->step(Term::InterestDays,
                {rec::date(Term::InterestStart, GLO.F_ID), rec::date(Term::From, interestStart),
                 rec::date(Term::To, LQE.F_Retiro), rec::countingMode(days),
                 rec::flag(Term::FirstDayCounted, days.isCalendar()),
                 rec::flag(Term::ExtraDayOn, extraDayOn())},
                rec::number(Term::InterestDays, static_cast<double>(interestDays)));
      REC->step(Term::InterestFraction,
                {rec::number(Term::InterestDays, static_cast<double>(interestDays)),
                 rec::number(Term::InterestYear, TBD.DIAANO)},
                rec::number(Term::InterestFraction, interestFraction), Term::RuleInterestFraction);
    }

    // Header values, whether or not a line is written.
    LQE.ValorCes = gross;
    LQE.CesNeto = gross - LQE.PagosCes;
    LQE.ValorInteres = LQE.CesNeto * interestFraction;
    LQE.PorInteres = interestFraction * 100;
    if (REC) {
      REC->step(
          Term::NetSeverance,
          {rec::money(Term::GrossSeverance, gross), rec::money(Term::SeverancePaid, LQE.PagosCes)},
          rec::money(Term::NetSeverance, LQE.CesNeto), Term::RuleNetSeverance);
      REC->step(Term::Interest,
                {rec::money(Term::NetSeverance, LQE.CesNeto),
                 rec::number(Term::InterestFraction, interestFraction)},
                rec::money(Term::Interest, LQE.ValorInteres), Term::RuleInterest);
      REC->step(Term::InterestPercent, {rec::number(Term::InterestFraction, interestFraction)},
                rec::number(Term::InterestPercent, LQE.PorInteres), Term::RulePercent);
      REC->keep(Term::Interest, interestMark);
    }

    // The line: the net severance, when positive.
    const Amount amount = LQE.CesNeto;
    const Rate rate;
    if (REC) REC->rounded(LQE.CesNeto, amount);
    if (amount > 0)
      SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, quantity, "");
    else if (REC)
      REC->note(Term::NothingToPay);
  }

 private:
  struct {
    FixedText<4> AGRUP_CPT_AC;
    FixedText<1> PM1PS1;
    DayNumber FECHA;           // no hire date before this day
    int32_t DIAS_CH_SAL = 0;   // moves back the salary-change limit
    int32_t DIAS_SAL_PRO = 0;  // averaging window, days
    int32_t DIAANO = 0;        // days of the interest year
    uint8_t MESAGN = 0;        // months the group's payments are averaged over
  } TBD;
};
}  // namespace

void LD001() {
  Severance().run();
}

}  // namespace finiquito
