// Employee eligibility checks: each failed check shows its message and marks
// the employee to be skipped; every check runs whatever the earlier found.
#include "run/employee_header.hpp"
#include "run/settlement_run.hpp"

namespace finiquito {

void SettlementRun::eligibilityChecks() {
  if (REC) REC->beginSection(Derivation::SectionKind::Eligibility);
  // 1. Employee lookup, with the payroll type, class and contract type.
  const EmployeeRecords records = loadEmployee(D, LQE.Empleado);
  const bool found = records.employee;
  if (REC)
    REC->step(Term::CheckEmployee, {rec::text(Term::Employee, LQE.Empleado)},
              rec::flag(Term::CheckEmployee, found));
  if (!found) {
    message("Empleado no ubicado " + LQE.Empleado + " No definido ", "", Icon::Question);
    LOC.NoLiquidar = 1;
  }
  // 2. Active.
  if (REC)
    REC->step(Term::CheckActive, {rec::text(Term::InactiveMark, EMP.Inactivo)},
              rec::flag(Term::CheckActive, isBlank(EMP.Inactivo)));
  if (!isBlank(EMP.Inactivo)) {
    message("Empleado no activo", "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 3. Settling inactive employees.
  LOC.LiqRet = left(SVC.LEERVSV("Lqe:LiqRet", 0, "Ldf:LiqRet", "Alfanumerica", "N"), 1);
  if (REC) REC->note(Term::SettleInactive, {rec::text(Term::SettlementValue, LOC.LiqRet)});
  if (LOC.LiqRet == "S" && !isBlank(EMP.Inactivo)) {
    EMP.F_Inactivo = DayNumber{};
    LOC.NoLiquidar = 0;
    if (REC) REC->note(Term::InactiveSettledAllTheSame);
  }
  // 4. Pensioner.
  if (REC)
    REC->step(Term::CheckPensioner, {rec::date(Term::PensionDate, EMP.F_Jubilacion)},
              rec::flag(Term::CheckPensioner, !EMP.F_Jubilacion.isSet()));
  if (EMP.F_Jubilacion.isSet()) {
    message("Empleado JUBILADO - No se Liquida", "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 5. Integral salary. A blank integral type means that none is configured:
  // it never matches, not even a blank salary type.
  const bool integral = !isBlank(VSY.TipoSalIntegral) && same(EMP.TipoSalario, VSY.TipoSalIntegral);
  if (REC)
    REC->step(Term::CheckIntegralSalary,
              {rec::text(Term::SalaryType, EMP.TipoSalario),
               rec::text(Term::IntegralSalaryType, VSY.TipoSalIntegral)},
              rec::flag(Term::CheckIntegralSalary, !integral));
  if (integral) {
    message("Empleado SALARIO INTEGRAL - No se Liquida", "", Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 6. Payroll type.
  const bool typeFound = records.payrollType;
  if (REC)
    REC->step(Term::CheckPayrollType, {rec::text(Term::PayrollType, EMP.TipoNomina)},
              rec::flag(Term::CheckPayrollType, typeFound));
  if (!typeFound) {
    message("Empleado Sin Nomina Definida " + EMP.Empleado + " " + EMP.Nombre, "",
            Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 7. Payroll class.
  const bool classFound = records.payrollClass;
  if (REC)
    REC->step(Term::CheckPayrollClass, {rec::text(Term::PayrollClass, EMP.ClaseNomina)},
              rec::flag(Term::CheckPayrollClass, classFound));
  if (!classFound) {
    message("Empleado Sin Clase Definida " + EMP.Empleado + " " + EMP.Nombre, "",
            Icon::Information);
    LOC.NoLiquidar = 1;
  }
  // 8. The header's dates: a settlement needs a termination date, on or after
  // the hire date (an unknown employee has no hire date to compare with).
  if (REC)
    REC->step(
        Term::CheckDates,
        {rec::date(Term::HireDate, EMP.F_Ingreso), rec::date(Term::TerminationDate, LQE.F_Retiro)},
        rec::flag(Term::CheckDates, LQE.F_Retiro.isSet() &&
                                        !(EMP.F_Ingreso.isSet() && LQE.F_Retiro < EMP.F_Ingreso)));
  if (!LQE.F_Retiro.isSet()) {
    message("Empleado sin fecha de retiro - No se Liquida");
    LOC.NoLiquidar = 1;
  } else if (EMP.F_Ingreso.isSet() && LQE.F_Retiro < EMP.F_Ingreso) {
    message("Fecha de retiro anterior al ingreso - No se Liquida");
    LOC.NoLiquidar = 1;
  }
  if (REC) {
    REC->step(
        Term::Verdict, {},
        rec::phrase(Term::Verdict, LOC.NoLiquidar == 0 ? Term::SettledVerdict : Term::NotSettled));
    REC->setRefused(LOC.NoLiquidar != 0);
  }
}

}  // namespace finiquito
