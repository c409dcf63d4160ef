// Policy LD005: days of salary paid on termination. A fixed-term contract
// pays the days left to the contract end; any other contract pays, when the
// termination reason entitles to the concept, the days that a range table
// gives for the length of service (another table above a salary ceiling,
// plus an optional additional table by months of service).
#include "finiquito/decimal.hpp"
#include "lookups/range_table.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {
class TerminationDays : public Policy {
 public:
  void run() {
    // The concept's settings.
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.PM1PS2 = variable("Ldf:Pm1Ps2");
    TBD.PM1PS3 = variable("Ldf:Pm1Ps3");
    TBD.PM2PS12 = variable("Ldf:Pm2Ps12");
    TBD.VLR_2 = numericValue(variable("Ldf:Vlr_2"));
    TBD.DIAS_SAL_PRO = longValue(variable("Ldf:Dias_Sal_Pro"));
    TBD.DIAS_CH_SAL = longValue(variable("Ldf:Dias_CH_Sal"));
    TBD.DIAS_PAG = longValue(variable("LdfDfc:Dias_pag"));
    TBD.TBL_COND = variable("Ldf:Tbl_Cond");
    TBD.TBL_ADIC = variable("Ldf:Tbl_Adic");

    // The day count and the days of a year it implies.
    const DayCount days = DayCount::fromSetting(TBD.PM1PS1);
    daysPerYear = days.daysPerYear();

    // Only a contract that is not fixed-term asks the termination reason.
    const bool fixedTerm = same(CTB.TerminoFijo, "S");
    if (REC)
      REC->step(Term::ContractType, {rec::text(Term::ContractType, EMP.CodCtb)},
                rec::flag(Term::FixedTerm, fixedTerm));
    if (!fixedTerm && !reasonMarked()) {
      if (REC) REC->note(Term::ReasonNotEntitled);
      return;
    }

    // The concept salary, averaged over a year by default.
    if (TBD.DIAS_SAL_PRO <= 0) TBD.DIAS_SAL_PRO = days.daysPerYear();
    const DayNumber R = LQE.F_Retiro;
    MOD.TIPO_SAL =
        HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1, (R - TBD.DIAS_CH_SAL).value());

    // Absences within the averaging period.
    if (TBD.PM1PS2 == "A")
      absenceDays = TOMARAPE((R - TBD.DIAS_SAL_PRO).value(), MOD.FACTOR);
    else if (REC)
      REC->note(Term::AbsencesNotDeducted);

    // The days to pay: to the contract end, or from the service tables.
    if (fixedTerm)
      fixedTermCount(days);
    else
      serviceTableCount(days);

