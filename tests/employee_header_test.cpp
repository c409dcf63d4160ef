// The one lookup of an employee's header and the one load of the employee's
// records, which the command line, the C interface and the run share.
#include "run/employee_header.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>

#include "app/rows.hpp"
#include "finiquito/settlement.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

using Outcome = HeaderSearch::Outcome;

class EmployeeHeaderTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-03-31"}, {"Estado", "0"}});
    row("LQE",
        {{"Empleado", "E2"}, {"F_Retiro", "2024-05-31"}, {"Estado", "0"}, {"MotRetiro", "REN"}});
  }
};

TEST_F(EmployeeHeaderTest, OneHeaderIsLeftInTheBufferAndAnythingElseLeavesItAsItWas) {
  struct Case {
    const char* employee;
    const char* date;  // nullptr: any date
    Outcome outcome;
    int count;
  } cases[] = {
      {"E1", nullptr, Outcome::Found, 1},      {"E1  ", "2024-06-30", Outcome::Found, 1},
      {"E2", "2024-05-31", Outcome::Found, 1}, {"E2", nullptr, Outcome::Several, 2},
      {"E1", "2024-05-31", Outcome::None, 0},  {"E9", nullptr, Outcome::None, 0},
  };
  DataLibrary& d = lib();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.employee) + " " + (c.date ? c.date : "-"));
    d.LQE.clear();
    d.LQE.Empleado = "before";
    const std::optional<DayNumber> date =
        c.date ? std::optional<DayNumber>(day(c.date)) : std::nullopt;
    const HeaderSearch found = findHeader(d, c.employee, date);
    EXPECT_EQ(found.outcome, c.outcome);
    EXPECT_EQ(found.count, c.count);
    if (c.outcome == Outcome::Found) {
      EXPECT_TRUE(same(d.LQE.Empleado, c.employee));
      if (date) {
        EXPECT_EQ(d.LQE.F_Retiro, *date);
      }
      // Read by its key: the buffer's row is the one rewritten.
      const int64_t row = d.LQE.rowid();
      d.LQE.MotRetiro = "DSJ";
      d.LQE.rewrite();
      SQLite::Database db(path);
      EXPECT_EQ(db.execAndGet("SELECT MotRetiro FROM LQE WHERE rowid = " + std::to_string(row))
                    .getString(),
                "DSJ");
    } else {
      EXPECT_EQ(d.LQE.Empleado, "before");
    }
  }
}

TEST_F(EmployeeHeaderTest, TheEmployeesRecordsByTheirCodesAndClearedWhenMissing) {
  DataLibrary& d = lib();
  // The payroll class is a 4-character key: a longer class reads its first four.
  sql("INSERT INTO CNM VALUES ('0102', 15)");
  sql("UPDATE EMP SET ClaseNomina = '0102X'");
  EmployeeRecords r = loadEmployee(d, "E1");
  EXPECT_TRUE(r.employee && r.payrollType && r.payrollClass && r.contractType);
  EXPECT_EQ(d.CNM.Codigo, "0102");
  EXPECT_EQ(d.CTB.Codigo, "IND");

  sql("UPDATE EMP SET TipoNomina = 'ZZ', ClaseNomina = 'ZZ', CodCtb = 'ZZ'");
  r = loadEmployee(d, "E1");
  EXPECT_TRUE(r.employee);
  EXPECT_FALSE(r.payrollType || r.payrollClass || r.contractType);
  EXPECT_TRUE(isBlank(d.TNM.Codigo) && isBlank(d.CNM.Codigo) && isBlank(d.CTB.Codigo));

  d.EMP.Nombre = "someone else";
  r = loadEmployee(d, "E9");
  EXPECT_FALSE(r.employee);
  EXPECT_EQ(d.EMP.Empleado, "E9");
  EXPECT_TRUE(isBlank(d.EMP.Nombre));
}

// The embedders' form (finiquito/settlement.hpp): the header and the
// employee's records in the buffers, false when there is no such header,
// an Error naming the headers when there are several.
TEST_F(EmployeeHeaderTest, SetHeaderLoadsTheEmployeeOrSaysWhyNot) {
  DataLibrary& d = lib();
  d.EMP.clear();
  ASSERT_TRUE(setHeader("E1"));
  EXPECT_EQ(d.LQE.Empleado, "E1");
  EXPECT_EQ(d.LQE.F_Retiro, day("2024-06-30"));
  EXPECT_EQ(d.EMP.Empleado, "E1");
  EXPECT_FALSE(isBlank(d.TNM.Codigo)) << "the employee's payroll type is read too";

  d.EMP.Nombre = "kept";
  EXPECT_FALSE(setHeader("E9"));
  EXPECT_FALSE(setHeader("E1", day("2024-05-31")));
  EXPECT_EQ(d.LQE.Empleado, "E1");
  EXPECT_EQ(d.EMP.Nombre, "kept") << "nothing is loaded without a header";

  try {
    setHeader("E2");
    ADD_FAILURE() << "two headers and no date";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "employee E2 has 2 settlement headers: give the termination date");
  }
  ASSERT_TRUE(setHeader("E2", day("2024-05-31")));
  EXPECT_EQ(d.LQE.MotRetiro, "REN");

  // Two headers of one date: a database holding the key twice.
  sql("DROP INDEX IF EXISTS LQE_key");
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-05-31"}});
  try {
    setHeader("E2", day("2024-05-31"));
    ADD_FAILURE() << "two headers of one date";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "employee E2 has 2 settlement headers dated 2024-05-31: remove the extra rows");
  }
}

// Numbers held in a text column are shown as SQLite hands them as texts.
TEST(CommandRows, ARealNumberReadAsATextIsWhatSqliteMakesOfIt) {
  SQLite::Database db(":memory:");
  SQLite::Statement cast(db, "SELECT CAST(? AS TEXT)");
  for (double v : {100.0, 1.5, 0.1, -0.0, -2.25, 1e15, 1e20, 1.5e-7, 3.14159265358979,
                   22491666.666666668, 123456789012345678.0, 2.5e-300}) {
    cast.reset();
    cast.bind(1, v);
    ASSERT_TRUE(cast.executeStep());
    EXPECT_EQ(app::textOf(StoredValue::ofReal(v)), cast.getColumn(0).getString()) << v;
  }
  EXPECT_EQ(app::textOf(StoredValue::ofInteger(-42)), "-42");
  EXPECT_EQ(app::textOf(StoredValue::null()), "");
}

}  // namespace
}  // namespace finiquito::testing
