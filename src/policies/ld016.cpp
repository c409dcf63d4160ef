// Policy LD016: vacation indemnity. Pays days of the daily salary: either the
// pending vacation days that LD003 left in GLO.DIAS_VAC, or the years of
// service less the vacation days already granted times a configured factor.
// Absences move the hire date in the EMP buffer forward, for this and every
// later concept of the employee.
#include <cmath>

#include "finiquito/decimal.hpp"
#include "finiquito/settlement.hpp"
#include "policies/policies.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {

class VacationIndemnity : public Procedure {
 public:
  void run() {
    resolve();
    daysPerYear = TBD.PM1PS1 == "J" ? 365 : 360;

    if (TBD.PM1PS2 == "A") {
      absenceDays = TOMARAPE(0, MOD.FACTOR);
      EMP.F_Ingreso = DayNumber(toLong(EMP.F_Ingreso.value() + absenceDays));
    }

    if (!(TBD.D_VAC == "S")) serviceYears();

    if (numericValue(HALLARSLRCPT(TAB_C.Concepto, TBD.DIAS_SAL_PRO, TBD.PM1PS1,
                                  toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_CH_SAL))) != 0)
      return;
    if (!TBD.AGRUP_CPT_AC.blank())
      groupValue = SVC.O_SALPRO(TBD.AGRUP_CPT_AC, EMP.Empleado, EMP.TipoNomina, EMP.ClaseNomina,
                                toLong(static_cast<double>(LQE.F_Retiro.value()) - TBD.DIAS_SAL_PRO),
                                LQE.F_Retiro.value(), 0);
    MOD.SAL_CPT = MOD.SAL_CPT + groupValue;
    // Hours per month of 0 gives a daily salary of 0: nothing is paid.
    dailySalary = div0(MOD.SAL_CPT, TNM.HorasMes) * TNM.HorasDia;

    if (TBD.D_VAC == "S") {
      if (GLO.DIAS_VAC > 0) {
        daysToPay = GLO.DIAS_VAC;
        amount = GLO.DIAS_VAC * dailySalary;
      }
    } else {
      daysToPay = years - grantedDays * TBD.DIAS_PAG;
      amount = dailySalary * daysToPay;
    }
    if (amount > 0) SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, rate, daysToPay);
  }

 private:
  void resolve() {
    TBD = Tbd{};
    auto v = [this](const char* level, const char* name) {
      return VARCPTDEF(TAB_C.Concepto, level, level, name, 0);
    };
    TBD.AGRUP_CPT_AC = v("Ag", "Ldf:Agrup_Cpt_AC");
    TBD.PM1PS1 = v("No", "Ldf:Pm1Ps1");
    TBD.PM1PS2 = v("No", "Ldf:Pm1Ps2");
    TBD.PM1PS4 = v("No", "Ldf:Pm1Ps4");
    TBD.DIAS_SAL_PRO = longValue(v("No", "Ldf:Dias_sal_pro"));
    TBD.DIAS_CH_SAL = longValue(v("No", "Ldf:Dias_CH_Sal"));
    TBD.D_VAC = v("No", "Ldf:DiasVac");
    TBD.DIAS_PAG = longValue(v("No", "LdfDfs:Dias_Pag"));
  }

  // Calendar years decide whether granted vacation is looked up; the years of
  // service count both ends, rounded down below half a year when asked.
  void serviceYears() {
    const double calendarYears = LQE.F_Retiro.year() - EMP.F_Ingreso.year();
    VAC.open(0);
    if (calendarYears > 0) grantedDays = VEAULTPAG();
    VAC.close(0);
    years = static_cast<double>(LQE.F_Retiro - EMP.F_Ingreso + 1) / daysPerYear;
    if (!same(CTB.TerminoFijo, "S") && TBD.PM1PS4 == "F") {
      const double whole = std::trunc(years);
      if (years - whole < 0.5) years = whole;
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

void LD016() { VacationIndemnity().run(); }

}  // namespace finiquito
