// End to end: severance, its interest and the days owed, settled through the
// command line, with the severance values rewritten into the header.
#include <nlohmann/json.hpp>

#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Settles one hand-made employee with a single run of the command and checks the same figures in
// three places: the JSON it prints, the LQE header it rewrites and the LQD lines it stores. SetUp
// must fill the database before the run, and the test reads the stored values afterwards through a
// connection of its own. Printed and stored line amounts are whole, while the header keeps its
// fractions, so severance appears as 12,492 in one and 12,491.6667 in the other.
class CliSettleSeveranceTest : public CliDbTest {
 protected:
  void SetUp() override {
    CliDbTest::SetUp();
    // The salary of 3000 over 30 days gives 100 a day, which all the expected amounts build on.
    // The CES row is the earlier payment of 1,000, and F_Corte is the day the header later shows
    // as F_InicioInt.
    exec(R"sql(
      INSERT INTO TNM (Codigo, HorasMes, HorasDia, DiasPeriodo) VALUES ('01', 240, 8, 30);
      INSERT INTO CNM (Codigo, DiasVacAno) VALUES ('01', 15);
      INSERT INTO VSY (ValorUnidad, TipoSalCorte, TipoSalIntegral) VALUES (1000, 'CORTE', 'INTEG');
      INSERT INTO VLD (DiaAdicional) VALUES ('N');
      INSERT INTO PCE (AvanzaF_ID, F_Corte, DiasAno) VALUES ('S', '2023-12-31', 360);
      INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, F_UltAumento)
        VALUES ('E1', 'Ana', '2020-01-01', '01', '01', 'BASICO', '2020-01-01');
      INSERT INTO HSL (Empleado, F_AUMENTO, Salario) VALUES ('E1', '2020-01-01', 3000);
      INSERT INTO CES (Empleado, Fecha, Valor, Tipo, Clase) VALUES ('E1', '2023-06-30', 1000, '3', '');
      INSERT INTO LQE (Empleado, F_Retiro, Estado, Fecha_Ult_Pago) VALUES ('E1', '2024-06-30', '0', '2024-06-15');
      INSERT INTO TAB_C (Posicion, Concepto, Politica) VALUES (1, 'CES', 'LD001'), (2, 'INT', 'LD002'),
        (3, 'DIA', 'LD006');
    )sql");
  }
};

TEST_F(CliSettleSeveranceTest, SeveranceInterestAndDaysOwed) {
  CliResult r = runCli({"settle", db, "--employee", "E1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["messages"].empty()) << r.out;
  const auto& lines = j["lines"];
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (const auto& l : lines) {
    EXPECT_EQ(l["employee"], "E1");
    EXPECT_EQ(l["date"], "2024-06-30");
    EXPECT_EQ(l["note"], "");
  }
  // Severance: 1,619 commercial days at 100 a day, less the 1,000 paid.
  EXPECT_EQ(lines[0]["concept"], "CES");
  EXPECT_DOUBLE_EQ(lines[0]["base"].get<double>(), 3000);
  // The days are 4 x 360 + 5 x 30 + 29 = 1,619. Then 100 x 1,619 / 12 = 13,491.67, less 1,000 is
  // 12,491.67, rounded to 12,492.
  EXPECT_DOUBLE_EQ(lines[0]["amount"].get<double>(), 12492);
  EXPECT_DOUBLE_EQ(lines[0]["rate"].get<double>(), 0);
  EXPECT_NEAR(lines[0]["quantity"].get<double>(), 1619.0 / 12, 1e-9);
  // Interest: 179 days of a 360-day year at 12 %, on the net severance.
  EXPECT_EQ(lines[1]["concept"], "INT");
  EXPECT_NEAR(lines[1]["base"].get<double>(), 12491.6667, 1e-4);
  // 12 % x 179 / 360 is 5.9667 %, and that share of 12,491.67 is 745.34, rounded to 745.
  EXPECT_DOUBLE_EQ(lines[1]["amount"].get<double>(), 745);
  EXPECT_DOUBLE_EQ(lines[1]["rate"].get<double>(), 0);
  EXPECT_NEAR(lines[1]["quantity"].get<double>(), 5.966667, 1e-6);
  // Days owed: 15 days since 2024-06-15 at 30 a day, 120 hours.
  EXPECT_EQ(lines[2]["concept"], "DIA");
  EXPECT_DOUBLE_EQ(lines[2]["base"].get<double>(), 3000);
  EXPECT_DOUBLE_EQ(lines[2]["amount"].get<double>(), 1500);
  // For days owed, the rate carries the hours: 15 days of 8 hours.
  EXPECT_DOUBLE_EQ(lines[2]["rate"].get<double>(), 120);
  EXPECT_DOUBLE_EQ(lines[2]["quantity"].get<double>(), 0);

  SQLite::Database d(db, SQLite::OPEN_READONLY);
  SQLite::Statement h(
      d,
      "SELECT ValorCes, PagosCes, CesNeto, ValorInteres, PorInteres, DiasCes, F_InicioCes, "
      "F_InicioInt, SalarioBase FROM LQE WHERE Empleado = 'E1'");
  ASSERT_TRUE(h.executeStep());
  // ValorCes is the severance before the payment is taken off; CesNeto, two checks below, is what
  // remains.
  EXPECT_NEAR(h.getColumn(0).getDouble(), 13491.6667, 1e-4);
  EXPECT_DOUBLE_EQ(h.getColumn(1).getDouble(), 1000);
  EXPECT_NEAR(h.getColumn(2).getDouble(), 12491.6667, 1e-4);
  EXPECT_NEAR(h.getColumn(3).getDouble(), 745.3361, 1e-4);
  EXPECT_NEAR(h.getColumn(4).getDouble(), 5.966667, 1e-6);
  EXPECT_EQ(h.getColumn(5).getInt(), 1619);
  EXPECT_EQ(h.getColumn(6).getString(), "2020-01-01");
  EXPECT_EQ(h.getColumn(7).getString(), "2023-12-31");
  EXPECT_DOUBLE_EQ(h.getColumn(8).getDouble(), 3000);

  // The inner query sorts by rowid, so the joined text also checks the order in which the lines
  // were stored.
  SQLite::Statement q(
      d,
      "SELECT group_concat(x, ' ') FROM (SELECT Concepto || ':' || Valor1 AS x FROM LQD "
      "WHERE Empleado = 'E1' ORDER BY rowid)");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "CES:12492.0 INT:745.0 DIA:1500.0");
}

}  // namespace
}  // namespace finiquito::testing
