// Concept salary: the employee's monthly salary replaced or completed, as the
// concept's salary type says, by the average of what was paid in a window
// before the termination date, by the transport allowance below a ceiling,
// or by the hourly average when the salary changed shortly before leaving.
// Results in MOD.SAL_CPT, MOD.SAL_BAS and MOD.SAL_PRO.
#include "finiquito/decimal.hpp"
#include "lookups/lookups.hpp"
#include "procedure/procedure.hpp"

namespace finiquito {

namespace {
class ConceptSalary : public Procedure {
 public:
  std::string run(std::string_view cpt, int32_t windowLength, std::string_view mode,
                  int32_t changeLimit) {
    // Salary type and days of pay, silently.
    CPTO_REL(TAB_C.Concepto, 0);
    // The salary starts as the header's basic salary.
    MOD.SAL_BAS = LQE.SalarioBase;
    if (REC) REC->step(Term::SalaryStart, {}, rec::money(Term::SalaryBase, MOD.SAL_BAS));
    // The groups of the extra amount and of the hourly average; whether the
    // days of the termination month are left out of a day average.
    TBD.AGRUP_CPT_AH = VARCPTDEF(cpt, "Ag", "Ag", "Ldf:Agrup_Cpt_AH", 0);
    TBD.AGRUP_CPT_BH = VARCPTDEF(cpt, "Ag", "Ag", "Ldf:Agrup_Cpt_BH", 0);
    TBD.DIASMENOS = longValue(VARCPTDEF(cpt, "No", "No", "Ldf:DiasMenos", 0));
    // The window average, unless the basic salary is asked for with no extra amount.
    if (!(MOD.TIPO_SAL == "B" && TBD.AGRUP_CPT_AH.blank()))
      windowAverage(cpt, windowLength, mode);
    else if (REC)
      REC->note(Term::NoAverageForBasicSalary);
    // The alternative salary starts as the header's basic salary too.
    MOD.SAL_PRO = LQE.SalarioBase;
    // Transport allowance for a salary strictly below the ceiling.
    LOC.AUXTRP = VARCPTDEF(TAB_C.Concepto, "No", "No", "Ldf:AuxRSI", 0);
    if (LOC.AUXTRP == "S")
      TBD.N_VAR_SYS = byteValue(VARCPTDEF(TAB_C.Concepto, "RS", EMP.CodRS, "LdfDfs:N_Var_Sys", 0));
    else
      TBD.N_VAR_SYS = byteValue(VARCPTDEF(cpt, "No", "No", "Ldf:N_Var_Sys", 0));
    if (TBD.N_VAR_SYS > 0) {
      LOC.VARSYS = SVC.LEERVRBSYS(TBD.N_VAR_SYS);
      const bool below = LOC.VARSYS > 0 && LQE.SalarioBase < LOC.VARSYS;
      if (below) {
        TBD.VLR_1 = numericValue(VARCPTDEF(cpt, "No", "No", "Ldf:Vlr_1", 0));
        MOD.SAL_PRO = MOD.SAL_PRO + TBD.VLR_1;
      }
      if (REC)
        REC->step(
            Term::Allowance,
            {rec::number(Term::SystemVariable, TBD.N_VAR_SYS),
             rec::money(Term::AllowanceCeiling, LOC.VARSYS),
             rec::money(Term::SalaryBase, LQE.SalarioBase), rec::flag(Term::BelowCeiling, below),
             rec::money(Term::AllowanceAmount, below ? static_cast<double>(TBD.VLR_1) : 0.0)},
            rec::money(Term::AlternativeSalary, MOD.SAL_PRO), Term::RuleAllowance);
    } else if (REC) {
      REC->note(Term::NoAllowance);
    }
    // A recent salary change: the hourly average of the window, per month.
    const bool recentChange =
        changeLimit <= EMP.F_UltAumento.value() && EMP.F_UltAumento <= LQE.F_Retiro;
    if (REC)
      REC->step(Term::RecentRaise,
                {rec::date(Term::LatestRaise, EMP.F_UltAumento),
                 rec::date(Term::ChangeLimit, DayNumber(changeLimit)),
                 rec::date(Term::TerminationDate, LQE.F_Retiro)},
                rec::flag(Term::RecentRaise, recentChange), Term::RuleRecentRaise);
    if (recentChange) {
      LOC.VLRACU = paid(TBD.AGRUP_CPT_BA, LOC.FCHINI, LOC.FCHFNL, 0);
      if (REC) recordPaid(Term::AmountsPaid, TBD.AGRUP_CPT_BA, LOC.FCHINI, LOC.FCHFNL, LOC.VLRACU);
      LOC.HRSACU = paid(TBD.AGRUP_CPT_BH, LOC.FCHINI, LOC.FCHFNL, 1);
      if (REC) recordPaid(Term::HoursPaid, TBD.AGRUP_CPT_BH, LOC.FCHINI, LOC.FCHFNL, LOC.HRSACU);
      if (LOC.VLRACU > 0 && LOC.HRSACU > 0) {
        MOD.SAL_PRO = LOC.VLRACU / LOC.HRSACU * TNM.HorasMes;
        if (REC)
          REC->step(
              Term::HourlyAverageSalary,
              {rec::money(Term::AmountsPaid, LOC.VLRACU), rec::number(Term::HoursPaid, LOC.HRSACU),
               rec::number(Term::HoursPerMonth, TNM.HorasMes)},
              rec::money(Term::AlternativeSalary, MOD.SAL_PRO), Term::RuleHourlyAverage);
      }
    }
    // The salary by salary type.
    if (MOD.TIPO_SAL == "B") {
      MOD.SAL_CPT = (recentChange || LOC.VLREXT > 0) ? MOD.SAL_BAS : MOD.SAL_PRO;
    } else if (MOD.TIPO_SAL == "M") {
      if (MOD.SAL_PRO > MOD.SAL_BAS) MOD.SAL_BAS = MOD.SAL_PRO;
      MOD.SAL_CPT = MOD.SAL_BAS;
    } else if (MOD.TIPO_SAL == "P") {
      if (!TBD.AGRUP_CPT_AH.blank() && LOC.VLREXT <= 0) MOD.SAL_BAS = MOD.SAL_PRO;
      MOD.SAL_CPT = MOD.SAL_BAS;
    } else if (MOD.TIPO_SAL == "U") {
      MOD.SAL_BAS = MOD.SAL_BAS + MOD.SAL_PRO;
      MOD.SAL_CPT = MOD.SAL_BAS;
    } else {
      MOD.SAL_CPT = MOD.SAL_BAS;
    }
    if (REC)
      REC->step(
          Term::ConceptSalary,
          {rec::text(Term::SalaryType, MOD.TIPO_SAL), rec::money(Term::AverageSalary, MOD.SAL_BAS),
           rec::money(Term::AlternativeSalary, MOD.SAL_PRO),
           rec::money(Term::ExtraAmount, LOC.VLREXT), rec::flag(Term::RecentRaise, recentChange)},
          rec::money(Term::ConceptSalary, MOD.SAL_CPT), salaryRule(recentChange));
    // The answer is the salary type.
    return MOD.TIPO_SAL.str();
  }

