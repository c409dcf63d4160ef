// End to end: vacation, the vacation indemnity that pays its pending days,
// the semester bonus and a proportional concept, settled through the command
// line.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "finiquito/day_number.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Settles one employee with four concepts that depend on dates, and then checks how absences
// shorten the time served. SetUp loads a shared payroll configuration, the employee's own rows and
// the concept variables; dates among those variables are stored as day numbers in text, which
// dayText produces from an ISO date that must be valid. The first test compares the printed lines
// with the stored ones. The second imports absence types and absences from CSV, adds one more
// variable and settles again, so its figures differ from the first test only by the absences.
std::string dayText(const char* iso) {
  return std::to_string(DayNumber::parseIso(iso)->value());
}

class CliSettleVacationTest : public CliDbTest {
 protected:
  void SetUp() override {
    CliDbTest::SetUp();
    exec(kPayrollConfigurationSql);
    // Three vacations of 15 days are written with type '3' or '03', and both spellings have to
    // count for the 45 days granted. The 'RS' variables use the key R1, which is the employee's
    // CodRS.
    exec(R"sql(
      INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, CodRS, CodCtb,
                       F_UltAumento)
        VALUES ('E1', 'Ana', '2020-01-01', '01', '01', 'BASICO', 'R1', 'IND', '2020-01-01');
      INSERT INTO HSL (Empleado, F_AUMENTO, Salario) VALUES ('E1', '2020-01-01', 3000);
      INSERT INTO VAC (Empleado, Secuencia, Tipo, F_Desde, F_Hasta, Dias) VALUES
        ('E1', 1, '3', '2021-07-01', '2021-07-16', 15),
        ('E1', 2, '03', '2022-07-01', '2022-07-16', 15),
        ('E1', 3, '3', '2023-07-01', '2023-07-16', 15),
        ('E1', 4, '4', '2023-12-01', '2023-12-31', 30);
      INSERT INTO LQE (Empleado, F_Retiro, Estado, Fecha_Ult_Pago) VALUES ('E1', '2024-06-30', '0', '2024-06-15');
      INSERT INTO TAB_C (Posicion, Concepto, Politica) VALUES (1, 'VAC', 'LD003'), (2, 'IND', 'LD016'),
        (3, 'PRI', 'LD004'), (4, 'PRO', 'LD017');
      INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES
        ('IND', 'No', 'No', 'Ldf:DiasVac', 'S'),
        ('PRI', 'RS', 'R1', 'LdfDfs:Dias_Pag', '1500'),
        ('PRO', 'RS', 'R1', 'LdfDfs:Dias_Pag', '1500');
    )sql");
    // The same start date serves the bonus and the proportional concept. From 2024-01-01 to
    // 2024-06-30 there are 5 x 30 + 29 = 179 commercial days.
    const std::string semester = dayText("2024-01-01");
    exec(
        "INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES "
        "('PRI', 'No', 'No', 'Ldf:Fecha', '" +
        semester +
        "'), "
        "('PRI', 'No', 'No', 'Ldf:Fecha_2', '" +
        semester +
        "'), "
        "('PRO', 'No', 'No', 'Ldf:Fecha', '" +
        semester + "')");
  }
};

