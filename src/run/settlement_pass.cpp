// Employee settlement pass: earlier automatic lines removed, service dates
// and days, salary from the salary history, paid severance, the dispatch,
// and the header rewritten.
#include <fmt/format.h>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "run/settlement_run.hpp"

namespace finiquito {

void SettlementRun::settlementPass() {
  if (REC) REC->beginSection(Derivation::SectionKind::Header);
  // 1. Remove the unmarked lines of an earlier run for the same date; the
  // lines entered by hand stay, and the statements show them.
  LQD.clearLow();
  LQD.Empleado = LQE.Empleado;
  LQD.Fecha = LQE.F_Retiro;
  LQD.set(2);
  int removed = 0;
  while (LQD.next()) {
    if (!same(LQD.Empleado, LQE.Empleado) || LQD.Fecha != LQE.F_Retiro) break;
    if (isBlank(LQD.Marca)) {
      erased_.push_back(LQD.rowid());
      if (journal_ || elsewhere_)
        removed_.push_back(WrittenLine{
            std::string(rtrim(LQD.Empleado)), LQD.Fecha, std::string(rtrim(LQD.Concepto)), LQD.Base,
            LQD.Valor1, LQD.Tasa, LQD.Cantidad, std::string(rtrim(LQD.Nota)), LQD.Marca});
      LQD.erase();
      ++removed;
    } else {
      kept_.push_back(WrittenLine{std::string(rtrim(LQD.Empleado)), LQD.Fecha,
                                  std::string(rtrim(LQD.Concepto)), LQD.Base, LQD.Valor1, LQD.Tasa,
                                  LQD.Cantidad, std::string(rtrim(LQD.Nota)), LQD.Marca});
    }
  }
  LQD.endWalk();
  if (REC)
    REC->note(Term::EarlierLines,
              {rec::number(Term::LinesRemoved, removed),
               rec::number(Term::LinesKeptByHand, static_cast<double>(kept_.size()))});

  // 2, 3. Hire date; the optional extra day.
  LQE.F_Ingreso = EMP.F_Ingreso;
  const bool extraDay = extraDayOn();
  if (extraDay) LQE.F_Retiro = LQE.F_Retiro + 1;
  if (REC)
    REC->step(Term::ExtraDay,
              {rec::date(Term::TerminationDate, realTerminationDate()),
               rec::flag(Term::ExtraDayOn, extraDay)},
              rec::date(Term::CountsEndOn, LQE.F_Retiro));

  // 4. Days of service.
  const DayCount serviceCount = DayCount::fromDaysInYear(PCE.DiasAno);
  LQE.DiasServicio = static_cast<double>(serviceCount.days(EMP.F_Ingreso, LQE.F_Retiro));
  if (REC)
    REC->step(Term::DaysOfService,
              {rec::date(Term::From, EMP.F_Ingreso), rec::date(Term::To, LQE.F_Retiro),
               rec::countingMode(serviceCount), rec::number(Term::DaysInYear, PCE.DiasAno)},
              rec::number(Term::DaysOfService, LQE.DiasServicio));

  // 5. Salary history.
  salaryHistory();

  // 6, 7. Salary factor and monthly salary base.
  MOD.FACTOR = SVC.O_FACTOR(EMP.CodFactor);
  if (REC)
    REC->step(Term::SalaryFactor, {rec::text(Term::FactorCode, EMP.CodFactor)},
              rec::number(Term::Factor, MOD.FACTOR));
  const double historySalary = LOC.SalActual;
  LOC.SalActual = div0(LOC.SalActual * TNM.HorasMes, TNM.HorasDia * TNM.DiasPeriodo) * MOD.FACTOR;
  LQE.SalarioBase = LOC.SalActual;
  LQE.PagosCes = 0.0;
  if (REC)
    REC->step(
        Term::SalaryBase,
        {rec::money(Term::HistorySalary, historySalary),
         rec::number(Term::HoursPerMonth, TNM.HorasMes),
         rec::number(Term::HoursPerDay, TNM.HorasDia),
         rec::number(Term::DaysPerPeriod, TNM.DiasPeriodo), rec::number(Term::Factor, MOD.FACTOR)},
        rec::money(Term::SalaryBase, LQE.SalarioBase), Term::RuleSalaryBase);

  // 8. Severance records and the severance-interest start.
  GLO.F_ID = PCE.F_Corte;
  CES.clearLow();
  CES.Empleado = EMP.Empleado;
  CES.set(1);
  while (CES.next()) {
    if (!same(CES.Empleado, EMP.Empleado)) break;
    // Why a record is passed over, for the explanation.
    Term ignored = Term::None;
    if (CES.Fecha < EMP.F_Ingreso) {
      ignored = Term::BeforeHire;
    } else if (!same(CES.Tipo, "3")) {
      ignored = Term::NotSeverancePaid;
    } else if (same(EMP.TipoSalario, VSY.TipoSalCorte) &&
               (CES.Fecha < PCE.F_Corte ||
                (EMP.F_CorteCes.isSet() && CES.Fecha < EMP.F_CorteCes))) {
      ignored = Term::BeforeCutOff;
    }
    if (REC) recordSeveranceRecord(ignored);
    if (ignored != Term::None) continue;
    if (!same(CES.Clase, "C")) LQE.PagosCes = LQE.PagosCes + CES.Valor;
    if (!same(PCE.AvanzaF_ID, "N") && CES.Fecha > PCE.F_Corte) GLO.F_ID = CES.Fecha;
  }
  CES.endWalk();
  if (REC) {
    REC->step(Term::SeverancePaid, {}, rec::money(Term::SeverancePaid, LQE.PagosCes));
    REC->step(Term::InterestStart,
              {rec::date(Term::CutOffDate, PCE.F_Corte),
               rec::text(Term::AdvancesInterestStart, PCE.AvanzaF_ID)},
              rec::date(Term::InterestStart, GLO.F_ID));
  }

  // 9. The concepts. The pending vacation days are this employee's own: the
  // vacation indemnity pays what a vacation concept of this settlement left,
  // never the days of the employee settled before.
  GLO.DIAS_VAC = 0;
  {
    // The concepts' lines are held and written together (the bases over
    // them write them first); those of a failed employee are dropped with
    // its unit.
    struct Held {
      SettlementServices& svc;
      ~Held() { svc.stopHoldingLines(); }
    } held{SVC};
    SVC.holdLines();
    dispatch();
    SVC.writeHeldLines();
  }

  // 10, 11. Termination date restored; header rewritten.
  if (extraDay) LQE.F_Retiro = LQE.F_Retiro - 1;
  LQE.rewrite();
  if (REC) recordHeaderFigures();
}

void SettlementRun::recordSeveranceRecord(Term ignored) {
  REC->step(Term::SeveranceRecord,
            {rec::date(Term::Date, CES.Fecha), rec::text(Term::RecordType, CES.Tipo),
             rec::text(Term::RecordClass, CES.Clase), rec::money(Term::Value, CES.Valor),
             rec::phrase(Term::Reason, ignored)},
            rec::flag(Term::Counted, ignored == Term::None && !same(CES.Clase, "C")));
}

void SettlementRun::recordHeaderFigures() {
  REC->beginSection(Derivation::SectionKind::Figures);
  const LqeRecord& h = LQE.record();
  REC->step(Term::HeaderFigure, {}, rec::date(Term::HireDate, h.F_Ingreso));
  REC->step(Term::HeaderFigure, {}, rec::number(Term::DaysOfService, h.DiasServicio));
  REC->step(Term::HeaderFigure, {}, rec::number(Term::DaysBetweenStartDates, h.DiasReferencia));
  REC->step(Term::HeaderFigure, {}, rec::money(Term::SalaryBase, h.SalarioBase));
  REC->step(Term::HeaderFigure, {}, rec::money(Term::SeverancePaid, h.PagosCes));
  REC->step(Term::HeaderFigure, {}, rec::number(Term::SeveranceDays, h.DiasCes));
  REC->step(Term::HeaderFigure, {}, rec::date(Term::SeveranceStart, h.F_InicioCes));
  REC->step(Term::HeaderFigure, {}, rec::money(Term::GrossSeverance, h.ValorCes));
  REC->step(Term::HeaderFigure, {}, rec::money(Term::NetSeverance, h.CesNeto));
  REC->step(Term::HeaderFigure, {}, rec::date(Term::InterestStart, h.F_InicioInt));
  REC->step(Term::HeaderFigure, {}, rec::number(Term::InterestPercent, h.PorInteres));
  REC->step(Term::HeaderFigure, {}, rec::money(Term::Interest, h.ValorInteres));
}

void SettlementRun::salaryHistory() {
  LOC.SalActual = 0.0;
  // The hourly wages are this employee's own: an employee without a
  // qualifying history row gets 0, never the wage of the employee settled
  // before in the same run.
  GLO.W_SALH_ACT = 0.0;
  GLO.W_SALH_ANT = 0.0;
  GLO.FILTRADO = " SELECT * FROM HSL  WHERE  HSL.Empleado = " + SVC.FNSQLFMT(EMP.Empleado) +
                 " ORDER BY HSL.F_AUMENTO ";
  if (GLO.FILTRADO.size() >= 10040) GLO.FILTRADO.resize(10039);
  int code = 0;
  std::string error;
  if (!HSL.setSql(std::string(rtrim(GLO.FILTRADO)), code, error)) {
    if (!RT.fatalError(fmt::format("{} {}", code, error)))
      throw Error(trf("salary history: {} {}", code, error));
  }
  const double hoursPerPeriod = TNM.HorasDia * TNM.DiasPeriodo;
  int rows = 0;
  DayNumber inForce;
  while (HSL.next()) {
    ++rows;
    const double w = div0(HSL.Salario, hoursPerPeriod);
    if (HSL.F_AUMENTO <= LQE.F_Retiro) {
      LOC.SalActual = HSL.Salario;
      GLO.W_SALH_ACT = w;
      inForce = HSL.F_AUMENTO;
    }
    if (HSL.F_AUMENTO < EMP.F_UltAumento) GLO.W_SALH_ANT = w;
  }
  HSL.endWalk();
  if (REC) {
    REC->step(Term::SalaryHistoryRow,
              {rec::number(Term::RowsRead, rows), rec::date(Term::TerminationDate, LQE.F_Retiro),
               rec::date(Term::RowInForce, inForce)},
              rec::money(Term::HistorySalary, LOC.SalActual));
    REC->step(Term::HourlyWages,
              {rec::date(Term::LatestRaise, EMP.F_UltAumento),
               rec::number(Term::HoursPerPeriod, hoursPerPeriod)},
              rec::number(Term::HourlyWageNow, GLO.W_SALH_ACT));
    REC->step(Term::HourlyWages, {}, rec::number(Term::HourlyWageBefore, GLO.W_SALH_ANT));
  }
}

}  // namespace finiquito
