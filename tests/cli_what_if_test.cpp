// What-ifs and provisions: an employee's settlement for other dates and
// reasons side by side, with an assumed header for an employee who has
// none; what everyone would be owed on a date, in totals that add up to the
// employees' own settlements.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/app.hpp"
#include "support/cli.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Compares what-if results with figures reached another way, using the demo database and the JSON
// that the commands print. A scenario from compare is held against a dry-run settlement, and the
// totals of provision against the sum of one compare per employee. The later checks therefore lean
// on compare being right, which the first test covers for a pending header. Amounts are compared
// exactly, without a tolerance.
class WhatIfTest : public DemoDbTest {
 protected:
  // A failed command is recorded but does not stop the helper; if the output is not JSON either,
  // parse throws and ends the test.
  nlohmann::json json(const std::vector<std::string>& args) {
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
};

TEST_F(WhatIfTest, ThePendingHeadersOwnDateGivesItsSettlement) {
  const nlohmann::json c =
      json({"compare", db, "--employee", "1002", "--date", "2024-05-15", "--json"});
  const nlohmann::json s = json({"settle", db, "--employee", "1002", "--dry-run", "--json"});
  ASSERT_EQ(c["scenarios"].size(), 1u);
  const nlohmann::json& one = c["scenarios"][0];
  EXPECT_EQ(one["reason"], "TAN") << "the pending header's reason";
  EXPECT_EQ(one["last_payroll"], "2024-04-30") << "and its last payroll";
  // Compares the whole arrays, so the order of the lines and each of their fields must agree, not
  // just the total.
  EXPECT_EQ(one["lines"], s["lines"]);
}

TEST_F(WhatIfTest, EveryCombinationInTheOrderGivenWithItsDifferences) {
  const nlohmann::json c =
      json({"compare", db, "--employee", "1001", "--date", "2024-06-30", "--date", "2024-12-31",
            "--reason", "DSJ", "--reason", "REN", "--json"});
  ASSERT_EQ(c["scenarios"].size(), 4u);
  // Dates vary slowest and reasons fastest: scenario 2 is the second date with the first reason.
  const std::pair<const char*, const char*> order[] = {
      {"2024-06-30", "DSJ"}, {"2024-06-30", "REN"}, {"2024-12-31", "DSJ"}, {"2024-12-31", "REN"}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(c["scenarios"][k]["date"], order[k].first);
    EXPECT_EQ(c["scenarios"][k]["reason"], order[k].second);
    EXPECT_TRUE(c["scenarios"][k]["settled"].get<bool>());
  }
  // A resignation gets no indemnity: the difference is the whole of it.
  bool indemnity = false;
  // Differences are measured from scenario 0, so its own entry must be 0. For a concept with
  // amounts 500 and 0, the second difference is -500.
  for (const auto& row : c["concepts"]) {
    const auto& a = row["amounts"];
    for (size_t k = 0; k < 4; ++k)
      EXPECT_EQ(row["differences"][k].get<double>(), a[k].get<double>() - a[0].get<double>())
          << row.dump();
    if (row["concept"] == "IND") {
      indemnity = true;
      // Scenarios 0 and 1 share the date 2024-06-30 and differ only in the reason, DSJ against
      // REN.
      EXPECT_GT(a[0].get<double>(), 0);
      EXPECT_EQ(a[1].get<double>(), 0);
    }
  }
  // Without this flag the test would also pass if no IND row were printed.
  EXPECT_TRUE(indemnity);
  // The table shows them side by side.
  CliResult t =
      runCli({"compare", db, "--employee", "1001", "--date", "2024-06-30", "--date", "2024-12-31"});
  // No --reason is given here, so the table must also work with dates alone.
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_NE(t.out.find("difference"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Total to pay"), std::string::npos) << t.out;
}

TEST_F(WhatIfTest, AnActiveEmployeeWithoutAHeaderGetsAnAssumedOne) {
  // Employee 2001: 1001's data under another code, with no header.
  exec(
      "INSERT INTO EMP SELECT '2001', 'Nueva Persona', F_Referencia, F_Ingreso, TipoNomina, "
      "ClaseNomina, CodHO, "
      "TipoSalario, CodRS, IdAfiliacion, Inactivo, F_Inactivo, F_UltAumento, F_Jubilacion, CodCtb, "
      "F_FinContrato, "
      "CodFactor, F_CorteCes, Documento FROM EMP WHERE Empleado = '1001'");
  exec(
      "INSERT INTO HSL (Empleado, F_AUMENTO, Salario) SELECT '2001', F_AUMENTO, Salario FROM HSL "
      "WHERE Empleado = '1001'");
  // By now 2001 has an employee row and a salary history, but no row was added to LQE.
  const nlohmann::json c =
      json({"compare", db, "--employee", "2001", "--date", "2024-06-30", "--json"});
  ASSERT_EQ(c["scenarios"].size(), 1u);
  const nlohmann::json& one = c["scenarios"][0];
  EXPECT_TRUE(one["settled"].get<bool>()) << one.dump();
  EXPECT_EQ(one["reason"], "") << "no pending header: a blank reason";
  EXPECT_EQ(one["last_payroll"], "2024-05-31") << "the last day of the month before";
  EXPECT_FALSE(one["lines"].empty());
  // Thirty days owed since the assumed last payroll.
  bool owed = false;
  // From 2024-05-31 to 2024-06-30 is 30 days, and at 8 hours a day the SAL line must show 240. The
  // flag stays false if there is no such line.
  for (const auto& l : one["lines"])
    if (l["concept"] == "SAL") owed = l["rate"].get<double>() == 30 * 8;
  EXPECT_TRUE(owed) << one["lines"].dump();
  CliResult none = runCli({"compare", db, "--employee", "NOBODY", "--date", "2024-06-30"});
  // An unknown employee is a failure of the data, exit code 1; leaving out the date is a wrong
  // command, exit code 2.
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("not on file"), std::string::npos) << none.err;
  EXPECT_EQ(runCli({"compare", db, "--employee", "1001"}).exitCode, 2) << "a date is required";
}

TEST_F(WhatIfTest, TheProvisionAddsUpTheEmployeesOwnSettlements) {
  const std::string date = "2024-01-31";  // 1007 is hired after it
  const nlohmann::json p = json({"provision", db, "--as-of", date, "--json"});
  EXPECT_EQ(p["employees"], 9);
  EXPECT_EQ(p["hired_after"], 1);
  std::map<std::string, std::vector<std::string>> notSettled;
  for (const auto& n : p["not_settled"]) notSettled[n["employee"]] = n["reasons"];
  // The size is checked before the lookups because operator[] on a map adds an empty entry for a
  // missing code.
  EXPECT_EQ(notSettled.size(), 2u);
  EXPECT_EQ(notSettled["1005"], std::vector<std::string>{"Empleado JUBILADO - No se Liquida"});
  EXPECT_EQ(notSettled["1006"],
            std::vector<std::string>{"Empleado SALARIO INTEGRAL - No se Liquida"});
  // Each employee's settlement on that date, from a what-if of its own.
  std::map<std::string, double> perConcept;
  long settled = 0;
  for (const char* employee :
       {"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009"}) {
    // Skipped because the provision counts this employee under hired_after, not among the settled.
    if (std::string(employee) == "1007") continue;  // not yet hired
    const nlohmann::json c =
        json({"compare", db, "--employee", employee, "--date", date, "--json"});
    const nlohmann::json& s = c["scenarios"][0];
    if (!s["settled"].get<bool>()) continue;
    ++settled;
    // Both lists count: the provision's totals include the kept lines as well as the newly worked
    // out ones.
    for (const char* list : {"lines", "kept"})
      for (const auto& l : s[list]) perConcept[l["concept"]] += l["amount"].get<double>();
  }
  EXPECT_EQ(p["settled"].get<long>(), settled);
  std::map<std::string, double> provided;
  double earnings = 0, deductions = 0;
  for (const auto& t : p["concepts"]) {
    // Assigned, not added up, so each concept is expected once; a second entry would overwrite the
    // first and break the comparison below.
    provided[t["concept"]] = t["amount"].get<double>();
    (t["kind"] == "deduction" ? deductions : earnings) += t["amount"].get<double>();
  }
  // Map equality also requires the same set of concepts on both sides, so one that is missing or
  // extra fails too.
  EXPECT_EQ(provided, perConcept);
  EXPECT_EQ(p["totals"]["earnings"].get<double>(), earnings);
  EXPECT_EQ(p["totals"]["deductions"].get<double>(), deductions);
  // The payroll types and classes add up to the same.
  double groups = 0;
  long employees = 0;
  for (const auto& g : p["groups"]) {
    groups += g["net"].get<double>();
    employees += g["employees"].get<long>();
  }
  // Deductions are held as positive amounts in their own total, so the net of all groups is
  // earnings minus deductions.
  EXPECT_EQ(groups, earnings - deductions);
  EXPECT_EQ(employees, settled);

  // One reason for everyone.
  const nlohmann::json ren = json({"provision", db, "--as-of", date, "--reason", "REN", "--json"});
  EXPECT_EQ(ren["reason"], "REN");
  // A resignation gets no indemnity, except the days left of a fixed-term contract (1002's).
  for (const auto& t : ren["concepts"]) {
    if (t["concept"] == "IND") {
      // Checked only when an IND total is present; the loop does not require one.
      EXPECT_EQ(t["employees"], 1) << t.dump();
    }
  }

  // The table, the CSV and the printable report.
  CliResult t = runCli({"provision", db, "--as-of", date});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_NE(t.out.find("Totals per concept"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Totals per payroll type and class"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Not settled"), std::string::npos) << t.out;
  CliResult csv = runCli({"provision", db, "--as-of", date, "--csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the column line.
  EXPECT_EQ(
      csv.out.rfind(
          "as_of,payroll_type,payroll_class,concept,description,kind,employees,lines,amount\n", 0),
      0u);
  // Employees left out are named on the error stream, which keeps the standard output pure CSV.
  EXPECT_NE(csv.err.find("not settled: 1005"), std::string::npos) << csv.err;
  const std::string html = (dir / "p.html").string();
  ASSERT_EQ(runCli({"provision", db, "--as-of", date, "--html", html}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(html));
  EXPECT_EQ(runCli({"provision", db}).exitCode, 2) << "--as-of is required";
}

}  // namespace
}  // namespace finiquito::testing
