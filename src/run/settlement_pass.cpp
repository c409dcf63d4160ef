// Employee settlement pass: earlier automatic lines removed, service dates
// and days, salary from the salary history, paid severance, the dispatch,
// and the header rewritten.
#include <fmt/format.h>

#include "finiquito/error.hpp"
#include "run/settlement_run.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

void SettlementRun::settlementPass() {
  // 1. Remove the unmarked lines of an earlier run for the same date.
  LQD.clearLow();
  LQD.Empleado = LQE.Empleado;
  LQD.Fecha = LQE.F_Retiro;
  LQD.set(2);
  while (LQD.next()) {
    if (!same(LQD.Empleado, LQE.Empleado) || LQD.Fecha != LQE.F_Retiro) break;
    if (isBlank(LQD.Marca)) LQD.erase();
  }
  LQD.endWalk();

  // 2, 3. Hire date; the optional extra day.
  LQE.F_Ingreso = EMP.F_Ingreso;
  const bool extraDay = same(VLD.DiaAdicional, "S");
  if (extraDay) LQE.F_Retiro = LQE.F_Retiro + 1;

  // 4. Days of service.
  if (PCE.DiasAno > 360)
    LQE.DiasServicio = static_cast<double>(LQE.F_Retiro - EMP.F_Ingreso);
  else
    LQE.DiasServicio = static_cast<double>(commercialDays(EMP.F_Ingreso, LQE.F_Retiro));

  // 5. Salary history.
  salaryHistory();

  // 6, 7. Salary factor and monthly salary base.
  MOD.FACTOR = SVC.O_FACTOR(EMP.CodFactor);
  LOC.SalActual = div0(LOC.SalActual * TNM.HorasMes, TNM.HorasDia * TNM.DiasPeriodo) * MOD.FACTOR;
  LQE.SalarioBase = LOC.SalActual;
  LQE.PagosCes = 0.0;

  // 8. Severance records and the severance-interest start.
  GLO.F_ID = PCE.F_Corte;
  CES.clearLow();
  CES.Empleado = EMP.Empleado;
  CES.set(1);
  while (CES.next()) {
    if (!same(CES.Empleado, EMP.Empleado)) break;
    if (CES.Fecha < EMP.F_Ingreso) continue;
    if (!same(CES.Tipo, "3")) continue;
    if (same(EMP.TipoSalario, VSY.TipoSalCorte)) {
      if (CES.Fecha < PCE.F_Corte) continue;
      if (EMP.F_CorteCes.isSet() && CES.Fecha < EMP.F_CorteCes) continue;
    }
    if (!same(CES.Clase, "C")) LQE.PagosCes = LQE.PagosCes + CES.Valor;
    if (!same(PCE.AvanzaF_ID, "N") && CES.Fecha > PCE.F_Corte) GLO.F_ID = CES.Fecha;
  }
  CES.endWalk();

  // 9. The concepts. The pending vacation days are this employee's own: the
  // vacation indemnity pays what a vacation concept of this settlement left,
  // never the days of the employee settled before.
  GLO.DIAS_VAC = 0;
  dispatch();

  // 10, 11. Termination date restored; header rewritten.
  if (extraDay) LQE.F_Retiro = LQE.F_Retiro - 1;
  LQE.rewrite();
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
  while (HSL.next()) {
    const double w = div0(HSL.Salario, hoursPerPeriod);
    if (HSL.F_AUMENTO <= LQE.F_Retiro) {
      LOC.SalActual = HSL.Salario;
      GLO.W_SALH_ACT = w;
    }
    if (HSL.F_AUMENTO < EMP.F_UltAumento) GLO.W_SALH_ANT = w;
  }
  HSL.endWalk();
}

}  // namespace finiquito
