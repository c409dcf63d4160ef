// Policy tests on the small payroll (basicPayroll): the employee on RS level
// "R1", one absence type "EN" that counts, and helpers to set up one case.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.hpp"

namespace finiquito::testing {

struct AbsenceRow {
  const char* start;
  double hours;  // hours and settled hours
};

class PolicyTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    sql("UPDATE EMP SET CodRS = 'R1'");
    row("APT", {{"Codigo", "EN"}, {"Descuenta", "S"}});
  }

  // Empties the tables a case fills, and sets the hire and termination dates.
  void reset(std::initializer_list<const char*> tables, const char* hire, const char* term) {
    for (const char* t : tables) sql(std::string("DELETE FROM ") + t);
    sql(std::string("UPDATE EMP SET F_Ingreso = '") + hire + "'");
    sql(std::string("UPDATE LQE SET F_Retiro = '") + term + "'");
  }

  void vars(const std::string& cpt, const Vars& list) {
    for (const auto& [name, value] : list) var(cpt, name, value);
  }

  void absences(const std::vector<AbsenceRow>& list) {
    for (const AbsenceRow& a : list)
      row("APE", {{"Empleado", "E1"},
                  {"TipoAusencia", "EN"},
                  {"F_Inicio", a.start},
                  {"Horas", a.hours},
                  {"HorasLiq", a.hours}});
  }
};

}  // namespace finiquito::testing
