// Employee eligibility checks: each failed check shows its message and marks
// the employee to be skipped; every check runs whatever the earlier found.
#include "run/settlement_run.hpp"

namespace finiquito {

void SettlementRun::eligibilityChecks() {
  // 1. Employee lookup.
  EMP.clear();
  EMP.Empleado = LQE.Empleado;
  if (!EMP.get()) {
    message("Empleado no ubicado " + LQE.Empleado + " No definido ", "", Icon::Question);
    LOC.NoLiquidar = 1;
  }
  // 2. Active.
  if (!isBlank(EMP.Inactivo)) {
    message("Empleado no activo", "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 3. Settling inactive employees.
  LOC.LiqRet = left(SVC.LEERVSV("Lqe:LiqRet", 0, "Ldf:LiqRet", "Alfanumerica", "N"), 1);
  if (LOC.LiqRet == "S" && !isBlank(EMP.Inactivo)) {
    EMP.F_Inactivo = DayNumber{};
    LOC.NoLiquidar = 0;
  }
  // 4. Pensioner.
  if (EMP.F_Jubilacion.isSet()) {
    message("Empleado JUBILADO - No se Liquida", "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 5. Integral salary. A blank integral type means that none is configured:
  // it never matches, not even a blank salary type.
  if (!isBlank(VSY.TipoSalIntegral) && same(EMP.TipoSalario, VSY.TipoSalIntegral)) {
    message("Empleado SALARIO INTEGRAL - No se Liquida", "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 6. Payroll type.
  TNM.clear();
  TNM.Codigo = EMP.TipoNomina;
  if (!TNM.get()) {
    message("Empleado Sin Nomina Definida " + EMP.Empleado + " " + EMP.Nombre, "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 7. Payroll class.
  CNM.clear();
  CNM.Codigo = left(EMP.ClaseNomina, 4);  // the class is a 4-character key
  if (!CNM.get()) {
    message("Empleado Sin Clase Definida " + EMP.Empleado + " " + EMP.Nombre, "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 8. The header's dates: a settlement needs a termination date, on or after
  // the hire date (an unknown employee has no hire date to compare with).
  if (!LQE.F_Retiro.isSet()) {
    message("Empleado sin fecha de retiro - No se Liquida");
    LOC.NoLiquidar = 1;
  } else if (EMP.F_Ingreso.isSet() && LQE.F_Retiro < EMP.F_Ingreso) {
    message("Fecha de retiro anterior al ingreso - No se Liquida");
    LOC.NoLiquidar = 1;
  }
}

}  // namespace finiquito
