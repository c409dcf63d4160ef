/*
 * setHeader drives the work: findHeader walks the LQE rows of the employee, counts the matches and
 * reads a single match back by key. Any other outcome becomes false or an Error. Once a header is
 * held, loadEmployee reads EMP, whose codes then select the rows of TNM, CNM and CTB. The results
 * stay in the buffers of the current DataLibrary.
 */
#include "run/employee_header.hpp"

#include <cstdint>

#include "finiquito/settlement.hpp"
#include "i18n/translate.hpp"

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
    // The walk can run on into other employees' rows, so the first different code ends it.
    if (!same(d.LQE.Empleado, employee)) break;
    if (date && d.LQE.F_Retiro != *date) continue;
    ++search.count;
    // Each match overwrites these two, which is harmless: they are used only when count ends at 1.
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
  // The rowid decides, not the key: other rows are passed over, and a walk that ends without this
  // one gives Unreadable.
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
  // The lookups below take their codes from this buffer, so a miss must leave them blank.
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

bool setHeader(std::string_view employee, std::optional<DayNumber> date) {
  DataLibrary& d = DataLibrary::current();
  const std::string code(employee);
  const HeaderSearch found = findHeader(d, code, date);
  switch (found.outcome) {
    case HeaderSearch::Outcome::None:
      return false;
    case HeaderSearch::Outcome::Several:
      if (date)
        throw Error(trf("employee {} has {} settlement headers dated {}: remove the extra rows",
                        code, found.count, date->iso()));
      throw Error(trf("employee {} has {} settlement headers: give the termination date", code,
                      found.count));
    case HeaderSearch::Outcome::Unreadable:
      throw Error(trf("the settlement header of employee {} could not be read", code));
    case HeaderSearch::Outcome::Found:
      break;
  }
  // The result is ignored: true means a header was found, even if EMP or a type has no row.
  loadEmployee(d, code);
  return true;
}

}  // namespace finiquito
