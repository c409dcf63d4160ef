// Finding an employee's settlement header and loading the records a
// settlement of it reads: the one way the command line, the C interface and
// the run put an employee in the buffers.
#pragma once

#include <optional>
#include <string>

#include "services/file.hpp"

namespace finiquito {

struct HeaderSearch {
  enum class Outcome {
    Found,       // one header: it is in the LQE buffer
    None,        // no header of the employee (of the date, when given)
    Several,     // `count` headers of the employee (of the date, when given)
    Unreadable,  // the header found could not be read again by key
  };
  Outcome outcome = Outcome::None;
  int count = 0;  // the headers that matched
};

// Finds the header of `employee` (and of `date` when given) and leaves it in
// the LQE buffer, read again by its key so that a rewrite finds it. With any
// outcome but Found the LQE buffer is as it was before the call. Errors of
// the store propagate.
HeaderSearch findHeader(DataLibrary& d, const std::string& employee,
                        const std::optional<DayNumber>& date);

// Which of the employee's records were found.
struct EmployeeRecords {
  bool employee = false;      // EMP
  bool payrollType = false;   // TNM, by EMP.TipoNomina
  bool payrollClass = false;  // CNM, by the 4-character class of EMP.ClaseNomina
  bool contractType = false;  // CTB, by EMP.CodCtb
};

// Reads the employee `employee` into EMP (a cleared record holding only the
// code when there is none) and its payroll type, payroll class and contract
// type into TNM, CNM and CTB (each cleared when it has no row).
EmployeeRecords loadEmployee(DataLibrary& d, const std::string& employee);

}  // namespace finiquito
