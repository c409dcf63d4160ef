// Policy LD003: vacation. Years of service (whole or proportional, optionally
// less absences), the vacation days they earn at the class's yearly rate, less
// the days already granted; the pending days are left in GLO.DIAS_VAC for the
// vacation indemnity and paid at the concept's daily salary.
#include <cmath>

#include "finiquito/decimal.hpp"
#include "finiquito/settlement.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {

class VacationPolicy : public Procedure {
 public:
  void run() {
    resolve();
    GLO.DIAS_VAC = 0;

    const bool calendar = TBD.PM1PS1 == "J";
    serviceDays = calendar ? static_cast<double>(LQE.F_Retiro - EMP.F_Ingreso)
                           : static_cast<double>(commercialDays(EMP.F_Ingreso, LQE.F_Retiro));
    yearLength = calendar ? 365 : 360;
    if (TBD.DIAS_SAL_PRO <= 0) TBD.DIAS_SAL_PRO = calendar ? 365 : 360;

    // Nothing is settled until the service exceeds the minimum.
    if (!(TBD.DIAS_MINIMOS < serviceDays)) return;
    vacationDays();
    if (pendingDays > 0) writeLine();
  }

 private:
  void resolve() {
    TBD = Tbd{};
    auto v = [this](const char* name) { return VARCPTDEF(TAB_C.Concepto, "No", "No", name, 0); };
    TBD.PM1PS1 = v("Ldf:Pm1Ps1");
    TBD.PM1PS2 = v("Ldf:Pm1Ps2");
    TBD.PM1PS4 = v("Ldf:Pm1Ps4");
    TBD.VLR_2 = numericValue(v("Ldf:Vlr_2"));
    TBD.DIAS_SAL_PRO = longValue(v("Ldf:Dias_Sal_Pro"));
    TBD.DIAS_CH_SAL = longValue(v("Ldf:Dias_CH_Sal"));
    TBD.DIAS_MINIMOS = longValue(v("LdfDfs:Dias_Minimos"));
  }

  void vacationDays() {
    absenceDays = 0;
    if (TBD.PM1PS2 == "A")
      absenceDays = TOMARAPE(toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_SAL_PRO), MOD.FACTOR);

    proportional = same(CTB.TerminoFijo, "S") ? 1 : TOMARMTVRET();

    if (TBD.PM1PS4 == "F") {
      years = (serviceDays - absenceDays) / yearLength;
      const double whole = std::trunc(years);
      if (proportional == 0 && TBD.VLR_2 / 100 > years && years - whole < 0.5) years = whole;
    } else {
      years = static_cast<double>(LQE.F_Retiro.year() - EMP.F_Ingreso.year() + 1);
      if (proportional == 1) years = static_cast<double>(LQE.F_Retiro - EMP.F_Ingreso) / yearLength;
    }

    // No whole year left: a share of the service days.
    entitledDays = years > 0 ? years * CNM.DiasVacAno : CNM.DiasVacAno * serviceDays / yearLength;

    paidDays = 0;
    if (years > 0) {
      paidDays = VEAULTPAG();
      if (!(paidDays > 0)) message("Empleado sin registro de vacaciones pagadas");
    }
    pendingDays = entitledDays - paidDays;
    GLO.DIAS_VAC = pendingDays;
  }

  void writeLine() {
    MOD.TIPO_SAL = HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1,
                                toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_CH_SAL));
    // Hours per month of 0 pays nothing rather than a non-finite amount.
    lineValue = div0(pendingDays * MOD.SAL_CPT * TNM.HorasDia, TNM.HorasMes);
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
  int32_t proportional = 0;
  double years = 0;
  double entitledDays = 0;
  double paidDays = 0;
  double pendingDays = 0;
  Amount lineValue;
};

}  // namespace

void LD003() { VacationPolicy().run(); }

}  // namespace finiquito
