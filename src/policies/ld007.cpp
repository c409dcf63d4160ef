// Policy LD007: a percentage of a settlement base, for employees in the
// concept's group (a group membership or an affiliation to an entity for a
// service). The rate comes from the concept's TIM table searched with the
// whole base; the base it is paid on may be capped by a system variable.
#include "finiquito/decimal.hpp"
#include "lookups/lookups.hpp"
#include "lookups/range_table.hpp"
#include "policies/policies.hpp"
#include "procedure/procedure.hpp"

namespace finiquito {

namespace {
class PolicyLD007 : public Procedure {
 public:
  void run() {
    // 1, 2. Configuration.
    auto variable = [this](std::string_view name) { return VARCPTDEF(TAB_C.Concepto, "No", "No", name, 0); };
    TBD.AGRUP_CPT_BA = VARCPTDEF(TAB_C.Concepto, "Ag", "Ag", "Ldf:Agrup_Cpt_BA", 0);
    TBD.N_VAR_SYS = byteValue(variable("Ldf:N_Var_Sys"));
    TBD.PM1PS1 = variable("Ldf:Pm1Ps1");
    TBD.VLR_1 = numericValue(variable("Ldf:Vlr_1"));
    TBD.VLR_2 = numericValue(variable("Ldf:Vlr_2"));
    TBD.N_CON_PER = byteValue(variable("Ldf:N_Con_Per"));
    TBD.ESSEPR = variable("Ldf:EssEpr");

    // 3. Membership.
    const bool member = isMember();
    if (REC)
      REC->step(Term::Membership,
                {rec::text(Term::MembershipCode, TAB_C.CodOGR),
                 rec::text(Term::MembershipValue, TAB_C.ValorOGR),
                 rec::text(Term::Entity, TBD.ESSEPR), rec::text(Term::Service, TBD.ESSSRV)},
                rec::flag(Term::Membership, member));
    if (!member) return;

    // 4. Period condition.
    if (TBD.N_CON_PER > 0) {
      periodConditionMet = isBlank(SVC.LEERCNDPRD(TBD.N_CON_PER)) ? 0 : 1;
      if (REC)
        REC->step(Term::PeriodCondition, {rec::number(Term::ConditionNumber, TBD.N_CON_PER)},
                  rec::flag(Term::PeriodCondition, periodConditionMet != 0));
    }

    // 5, 6. Settlement base, with the salary of a recent window when asked.
    BASELQD(TAB_C.Concepto, TBD.AGRUP_CPT_BA);
    settlementBase = MOD.BASE_B;
    if (TBD.PM1PS1 == "C" && periodConditionMet == 0) {
      const int32_t windowEnd = LQE.Fecha_Ult_Pago.value();
      const double windowStart = windowEnd - TBD.VLR_1 * TNM.DiasPeriodo;
      const double recent = SVC.O_SALPRO(TBD.AGRUP_CPT_BA, EMP.Empleado, EMP.TipoNomina,
                                         EMP.ClaseNomina, toLong(windowStart), windowEnd, 0);
      const double groupBase = settlementBase;
      settlementBase += recent;
      if (REC) {
        REC->step(Term::AmountsPaid,
                  {rec::text(Term::ConceptGroup, TBD.AGRUP_CPT_BA),
                   rec::number(Term::SalaryPeriods, TBD.VLR_1),
                   rec::number(Term::DaysPerPeriod, TNM.DiasPeriodo),
                   rec::date(Term::From, DayNumber(toLong(windowStart))),
                   rec::date(Term::To, DayNumber(windowEnd)),
                   rec::number(Term::PaymentsCount, static_cast<double>(SVC.paymentsSummed()))},
                  rec::money(Term::AmountsPaid, recent));
        REC->step(Term::SettlementBase,
                  {rec::money(Term::GroupBase, groupBase), rec::money(Term::AmountsPaid, recent)},
                  rec::money(Term::SettlementBase, settlementBase));
      }
    }

    // 7, 8.
    if (!(settlementBase > 0)) {
      if (REC) REC->note(Term::NothingToPay);
      return;
    }
    lineBase = settlementBase;

    // 9. The rate row is chosen with the whole base.
    TIM.open(0);
    const RangeMatch m = findRange(TIM, TAB_C.Tabla, settlementBase);
    rowFound = m.found ? 1 : 0;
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
    if (rowFound == 0) {
      TIM.close(0);
      return;
    }

    // 10. A cap strictly below the base lowers what the rate is paid on.
    if (TBD.N_VAR_SYS > 0) {
      cap = SVC.LEERVRBSYS(TBD.N_VAR_SYS);
      if (cap > 0 && cap < settlementBase) lineBase = cap;
      if (REC)
        REC->step(Term::BaseCap,
                  {rec::number(Term::SystemVariable, TBD.N_VAR_SYS), rec::money(Term::Cap, cap),
                   rec::money(Term::SettlementBase, settlementBase)},
                  rec::money(Term::LineBase, lineBase), Term::RuleCap);
    }

    // 11 - 13.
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

    // 14.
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
    TBD.ESSSRV = VARCPTDEF(TAB_C.Concepto, "No", "No", "Ldf:EssSrv", 1);
    if (TBD.ESSSRV.blank()) return false;
    ESE.open(0);
    ESE.clear();
    ESE.IdAfiliacion = EMP.IdAfiliacion;
    ESE.TipoServicio = std::string(rtrim(TBD.ESSSRV));
    ESE.set(2);
    while (ESE.next()) {
      if (!same(ESE.IdAfiliacion, EMP.IdAfiliacion) || !same(ESE.TipoServicio, TBD.ESSSRV)) break;
      if (same(ESE.Entidad, TBD.ESSEPR)) {
        affiliationFound = 1;
        break;
      }
    }
    ESE.close(0);
    return affiliationFound != 0;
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
  int32_t periodConditionMet = 0;
  int32_t affiliationFound = 0;
  int32_t rowFound = 0;
};
}  // namespace

void LD007() { PolicyLD007().run(); }

}  // namespace finiquito