 private:
  double paid(std::string_view group, int32_t first, int32_t last, uint8_t kind) {
    return SVC.O_SALPRO(group, EMP.Empleado, EMP.TipoNomina, EMP.ClaseNomina, first, last, kind);
  }

  // The explanation: what the last paid() summed, and the value kept of it.
  void recordPaid(Term what, std::string_view group, int32_t first, int32_t last, double kept) {
    REC->step(what,
              {rec::text(Term::ConceptGroup, group), rec::date(Term::From, DayNumber(first)),
               rec::date(Term::To, DayNumber(last)),
               rec::number(Term::PaymentsCount, static_cast<double>(SVC.paymentsSummed()))},
              rec::money(what, kept));
  }
  // Which rule of the salary type gave the concept salary.
  Term salaryRule(bool recentChange) const {
    if (MOD.TIPO_SAL == "B")
      return (recentChange || LOC.VLREXT > 0) ? Term::RuleBasicAverage : Term::RuleBasicAlternative;
    if (MOD.TIPO_SAL == "M") return Term::RuleHigher;
    if (MOD.TIPO_SAL == "P") return Term::RuleAverage;
    if (MOD.TIPO_SAL == "U") return Term::RuleBasicPlusAverage;
    return Term::RuleAverageAsIs;
  }