TEST_F(CliSettleVacationTest, VacationIndemnitySemesterBonusAndProportional) {
  CliResult r = runCli({"settle", db, "--employee", "E1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["messages"].empty()) << r.out;
  const auto& lines = j["lines"];
  ASSERT_EQ(lines.size(), 4u) << r.out;
  for (const auto& l : lines) {
    EXPECT_EQ(l["employee"], "E1");
    EXPECT_EQ(l["date"], "2024-06-30");
    EXPECT_EQ(l["note"], "");
    EXPECT_DOUBLE_EQ(l["base"].get<double>(), 3000);
    EXPECT_DOUBLE_EQ(l["rate"].get<double>(), 0);
  }
  // Vacation: 2020 to 2024 are 5 years, 75 days, less 45 granted (type "4"
  // is not vacation): 30 days at 100.
  EXPECT_EQ(lines[0]["concept"], "VAC");
  // The years are counted whole: prorating the 1,619 commercial days served would earn only about
  // 67.5 days of vacation instead of 75.
  EXPECT_DOUBLE_EQ(lines[0]["amount"].get<double>(), 3000);
  EXPECT_DOUBLE_EQ(lines[0]["quantity"].get<double>(), 30);
  // The indemnity pays the 30 pending days the vacation left.
  EXPECT_EQ(lines[1]["concept"], "IND");
  EXPECT_DOUBLE_EQ(lines[1]["amount"].get<double>(), 3000);
  EXPECT_DOUBLE_EQ(lines[1]["quantity"].get<double>(), 30);
  // Semester bonus: 179 commercial days of the first semester, 15 days of pay
  // per 180 days, at 100 a day.
  EXPECT_EQ(lines[2]["concept"], "PRI");
  // 179 x 15 / 180 is 14.9167 days of pay, or 1,491.67 at 100 a day, rounded to 1,492.
  EXPECT_DOUBLE_EQ(lines[2]["amount"].get<double>(), 1492);
  EXPECT_NEAR(lines[2]["quantity"].get<double>(), 14.916667, 1e-6);  // 179 / 12
  // Proportional: 179 days of 15 days of pay per 360-day year, no quantity.
  EXPECT_EQ(lines[3]["concept"], "PRO");
  // The longer year halves the bonus: 179 x 15 / 360 is 7.4583 days of pay, or 745.83, rounded to
  // 746.
  EXPECT_DOUBLE_EQ(lines[3]["amount"].get<double>(), 746);
  EXPECT_DOUBLE_EQ(lines[3]["quantity"].get<double>(), 0);

  SQLite::Database d(db, SQLite::OPEN_READONLY);
  SQLite::Statement q(d, "SELECT Concepto, Valor1 FROM LQD WHERE Empleado = 'E1' ORDER BY rowid");
  std::string stored;
  while (q.executeStep())
    stored += q.getColumn(0).getString() + "=" + q.getColumn(1).getString() + " ";
  // Amounts are stored already rounded, and in the same order as the printed lines.
  EXPECT_EQ(stored, "VAC=3000.0 IND=3000.0 PRI=1492.0 PRO=746.0 ");
}

TEST_F(CliSettleVacationTest, ThreeCharacterAbsenceTypesAreImportedAndCounted) {
  // The temporary stream is closed at the end of its statement, so the file is complete before the
  // path reaches the import command.
  auto write = [this](const char* name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
  };
  ASSERT_EQ(
      runCli({"import", db, "APT", write("apt.csv", "Codigo,Descuenta\nENF,S\nLIC,N\n")}).exitCode,
      0);
  CliResult r = runCli({"import", db, "APE",
                        write("ape.csv",
                              "Empleado,TipoAusencia,F_Inicio,Horas,HorasLiq\n"
                              "E1,ENF,2024-03-04,40,40\nE1,LIC,2024-04-01,80,80\n")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Four characters do not fit.
  r = runCli({"import", db, "APT", write("long.csv", "Codigo,Descuenta\nENFE,S\n")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("line 2: column Codigo (text(4)): text of 4 characters is longer than the "
                       "field (3 at most)"),
            std::string::npos)
      << r.err;
  {
    // The block closes this connection before the command opens the database again.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(
        "INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES ('PRI', 'No', 'No', "
        "'Ldf:Pm1Ps2', 'A')");
  }
  r = runCli({"settle", db, "--employee", "E1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  // The semester bonus counts 179 days less the 5 days (40 hours) of "ENF";
  // "LIC" does not reduce the time served: 174 days earn 14.5 days of pay.
  bool found = false;
  for (const auto& l : j["lines"]) {
    if (l["concept"] != "PRI") continue;
    found = true;
    // (179 - 5) / 12 = 14.5. Had the 80 hours of LIC counted too, 10 more days would be lost and
    // the result would be about 13.67.
    EXPECT_DOUBLE_EQ(l["quantity"].get<double>(), 14.5);
    EXPECT_DOUBLE_EQ(l["amount"].get<double>(), 1450);
  }
  // Without this check, a run that printed no PRI line would skip the loop body and pass.
  EXPECT_TRUE(found) << r.out;
  r = runCli({"export", db, "APE"});
  EXPECT_NE(r.out.find("E1,ENF,2024-03-04"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace finiquito::testing
