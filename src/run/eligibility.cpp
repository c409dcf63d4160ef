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
  // 5. Integral salary.
  if (same(EMP.TipoSalario, VSY.TipoSalIntegral)) {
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
}

}  // namespace finiquito