  // Average of what was paid in the window (or, when nothing was, of the
  // hourly wages), as a monthly salary in MOD.SAL_BAS. Leaves the window and
  // the grouping codes for the recent-change rule.
  void windowAverage(std::string_view cpt, int32_t windowLength, std::string_view mode) {
    const bool extraDay = extraDayOn();
    const int32_t retiro = LQE.F_Retiro.value();
    // No group to average: the basic salary stays.
    LOC.VLRACU = 0;
    TBD.AGRUP_CPT_BA = VARCPTDEF(cpt, "Ag", "Ag", "Ldf:Agrup_Cpt_BA", 0);
    if (TBD.AGRUP_CPT_BA.blank()) {
      if (REC) REC->note(Term::NoGroupToAverage);
      return;
    }
    // The window ends on the termination date; mode "C" finds its start by
    // commercial dates, counted from the real termination date.
    LOC.FCHFNL = retiro;
    LOC.FCHINI = toLong(static_cast<double>(int64_t{retiro} - windowLength));
    if (same(mode, "C"))
      LOC.FCHINI = SVC.O_FCHCOMERCIAL(realTerminationDate().value(), windowLength, "-");
    // Not before the hire date.
    const bool hiredInWindow = EMP.F_Ingreso.value() > LOC.FCHINI;
    if (hiredInWindow) LOC.FCHINI = EMP.F_Ingreso.value();
    if (REC)
      REC->step(
          Term::AveragingWindow,
          {rec::number(Term::WindowDays, windowLength),
           rec::phrase(Term::CountingMode,
                       same(mode, "C") ? Term::CommercialDates : Term::CalendarDays),
           rec::date(Term::To, DayNumber(LOC.FCHFNL)), rec::flag(Term::ExtraDayOn, extraDay),
           rec::flag(Term::HiredInWindow, hiredInWindow), rec::date(Term::HireDate, EMP.F_Ingreso)},
          rec::date(Term::From, DayNumber(LOC.FCHINI)));
    // What the group paid in the window.
    LOC.HRSACU = 0;
    LOC.VLRACU = paid(TBD.AGRUP_CPT_BA, LOC.FCHINI, LOC.FCHFNL, 0);
    if (REC) recordPaid(Term::AmountsPaid, TBD.AGRUP_CPT_BA, LOC.FCHINI, LOC.FCHFNL, LOC.VLRACU);
    // The extra amount over the short window (not cut at the hire date).
    LOC.VLREXT = 0;
    CLQ.DIAS_MIN = longValue(VARCPTDEF(cpt, "No", "No", "Ldf:Dias_Min", 0));
    if (!TBD.AGRUP_CPT_AH.blank()) {
      LOC.FCHINIEXT = CLQ.DIAS_MIN > 0 ? LOC.FCHFNL - CLQ.DIAS_MIN : LOC.FCHINI;
      LOC.VLREXT = paid(TBD.AGRUP_CPT_AH, LOC.FCHINIEXT, LOC.FCHFNL, 0);
      if (REC)
        recordPaid(Term::ExtraAmount, TBD.AGRUP_CPT_AH, LOC.FCHINIEXT, LOC.FCHFNL, LOC.VLREXT);
    }
    // The average of the window: of what was paid, or of the hourly wages.
    TBD.AGRUP_CPT_BH = VARCPTDEF(cpt, "Ag", "Ag", "Ldf:Agrup_Cpt_BH", 0);
    LOC.VLRPGD = LOC.VLRACU;
    const DayNumber start(LOC.FCHINI);
    if (LOC.VLRPGD > 0 || MOD.TIPO_SAL == "U") {
      // Average of what was paid.
      if (TBD.AGRUP_CPT_BH.blank()) {
        // Per day.
        if (same(mode, "J")) {
          LOC.DIATTLPRM = toUShort(static_cast<double>(LQE.F_Retiro - start));
        } else {
          LOC.DIATTLPRM = toUShort(windowLength);
          if (hiredInWindow)
            LOC.DIATTLPRM = toUShort(static_cast<double>(commercialDays(start, LQE.F_Retiro)));
        }
        // The days of the termination month left out; when there are fewer
        // days than that, the whole window is the divisor.
        bool byWindow = false, monthLeftOut = false;
        if (hiredInWindow && LOC.DIATTLPRM <= windowLength && TBD.DIASMENOS > 0) {
          const DayNumber d = realTerminationDate();
          const int64_t monthDays = d - d.firstOfMonth() + 1;
          if (LOC.DIATTLPRM < monthDays) {
            byWindow = true;
          } else {
            LOC.DIATTLPRM = static_cast<uint16_t>(LOC.DIATTLPRM - monthDays);
            monthLeftOut = true;
          }
        }
        // A zero divisor (no window, no days left) gives 0 rather than stopping the run.
        const double paidTotal = LOC.VLRACU;
        const bool wholeWindow = byWindow || LOC.DIATTLPRM > windowLength;
        if (wholeWindow)
          LOC.VLRACU = div0(LOC.VLRACU, windowLength);
        else
          LOC.VLRACU = div0(LOC.VLRACU, LOC.DIATTLPRM);
        if (REC)
          REC->step(
              Term::DailyAverage,
              {rec::money(Term::AmountsPaid, paidTotal),
               rec::number(Term::DaysDivisor, wholeWindow ? windowLength : LOC.DIATTLPRM),
               rec::phrase(Term::Divisor, wholeWindow ? Term::WholeWindow : Term::DaysInWindow),
               rec::flag(Term::TerminationMonthLeftOut, monthLeftOut)},
              rec::money(Term::DailyAverage, LOC.VLRACU));
      } else {
        // Per hour, times the hours of a day.
        LOC.HRSACU = paid(TBD.AGRUP_CPT_BH, LOC.FCHINI, LOC.FCHFNL, 1);
        if (REC) recordPaid(Term::HoursPaid, TBD.AGRUP_CPT_BH, LOC.FCHINI, LOC.FCHFNL, LOC.HRSACU);
        const double paidTotal = LOC.VLRACU;
        if (LOC.HRSACU > 0) LOC.VLRACU = LOC.VLRACU / LOC.HRSACU * TNM.HorasDia;
        if (REC)
          REC->step(
              Term::DailyAverage,
              {rec::money(Term::AmountsPaid, paidTotal), rec::number(Term::HoursPaid, LOC.HRSACU),
               rec::number(Term::HoursPerDay, TNM.HorasDia)},
              rec::money(Term::DailyAverage, LOC.VLRACU), Term::RulePerHour);
      }
      // Per day to per month (0 for a payroll type without hours a day).
      const double daily = LOC.VLRACU;
      LOC.VLRACU = div0(LOC.VLRACU, TNM.HorasDia) * TNM.HorasMes;
      if (REC)
        REC->step(
            Term::MonthlyAverage,
            {rec::money(Term::DailyAverage, daily), rec::number(Term::HoursPerDay, TNM.HorasDia),
             rec::number(Term::HoursPerMonth, TNM.HorasMes)},
            rec::money(Term::AverageSalary, LOC.VLRACU), Term::RuleMonthly);
    } else {
      // Nothing paid: the hourly wages, the days before the last change
      // inside the window at the earlier wage.
      LOC.HRSACU = 0;
      LOC.FCHULTSLR = EMP.F_UltAumento.value();
      if (LOC.FCHULTSLR < LOC.FCHINI) LOC.FCHULTSLR = LOC.FCHINI - 1;
      LOC.DIAPRM = toUShort(windowLength);
      LOC.DIAANO = toUShort(static_cast<double>(commercialDays(start, LQE.F_Retiro)));
      if (LOC.DIAPRM > LOC.DIAANO) LOC.DIAPRM = LOC.DIAANO;
      LOC.DIACMB = commercialDays(start, DayNumber(LOC.FCHULTSLR));
      LOC.VLRACU = GLO.W_SALH_ACT * LOC.DIAPRM * TNM.HorasDia;
      LOC.HRSACU = LOC.DIAPRM * TNM.HorasDia;
      if (LOC.DIACMB > 0) {
        LOC.VLRACU = GLO.W_SALH_ACT * static_cast<double>(LOC.DIAPRM - LOC.DIACMB) * TNM.HorasDia +
                     GLO.W_SALH_ANT * static_cast<double>(LOC.DIACMB) * TNM.HorasDia;
      }
      // No days in the window or no hours a day: 0 rather than stopping the run.
      const double wages = LOC.VLRACU;
      LOC.VLRACU = div0(div0(LOC.VLRACU, LOC.DIAPRM), TNM.HorasDia) * TNM.HorasMes;
      if (REC)
        REC->step(
            Term::WageAverage,
            {rec::number(Term::HourlyWageNow, GLO.W_SALH_ACT),
             rec::number(Term::HourlyWageBefore, GLO.W_SALH_ANT),
             rec::number(Term::DaysInWindow, LOC.DIAPRM),
             rec::number(Term::DaysAtEarlierWage, static_cast<double>(LOC.DIACMB)),
             rec::number(Term::HoursPerDay, TNM.HorasDia), rec::money(Term::WagesOfWindow, wages),
             rec::number(Term::HoursPerMonth, TNM.HorasMes)},
            rec::money(Term::AverageSalary, LOC.VLRACU), Term::RuleWages);
    }
    // The window average is the averaged salary.
    MOD.SAL_BAS = LOC.VLRACU;
  }

