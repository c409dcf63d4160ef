#include "run/employee_header.hpp"

#include <cstdint>

namespace finiquito {

HeaderSearch findHeader(DataLibrary& d, const std::string& employee,
                        const std::optional<DayNumber>& date) {
  // Whatever is thrown or not found, the buffer goes back to what it held.
  const LqeRecord before = d.LQE.record();
  struct Restore {
    DataLibrary& d;
    const LqeRecord& before;
    bool keep = false;
    ~Restore() {
      if (!keep) d.LQE.record() = before;
    }
  } restore{d, before};
  HeaderSearch search;
  d.LQE.clear();
  d.LQE.Empleado = employee;
  d.LQE.set(1);
  int64_t row = 0;
  DayNumber retiro;
  while (d.LQE.next()) {
    if (!same(d.LQE.Empleado, employee)) break;
    if (date && d.LQE.F_Retiro != *date) continue;
    ++search.count;
    row = d.LQE.rowid();
    retiro = d.LQE.F_Retiro;
  }
  d.LQE.endWalk();
  if (search.count != 1) {
    search.outcome =
        search.count == 0 ? HeaderSearch::Outcome::None : HeaderSearch::Outcome::Several;
    return search;
  }
  // Read it again by key, so that the buffer holds it for the rewrite.
  d.LQE.clear();
  d.LQE.Empleado = employee;
  d.LQE.F_Retiro = retiro;
  d.LQE.set(2);
  bool loaded = false;
  while (d.LQE.next())
    if (d.LQE.rowid() == row) {
      loaded = true;
      break;
    }
  d.LQE.endWalk();
  search.outcome = loaded ? HeaderSearch::Outcome::Found : HeaderSearch::Outcome::Unreadable;
  restore.keep = loaded;
  return search;
}

EmployeeRecords loadEmployee(DataLibrary& d, const std::string& employee) {
  EmployeeRecords found;
  d.EMP.clear();
  d.EMP.Empleado = employee;
  found.employee = d.EMP.get();
  if (!found.employee) {
    d.EMP.clear();
    d.EMP.Empleado = employee;
  }
  d.TNM.clear();
  d.TNM.Codigo = d.EMP.TipoNomina;
  found.payrollType = d.TNM.get();
  if (!found.payrollType) d.TNM.clear();
  d.CNM.clear();
  d.CNM.Codigo = left(d.EMP.ClaseNomina, 4);  // the class is a 4-character key
  found.payrollClass = d.CNM.get();
  if (!found.payrollClass) d.CNM.clear();
  d.CTB.clear();
  d.CTB.Codigo = d.EMP.CodCtb;
  found.contractType = d.CTB.get();
  if (!found.contractType) d.CTB.clear();
  return found;
}

}  // namespace finiquito
