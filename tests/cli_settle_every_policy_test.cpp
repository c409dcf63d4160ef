// End to end: a global run through the command line on a concept queue that
// names every policy code; the lines of the day, balance, deduction and
// group-base policies come out as computed.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

class CliSettleEveryPolicyTest : public CliDbTest {
 protected:
  void SetUp() override {
    CliDbTest::SetUp();
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // E1: 3,000 a month (100 a day), hired 2020-01-01, fixed-term contract
    // ending 2024-12-31, terminated 2024-06-30.
    d.exec(R"sql(
      INSERT INTO TNM VALUES ('01', 240, 8, 30);
      INSERT INTO CNM VALUES ('01', 15);
      INSERT INTO CTB VALUES ('FIJ', 'S');
      INSERT INTO VSY VALUES (1000, 'CORTE', 'INTEG');
      INSERT INTO VLD VALUES ('N');
      INSERT INTO PCE VALUES ('S', '2023-12-31', 360);
      INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, CodCtb,
                       F_UltAumento, F_FinContrato)
        VALUES ('E1', 'Ana', '2020-01-01', '01', '01', 'BASICO', 'FIJ', '2020-01-01', '2024-12-31');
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
  auto expectLine = [&](const std::string& cpt, double base, double amount, double quantity, const std::string& note) {
    ASSERT_EQ(byConcept[cpt].size(), 1u) << cpt << " in " << r.out;
    const auto& l = byConcept[cpt][0];
    EXPECT_DOUBLE_EQ(l["base"].get<double>(), base) << cpt;
    EXPECT_DOUBLE_EQ(l["amount"].get<double>(), amount) << cpt;
    EXPECT_DOUBLE_EQ(l["rate"].get<double>(), 0) << cpt;
    EXPECT_DOUBLE_EQ(l["quantity"].get<double>(), quantity) << cpt;
    EXPECT_EQ(l["note"], note) << cpt;
  };
  // 30/360 from 2024-06-30 to 2024-12-31, plus one day: 182 days of 100.
  expectLine("C5", 3000, 18200, 182, "");
  expectLine("DED", 3000, 500, 0, "D-1");
  expectLine("C7", 500, 10, 0, "");
  expectLine("C8", 3000, 200, 0, "M-1");
  expectLine("C9", 3000, 150, 0, "S-1");
  for (const auto& m : j["messages"]) EXPECT_EQ(m["text"].get<std::string>().find("Sin Conceptos"), std::string::npos);
}

}  // namespace
}  // namespace finiquito::testing