  struct {
    FixedText<4> AGRUP_CPT_AH;
    FixedText<4> AGRUP_CPT_BA;
    FixedText<4> AGRUP_CPT_BH;
    uint8_t N_VAR_SYS = 0;
    Decimal7_0 VLR_1;
    int32_t DIASMENOS = 0;
  } TBD;
  struct {
    int32_t DIAS_MIN = 0;
  } CLQ;
  struct {
    FixedText<1> AUXTRP;
    int32_t VARSYS = 0;
    int32_t FCHINI = 0;
    int32_t FCHFNL = 0;
    int32_t FCHINIEXT = 0;
    int32_t FCHULTSLR = 0;
    uint16_t DIATTLPRM = 0;
    uint16_t DIAPRM = 0;
    uint16_t DIAANO = 0;
    int64_t DIACMB = 0;
    Decimal15_2 VLRACU;
    Decimal15_2 HRSACU;
    Decimal15_2 VLREXT;
    Decimal15_2 VLRPGD;
  } LOC;
};
}  // namespace

std::string HALLARSLRCPT(std::string_view cpt, int32_t windowLength, std::string_view mode,
                         int32_t changeLimit) {
  return ConceptSalary().run(cpt, windowLength, mode, changeLimit);
}

}  // namespace finiquito
