// End to end: a global run through the command line on a concept queue that
// names every policy code; each concept's line comes out with the figures
// worked out by hand, and nothing else is written.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

class CliSettleEveryPolicyTest : public CliDbTest {
 protected:
  void SetUp() override {
    CliDbTest::SetUp();
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // E1: 3,000 a month (100 a day), hired 2020-01-01, fixed-term contract
    // ending 2024-12-31, terminated 2024-06-30, last paid 2024-06-15, on RS
    // level R1 (15 days of pay for PRI and L17).
    d.exec(R"sql(
      INSERT INTO TNM VALUES ('01', 240, 8, 30);
      INSERT INTO CNM VALUES ('01', 15);
      INSERT INTO CTB VALUES ('FIJ', 'S');
      INSERT INTO VSY VALUES (1000, 'CORTE', 'INTEG');
      INSERT INTO VLD VALUES ('N');
      INSERT INTO PCE VALUES ('S', '2023-12-31', 360);
      INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, CodCtb,
                       F_UltAumento, F_FinContrato, CodRS)
        VALUES ('E1', 'Ana', '2020-01-01', '01', '01', 'BASICO', 'FIJ', '2020-01-01', '2024-12-31', 'R1');
      INSERT INTO HSL VALUES ('E1', '2020-01-01', 3000);
      INSERT INTO LQE (Empleado, F_Retiro, Estado, Fecha_Ult_Pago) VALUES ('E1', '2024-06-30', '0', '2024-06-15');
      INSERT INTO TAB_C (Posicion, Concepto, Politica, CodOGR, ValorOGR, Tabla) VALUES
        (1, 'CES', 'LD001', '', '', ''), (2, 'INT', 'LD002', '', '', ''), (3, 'VAC', 'LD003', '', '', ''),
        (4, 'PRI', 'LD004', '', '', ''), (5, 'C5', 'LD005', '', '', 'T1'), (6, 'SAL', 'LD006', '', '', ''),
        (7, 'DED', 'LD015', '', '', ''), (8, 'C7', 'LD007', 'GRP', 'SI', 'R1'),
        (9, 'C8', 'LD008', '', '', ''), (10, 'C9', 'LD009', '', '', ''), (11, 'IND', 'LD016', '', '', ''),
        (12, 'L17', 'LD017', '', '', '');
      -- LD015: a fixed deduction of 500.
      INSERT INTO EBE (Empleado, Numero, Concepto, Fecha, Valor, Tipo, Total, Pagado, Estado)
        VALUES ('E1', 'D-1', 'DED', '2024-01-01', 500, 'V', 0, 0, 'A');
      -- LD007: 2 percent of the deduction settled just before, for group members.
      INSERT INTO OGR VALUES ('E1', 'GRP', 'SI');
      INSERT INTO CAD VALUES ('B1', 'DED', '+');
      INSERT INTO TIM VALUES ('R1', 0, 5000, 2);
      INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES
        ('C7', 'No', 'No', 'Ldf:Agrup_Cpt_BA', 'B1'), ('C7', 'No', 'No', 'Ldf:Vlr_2', '1');
      -- LD008: a loan with 200 unpaid; LD009: savings of 150.
      INSERT INTO CMP VALUES ('K1', 'C8', '', '');
      INSERT INTO MSP VALUES ('E1', 'M-1', '2024-01-10', 'K1', 300, 100);
      INSERT INTO AHE VALUES ('E1', 'C9', 'S-1', 150);
      -- LD004 from 2024-01-01 (day 81453), LD017 from 2023-06-30 (day 81268).
      INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES
        ('PRI', 'RS', 'R1', 'LdfDfs:Dias_Pag', '1500'), ('PRI', 'No', 'No', 'Ldf:Fecha', '81453'),
        ('PRI', 'No', 'No', 'Ldf:Fecha_2', '81453'),
        ('L17', 'RS', 'R1', 'LdfDfs:Dias_Pag', '1500'), ('L17', 'No', 'No', 'Ldf:Fecha', '81268');
    )sql");
  }
};

TEST_F(CliSettleEveryPolicyTest, GlobalRunWritesTheLinesOfEachPolicy) {
  CliResult r = runCli({"settle", db, "--global", "--json", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  std::map<std::string, std::vector<nlohmann::json>> byConcept;
  for (const auto& l : j["lines"]) {
    EXPECT_EQ(l["employee"], "E1");
    EXPECT_EQ(l["date"], "2024-06-30");
    byConcept[l["concept"]].push_back(l);
  }
  const struct {
    const char* name;  // the concept
    double base, amount, rate, quantity;
    const char* note;
  } cases[] = {
      // 1,619 commercial days (4 x 360 + 5 x 30 + 29) x 100 / 12 = 13,491.67.
      {"CES", 3000, 13492, 0, 134.916667, ""},
      // 12 % a year on the net severance for the 179 days from the cut-off
      // 2023-12-31: 5.966667 %, 805.00.
      {"INT", 13491.666667, 805, 0, 5.966667, ""},
      // A fixed-term contract: the days in proportion, 1,642 calendar days x
      // 15 / 360 = 68.416667, nothing granted.
      {"VAC", 3000, 6842, 0, 68.416667, ""},
      // 179 commercial days of the semester, 15 days of pay per 180: 14.916667.
      {"PRI", 3000, 1492, 0, 14.916667, ""},
      // 30/360 from 2024-06-30 to 2024-12-31, plus one day: 182 days of 100.
      {"C5", 3000, 18200, 0, 182, ""},
      // 15 days owed since 2024-06-15, their 120 hours as the rate.
      {"SAL", 3000, 1500, 120, 0, ""},
      {"DED", 3000, 500, 0, 0, "D-1"},
      // 2 percent of the deduction of 500 settled just before.
      {"C7", 500, 10, 0, 0, ""},
      // The loan of 300 with 100 paid back; the savings of 150.
      {"C8", 3000, 200, 0, 0, "M-1"},
      {"C9", 3000, 150, 0, 0, "S-1"},
      // 1,643 days with both ends: 4.563889 years of 100.
      {"IND", 3000, 456, 0, 4.563889, ""},
      // 360 commercial days from 2023-06-30: 15 days of pay.
      {"L17", 3000, 1500, 0, 0, ""},
  };
  forEachCase(cases, [&](const auto& c) {
    ASSERT_EQ(byConcept[c.name].size(), 1u) << r.out;
    const nlohmann::json& l = byConcept[c.name][0];
    EXPECT_NEAR(l["base"].get<double>(), c.base, 1e-6);
    EXPECT_DOUBLE_EQ(l["amount"].get<double>(), c.amount);
    EXPECT_NEAR(l["rate"].get<double>(), c.rate, 1e-6);
    EXPECT_NEAR(l["quantity"].get<double>(), c.quantity, 1e-6);
    EXPECT_EQ(l["note"], c.note);
  });
  EXPECT_EQ(j["lines"].size(), std::size(cases)) << r.out;
  std::vector<std::string> messages;
  for (const auto& m : j["messages"]) messages.push_back(m["text"]);
  EXPECT_EQ(messages, std::vector<std::string>{"Empleado sin registro de vacaciones pagadas"});
}

}  // namespace
}  // namespace finiquito::testing
