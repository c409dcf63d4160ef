// Policy LD007: a percentage of a settlement base, for employees in the
// concept's group (a group membership or an affiliation to an entity for a
// service). The rate comes from the concept's TIM table searched with the
// whole base; the base it is paid on may be capped by a system variable.
#include "finiquito/decimal.hpp"
#include "lookups/range_table.hpp"
#include "policies/policies.hpp"
#include "policies/policy.hpp"

namespace finiquito {

namespace {
class GroupPercentage : public Policy {
 public:
  void run() {
    // The concept's settings.
    TBD.AGRUP_CPT_BA = groupVariable("Ldf:Agrup_Cpt_BA");
    TBD.N_VAR_SYS = byteValue(variable("Ldf:N_Var_Sys"));
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.VLR_1 = numericValue(variable("Ldf:Vlr_1"));
    TBD.VLR_2 = numericValue(variable("Ldf:Vlr_2"));
    TBD.N_CON_PER = byteValue(variable("Ldf:N_Con_Per"));
    TBD.ESSEPR = variable("Ldf:EssEpr");

    // Only a member of the concept's group is paid.
    const bool member = isMember();
    if (REC)
      REC->step(Term::Membership,
                {rec::text(Term::MembershipCode, TAB_C.CodOGR),
                 rec::text(Term::MembershipValue, TAB_C.ValorOGR),
                 rec::text(Term::Entity, TBD.ESSEPR), rec::text(Term::Service, TBD.ESSSRV)},
                rec::flag(Term::Membership, member));
    if (!member) return;

    // The period condition, when the concept names one.
    if (TBD.N_CON_PER > 0) {
      periodConditionMet = !isBlank(SVC.LEERCNDPRD(TBD.N_CON_PER));
      if (REC)
        REC->step(Term::PeriodCondition, {rec::number(Term::ConditionNumber, TBD.N_CON_PER)},
                  rec::flag(Term::PeriodCondition, periodConditionMet));
    }

    // Settlement base, with the salary of a recent window when asked and the
    // period condition is not met.
    BASELQD(TAB_C.Concepto, TBD.AGRUP_CPT_BA);
    settlementBase = MOD.BASE_B;
    if (TBD.PM1PS1 == "C" && !periodConditionMet) {
      const DayNumber windowEnd = LQE.Fecha_Ult_Pago;
      const double windowStart = windowEnd.value() - TBD.VLR_1 * TNM.DiasPeriodo;
      const double recent =
          SVC.O_SALPRO(TBD.AGRUP_CPT_BA, EMP.Empleado, EMP.TipoNomina, EMP.ClaseNomina,
                       toLong(windowStart), windowEnd.value(), 0);
      const double groupBase = settlementBase;
      settlementBase += recent;
      if (REC) {
        REC->step(
            Term::AmountsPaid,
            {rec::text(Term::ConceptGroup, TBD.AGRUP_CPT_BA),
             rec::number(Term::SalaryPeriods, TBD.VLR_1),
             rec::number(Term::DaysPerPeriod, TNM.DiasPeriodo),
             rec::date(Term::From, DayNumber(toLong(windowStart))), rec::date(Term::To, windowEnd),
             rec::number(Term::PaymentsCount, static_cast<double>(SVC.paymentsSummed()))},
            rec::money(Term::AmountsPaid, recent));
        REC->step(Term::SettlementBase,
                  {rec::money(Term::GroupBase, groupBase), rec::money(Term::AmountsPaid, recent)},
                  rec::money(Term::SettlementBase, settlementBase));
      }
    }

    // Nothing to pay on a base that is not positive.
    if (!(settlementBase > 0)) {
      if (REC) REC->note(Term::NothingToPay);
      return;
    }
    lineBase = settlementBase;

    // The rate row is chosen with the whole base.
    TIM.open(0);
    const RangeMatch m = findRange(TIM, TAB_C.Tabla, settlementBase);
    rowFound = m.found;
    if (REC) {
      REC->step(
          Term::RangeRow,
          {rec::text(Term::RangeTable, TAB_C.Tabla), rec::money(Term::ValueSought, settlementBase),
           rec::number(Term::RowsRead, m.rowsRead)},
          rec::flag(Term::RowFound, m.found));
      if (m.found)
        REC->step(Term::RangeRow,
                  {rec::number(Term::RangeFrom, TIM.Desde), rec::number(Term::RangeTo, TIM.Hasta)},
                  rec::number(Term::RowRate, TIM.Valor));
    }
    if (!rowFound) {
      TIM.close(0);
      return;
    }

    // A cap strictly below the base lowers what the rate is paid on.
    if (TBD.N_VAR_SYS > 0) {
      cap = SVC.LEERVRBSYS(TBD.N_VAR_SYS);
      if (cap > 0 && cap < settlementBase) lineBase = cap;
      if (REC)
        REC->step(Term::BaseCap,
                  {rec::number(Term::SystemVariable, TBD.N_VAR_SYS), rec::money(Term::Cap, cap),
                   rec::money(Term::SettlementBase, settlementBase)},
                  rec::money(Term::LineBase, lineBase), Term::RuleCap);
    }

    // The line: the row's rate, over the divisor (100 by default), as a
    // percentage of the line base.
    if (TBD.VLR_2 <= 0) TBD.VLR_2 = 100.0;
    const double value = TIM.Valor / TBD.VLR_2 * lineBase / 100;
    amount = value;
    if (REC) {
      REC->step(Term::RateValue,
                {rec::number(Term::RowRate, TIM.Valor), rec::number(Term::RateDivisor, TBD.VLR_2),
                 rec::money(Term::LineBase, lineBase)},
                rec::money(Term::RateValue, value), Term::RuleRateOfBase);
      REC->rounded(value, amount);
      if (!(amount > 0)) REC->note(Term::NothingToPay);
    }
    if (amount > 0) SVC.GRABARLQD(TAB_C.Concepto, lineBase, amount, 0, 0, "");

    TIM.close(0);
  }

