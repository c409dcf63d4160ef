// A run's error about bad stored data names the row that holds it: the
// salary-history row by its rowid (that statement's rows hold none), and a
// bad line of one employee is that employee's error, never the error of an
// employee whose walk merely reached it.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

class ErrorRows : public TempDirTest {
 protected:
  void SetUp() override { ASSERT_EQ(runCli({"demo", db}).exitCode, 0); }
  int64_t value(const std::string& sql) {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    return d.execAndGet(sql).getInt64();
  }
  void exec(const std::string& sql) {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(sql);
  }
};

TEST_F(ErrorRows, SalaryHistoryRowsAreNamedByTheirRowid) {
  const int64_t row =
      value("SELECT rowid FROM HSL WHERE Empleado = '1001' ORDER BY F_AUMENTO LIMIT 1 OFFSET 1");
  exec(fmt::format("UPDATE HSL SET Salario = 'abc' WHERE rowid = {}", row));
  CliResult r = runCli({"settle", db, "--employee", "1001"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(fmt::format(
                "employee 1001: table HSL, column Salario, row {}: 'abc' is not a number", row)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("row 0"), std::string::npos) << r.err;
}

TEST_F(ErrorRows, ABadLineOfALaterEmployeeIsThatEmployeesError) {
  // A line entered by hand for employee 1003, the first line of the table,
  // holding an amount that is not a number. The walk of the lines of 1001
  // and of 1002 ends at it.
  exec(
      "INSERT INTO LQD (Empleado, Fecha, Concepto, Valor1, Marca) "
      "VALUES ('1003', '2024-04-30', 'XX', 'abc', 'MANUAL')");
  const int64_t row = value("SELECT rowid FROM LQD WHERE Empleado = '1003'");
  forEachCase(std::vector<const char*>{"1001", "1002"}, [&](const char* employee) {
    CliResult r = runCli({"settle", db, "--employee", employee});
    EXPECT_EQ(r.exitCode, 0) << employee << ": " << r.err;
  });
  CliResult r = runCli({"settle", db, "--employee", "1003"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string expected =
      fmt::format("table LQD, column Valor1, row {}: 'abc' is not a number", row);
  EXPECT_NE(r.err.find("employee 1003: " + expected), std::string::npos) << r.err;
  // A Global run: the error is employee 1003's alone, and the employees
  // before it are settled.
  exec("UPDATE LQE SET F_Ingreso = ''");
  r = runCli({"settle", db, "--global", "--json"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("employee 1003 terminated 2024-04-30: " + expected), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("1001"), std::string::npos) << r.err;
  EXPECT_EQ(
      value("SELECT count(*) FROM LQE WHERE Empleado IN ('1001', '1002') AND F_Ingreso <> ''"), 2);
  // A line whose employee code is itself bad (longer than the field, written
  // by another program) is no error of the employee whose walk ends at it.
  exec(
      "DELETE FROM LQD WHERE Empleado = '1003'; INSERT INTO LQD (Empleado, Fecha, Concepto, "
      "Valor1) "
      "VALUES ('ZZZZZZZZZZZZZZZZZZZZZZZZZ', '2024-06-30', 'XX', 1)");
  r = runCli({"settle", db, "--employee", "1009"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace finiquito::testing