    // The line, when its amount is positive.
    if (amount > 0)
      SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, quantity);
    else if (REC)
      REC->note(Term::NothingToPay);
  }

 private:
  // The days from the termination date to the contract end.
  // Counted from the real termination date; in 30/360 the first day counts
  // too.
  void fixedTermCount(DayCount count) {
    const DayNumber terminated = realTerminationDate();
    const DayNumber contractEnd = EMP.F_FinContrato;
    MOD.SAL_CPT = MOD.SAL_PRO;
    const int64_t days = count.days(terminated, contractEnd) + (count.isCalendar() ? 0 : 1);
    dailySalary = div0(MOD.SAL_CPT, TNM.HorasMes) * TNM.HorasDia;
    const double value = static_cast<double>(days) * dailySalary;
    amount = value;
    quantity = static_cast<double>(days);
    if (TBD.DIAS_PAG > days) quantity = TBD.DIAS_PAG;
    if (REC) {
      REC->step(Term::ConceptSalary, {rec::money(Term::AlternativeSalary, MOD.SAL_PRO)},
                rec::money(Term::ConceptSalary, MOD.SAL_CPT), Term::RuleFixedTermSalary);
      REC->step(Term::DaysToContractEnd,
                {rec::date(Term::From, terminated), rec::date(Term::To, contractEnd),
                 rec::countingMode(count), rec::flag(Term::FirstDayCounted, !count.isCalendar())},
                rec::number(Term::DaysToContractEnd, static_cast<double>(days)));
      REC->step(Term::DailySalary,
                {rec::money(Term::ConceptSalary, MOD.SAL_CPT),
                 rec::number(Term::HoursPerMonth, TNM.HorasMes),
                 rec::number(Term::HoursPerDay, TNM.HorasDia)},
                rec::money(Term::DailySalary, dailySalary), Term::RuleDailyByHours);
      REC->step(Term::IndemnityValue,
                {rec::number(Term::DaysToContractEnd, static_cast<double>(days)),
                 rec::money(Term::DailySalary, dailySalary)},
                rec::money(Term::IndemnityValue, value), Term::RuleDaysTimesDaily);
      REC->step(Term::LineQuantity,
                {rec::number(Term::DaysToContractEnd, static_cast<double>(days)),
                 rec::number(Term::SmallestQuantity, TBD.DIAS_PAG)},
                rec::number(Term::LineQuantity, quantity), Term::RuleAtLeast);
      REC->rounded(value, amount);
    }
  }

  // The days that the service tables give for the length of service.
  void serviceTableCount(DayCount count) {
    const DayNumber R = LQE.F_Retiro;
    const DayNumber start = TBD.PM1PS3 == "I" ? EMP.F_Referencia : EMP.F_Ingreso;
    double serviceDays = static_cast<double>(count.days(start, R));
    const double counted = serviceDays;
    serviceDays -= absenceDays;
    // In years when DIAS_SAL_PRO holds a year's length, as its default does.
    service = serviceDays / TBD.DIAS_SAL_PRO;
    if (REC) {
      REC->step(Term::ServiceDays,
                {rec::date(Term::From, start), rec::date(Term::To, R), rec::countingMode(count),
                 rec::flag(Term::FromReferenceDate, TBD.PM1PS3 == "I"),
                 rec::flag(Term::ExtraDayOn, extraDayOn()), rec::number(Term::CountedDays, counted),
                 rec::number(Term::AbsenceDays, absenceDays)},
                rec::number(Term::ServiceDays, serviceDays), Term::RuleLessAbsences);
      REC->step(Term::YearsOfService,
                {rec::number(Term::ServiceDays, serviceDays),
                 rec::number(Term::WindowDays, TBD.DIAS_SAL_PRO)},
                rec::number(Term::YearsOfService, service), Term::RuleServiceYears);
    }

    // The concept's table, or the other one above the salary ceiling.
    TAG.open(0);
    TBD.TABLA_ANT = TAB_C.Tabla;
    if (TBD.VLR_2 > 0) {
      salaryCeiling = TBD.VLR_2 * VSY.ValorUnidad;
      if (salaryCeiling < MOD.SAL_CPT) TBD.TABLA_ANT = TBD.PM2PS12;
      if (REC)
        REC->step(Term::SalaryCeiling,
                  {rec::number(Term::SalaryUnits, TBD.VLR_2),
                   rec::money(Term::UnitValue, VSY.ValorUnidad),
                   rec::money(Term::SalaryCeiling, salaryCeiling),
                   rec::money(Term::ConceptSalary, MOD.SAL_CPT)},
                  rec::text(Term::RangeTable, TBD.TABLA_ANT), Term::RuleCeilingTable);
    }
    RangeMatch m = findRange(TAG, TBD.TABLA_ANT, service);
    if (REC) recordRange(m, service);
    if (m.found) {
      dailySalary = dailySalaryByHours();
      if (m.rowsRead > 1) {
        // The first row's days pay the first year, the matching row's the
        // rest of the service pro rata.
        quantity = m.firstValue + (serviceDays - daysPerYear) * TAG.Valor / daysPerYear;
        const double value = quantity * dailySalary;
        amount = value;
        if (REC) {
          REC->step(
              Term::DaysToPay,
              {rec::number(Term::FirstRowDays, m.firstValue),
               rec::number(Term::ServiceDays, serviceDays),
               rec::number(Term::YearLength, daysPerYear), rec::number(Term::RowDays, TAG.Valor)},
              rec::number(Term::DaysToPay, quantity), Term::RuleTableDays);
          REC->step(
              Term::IndemnityValue,
              {rec::number(Term::DaysToPay, quantity), rec::money(Term::DailySalary, dailySalary)},
              rec::money(Term::IndemnityValue, value), Term::RuleDaysTimesDaily);
          REC->rounded(value, amount);
        }
      } else {
        // Inside the first row's range its whole value is paid.
        quantity = m.firstValue;
        const double value = m.firstValue * dailySalary;
        amount = value;
        if (REC) {
          REC->step(Term::DaysToPay, {rec::number(Term::FirstRowDays, m.firstValue)},
                    rec::number(Term::DaysToPay, quantity), Term::RuleFirstRow);
          REC->step(
              Term::IndemnityValue,
              {rec::number(Term::DaysToPay, quantity), rec::money(Term::DailySalary, dailySalary)},
              rec::money(Term::IndemnityValue, value), Term::RuleDaysTimesDaily);
          REC->rounded(value, amount);
        }
      }
      // The additional table, by months of service, when configured.
      if (!TBD.TBL_COND.blank() && !TBD.TBL_ADIC.blank()) {
        service = service * 12;  // months
        TBD.TABLA_ANT = TBD.TBL_ADIC;
        m = findRange(TAG, TBD.TABLA_ANT, service);
        if (REC) recordRange(m, service);
        if (m.found) {
          // The additional days are paid on the header salary.
          const double headerDaily = div0(LQE.SalarioBase, TNM.HorasMes) * TNM.HorasDia;
          const double before = amount;
          const double value = amount + TAG.Valor * headerDaily;
          amount = value;
          quantity = quantity + TAG.Valor;
          if (REC) {
            REC->step(Term::AdditionalDays,
                      {rec::whole(Term::WholeAmount, before), rec::number(Term::RowDays, TAG.Valor),
                       rec::money(Term::SalaryBase, LQE.SalarioBase),
                       rec::money(Term::DailySalary, headerDaily)},
                      rec::money(Term::IndemnityValue, value), Term::RuleAdditionalDays);
            REC->step(Term::LineQuantity, {}, rec::number(Term::LineQuantity, quantity));
            REC->rounded(value, amount);
          }
        }
      }
    }
    TAG.close(0);
  }

  // The explanation of a search of the range table in the TAG buffer.
  void recordRange(const RangeMatch& m, double value) {
    REC->step(
        Term::RangeRow,
        {rec::text(Term::RangeTable, TBD.TABLA_ANT), rec::number(Term::ValueSought, value),
         rec::number(Term::RowsRead, m.rowsRead), rec::number(Term::FirstRowDays, m.firstValue)},
        rec::flag(Term::RowFound, m.found));
    if (m.found)
      REC->step(Term::RangeRow,
                {rec::number(Term::RangeFrom, TAG.Desde), rec::number(Term::RangeTo, TAG.Hasta)},
                rec::number(Term::RowDays, TAG.Valor));
  }

  struct {
    FixedText<1> PM1PS1;   // "J" = calendar days and 365-day years
    FixedText<1> PM1PS2;   // "A" = deduct absences
    FixedText<1> PM1PS3;   // "I" = service from the reference date
    FixedText<2> PM2PS12;  // table above the salary ceiling
    Decimal7_0 VLR_2;      // salary units forming the ceiling
    int32_t DIAS_SAL_PRO = 0;
    int32_t DIAS_CH_SAL = 0;
    FixedText<2> TABLA_ANT;  // table being searched
    FixedText<2> TBL_ADIC;   // additional table
    FixedText<2> TBL_COND;   // non-blank = the additional table is used
    int32_t DIAS_PAG = 0;    // smallest quantity of the fixed-term line
  } TBD;

  int32_t daysPerYear = 0;
  Amount amount;
  Rate rate;
  double quantity = 0;
  double dailySalary = 0;
  double absenceDays = 0;
  double service = 0;
  double salaryCeiling = 0;
};
}  // namespace

void LD005() {
  TerminationDays().run();
}

}  // namespace finiquito