 private:
  // The employee belongs to the concept's group: by a membership record with
  // the required value, or, when an entity is configured, by an affiliation
  // to it for the configured service.
  bool isMember() {
    if (TBD.ESSEPR.blank()) {
      OGR.clear();
      OGR.Empleado = EMP.Empleado;
      OGR.Codigo = TAB_C.CodOGR;
      return OGR.get(2) && same(OGR.Valor, TAB_C.ValorOGR);
    }
    TBD.ESSSRV = variable("Ldf:EssSrv", 1);
    if (TBD.ESSSRV.blank()) return false;
    ESE.open(0);
    ESE.clear();
    ESE.IdAfiliacion = EMP.IdAfiliacion;
    ESE.TipoServicio = std::string(rtrim(TBD.ESSSRV));
    ESE.set(2);
    while (ESE.next()) {
      if (!same(ESE.IdAfiliacion, EMP.IdAfiliacion) || !same(ESE.TipoServicio, TBD.ESSSRV)) break;
      if (same(ESE.Entidad, TBD.ESSEPR)) {
        affiliationFound = true;
        break;
      }
    }
    ESE.close(0);
    return affiliationFound;
  }

  struct {
    FixedText<4> AGRUP_CPT_BA;  // group whose settled values form the base
    uint8_t N_CON_PER = 0;      // period condition to test (0 = none)
    uint8_t N_VAR_SYS = 0;      // system variable holding the cap (0 = none)
    FixedText<1> PM1PS1;        // "C" = add the salary of a recent window
    Decimal7_0 VLR_1;           // window length in salary periods
    Decimal7_0 VLR_2;           // divisor of the table rate (0 = 100)
    FixedText<2> ESSEPR;        // entity of the affiliation (blank = group test)
    FixedText<2> ESSSRV;        // service of the affiliation
  } TBD;

  double settlementBase = 0;
  double lineBase = 0;
  double cap = 0;
  Amount amount;
  bool periodConditionMet = false;
  bool affiliationFound = false;
  bool rowFound = false;
};
}  // namespace

void LD007() {
  GroupPercentage().run();
}

}  // namespace finiquito
