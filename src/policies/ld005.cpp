// Policy LD005: days of salary paid on termination. A fixed-term contract
// pays the days left to the contract end; any other contract pays, when the
// termination reason entitles to the concept, the days that a range table
// gives for the length of service (another table above a salary ceiling,
// plus an optional additional table by months of service).
#include "finiquito/decimal.hpp"
#include "finiquito/settlement.hpp"
#include "lookups/range_table.hpp"
#include "policies/policies.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {
class PolicyLD005 : public Procedure {
 public:
  void run() {
    // 1, 2. Configuration.
    auto variable = [this](std::string_view name) { return VARCPTDEF(TAB_C.Concepto, "No", "No", name, 0); };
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

    // 3. Counting basis.
    const bool calendar = TBD.PM1PS1 == "J";
    daysPerYear = calendar ? 365 : 360;

    // 4. Only a contract that is not fixed-term asks the termination reason.
    const bool fixedTerm = same(CTB.TerminoFijo, "S");
    if (!fixedTerm && TOMARMTVRET() == 0) return;

    // 5, 6. Salary of the concept.
    if (TBD.DIAS_SAL_PRO <= 0) TBD.DIAS_SAL_PRO = calendar ? 365 : 360;
    const DayNumber R = LQE.F_Retiro;
    MOD.TIPO_SAL = HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1, (R - TBD.DIAS_CH_SAL).value());

    // 7. Absences within the averaging period.
    if (TBD.PM1PS2 == "A") absenceDays = TOMARAPE((R - TBD.DIAS_SAL_PRO).value(), MOD.FACTOR);

    // 8.
    if (fixedTerm)
      fixedTermCount(calendar);
    else
      serviceTableCount(calendar);

    // 11.
    if (amount > 0) SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, quantity);
  }

 private:
  // The days from the termination date to the contract end.
  void fixedTermCount(bool calendar) {
    // With the extra day the header holds the day after the real termination.
    const DayNumber terminated = same(VLD.DiaAdicional, "S") ? LQE.F_Retiro - 1 : LQE.F_Retiro;
    const DayNumber contractEnd = EMP.F_FinContrato;
    MOD.SAL_CPT = MOD.SAL_PRO;
    const int64_t days = calendar ? contractEnd - terminated : commercialDays(terminated, contractEnd) + 1;
    dailySalary = div0(MOD.SAL_CPT, TNM.HorasMes) * TNM.HorasDia;
    amount = static_cast<double>(days) * dailySalary;
    quantity = static_cast<double>(days);
    if (TBD.DIAS_PAG > days) quantity = TBD.DIAS_PAG;
  }

  // The days that the service tables give for the length of service.
  void serviceTableCount(bool calendar) {
    const DayNumber R = LQE.F_Retiro;
    const DayNumber start = TBD.PM1PS3 == "I" ? EMP.F_Referencia : EMP.F_Ingreso;
    double serviceDays = static_cast<double>(calendar ? R - start : commercialDays(start, R));
    serviceDays -= absenceDays;
    // In years when DIAS_SAL_PRO holds a year's length, as its default does.
    service = serviceDays / TBD.DIAS_SAL_PRO;

    TAG.open(0);
    TBD.TABLA_ANT = TAB_C.Tabla;
    if (TBD.VLR_2 > 0) {
      salaryCeiling = TBD.VLR_2 * VSY.ValorUnidad;
      if (salaryCeiling < MOD.SAL_CPT) TBD.TABLA_ANT = TBD.PM2PS12;
    }
    RangeMatch m = findRange(TAG, TBD.TABLA_ANT, service);
    if (m.found) {
      dailySalary = div0(MOD.SAL_CPT, TNM.HorasMes) * TNM.HorasDia;
      if (m.rowsRead > 1) {
        // The first row's days pay the first year, the matching row's the
        // rest of the service pro rata.
        quantity = m.firstValue + (serviceDays - daysPerYear) * TAG.Valor / daysPerYear;
        amount = quantity * dailySalary;
      } else {
        // Inside the first row's range its whole value is paid.
        quantity = m.firstValue;
        amount = m.firstValue * dailySalary;
      }
      if (!TBD.TBL_COND.blank() && !TBD.TBL_ADIC.blank()) {
        service = service * 12;  // months
        TBD.TABLA_ANT = TBD.TBL_ADIC;
        m = findRange(TAG, TBD.TABLA_ANT, service);
        if (m.found) {
          // The additional days are paid on the header salary.
          amount = amount + TAG.Valor * (div0(LQE.SalarioBase, TNM.HorasMes) * TNM.HorasDia);
          quantity = quantity + TAG.Valor;
        }
      }
    }
    TAG.close(0);
  }

  struct {
    FixedText<1> PM1PS1;     // "J" = calendar days and 365-day years
    FixedText<1> PM1PS2;     // "A" = deduct absences
    FixedText<1> PM1PS3;     // "I" = service from the reference date
    FixedText<2> PM2PS12;    // table above the salary ceiling
    Decimal7_0 VLR_2;        // salary units forming the ceiling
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

void LD005() { PolicyLD005().run(); }

}  // namespace finiquito
