// The statement on the terminal: the description of each concept (from
// CONCEPTO, else its code) and the totals (earnings, the deductions of the
// loan and deduction policies, the amount to pay), on a small payroll whose
// figures are worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// E1 hired 2020-01-01 on 3,000 a month (240 hours, 8 a day: 100 a day),
// terminated 2024-06-30, last paid 2024-06-15:
//   CES (LD001) 1,619 commercial days / 12 x 100 = 13,491.67, paid 13,492
//   SAL (LD006) 15 days owed x 100 = 1,500, the rate its 120 hours (15 x 8)
//   AHO (LD009) savings of 150 paid back: an earning
//   PRE (LD008) a loan of 300 with nothing paid back: 300, a deduction
//   DED (LD015) a fixed deduction of 500: a deduction
// Earnings 13,492 + 1,500 + 150 = 15,142; deductions 300 + 500 = 800; to pay
// 14,342.
class StatementTotalsTest : public CliDbTest {
 protected:
  void SetUp() override {
    CliDbTest::SetUp();
    exec(kPayrollConfigurationSql);
    exec(R"sql(
      INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, CodCtb, F_UltAumento)
        VALUES ('E1', 'Ana Ruiz', '2020-01-01', '01', '01', 'BASICO', 'IND', '2020-01-01');
      INSERT INTO HSL (Empleado, F_AUMENTO, Salario) VALUES ('E1', '2020-01-01', 3000);
      INSERT INTO LQE (Empleado, F_Retiro, Estado, Fecha_Ult_Pago) VALUES ('E1', '2024-06-30', '0', '2024-06-15');
      INSERT INTO TAB_C (Posicion, Concepto, Politica) VALUES (1, 'CES', 'LD001'), (2, 'SAL', 'LD006'),
        (3, 'AHO', 'LD009'), (4, 'PRE', 'LD008'), (5, 'DED', 'LD015');
      INSERT INTO AHE (Empleado, Concepto, Numero, Saldo) VALUES ('E1', 'AHO', 'S-1', 150);
      INSERT INTO CMP (Codigo, Concepto1, Concepto2, Concepto3) VALUES ('K1', 'PRE', '', '');
      INSERT INTO MSP (Empleado, Numero, Fecha, Clase, Valor, Pagado) VALUES ('E1', 'L-1', '2024-01-01', 'K1', 300, 0);
      INSERT INTO EBE (Empleado, Numero, Concepto, Fecha, Valor, Tipo, Total, Pagado, Estado)
        VALUES ('E1', 'D-1', 'DED', '2024-01-01', 500, 'V', 0, 0, 'A');
    )sql");
  }

  // The lines of the statement from its concept lines on.
  static std::vector<std::string> statementLines(const std::string& out) {
    std::vector<std::string> r;
    const size_t from = out.find("  Cpt ");
    if (from == std::string::npos) return r;
    size_t at = out.find('\n', from) + 1;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      std::string line = out.substr(at, end - at);
      if (line.empty()) break;
      r.push_back(line);
      at = end + 1;
    }
    return r;
  }
};

TEST_F(StatementTotalsTest, DescriptionsAndTotals) {
  const struct {
    const char* name;
    const char* concepto;  // rows of CONCEPTO, or nullptr for no table at all
    std::vector<std::string> lines;
  } cases[] = {
      // clang-format off
      {"descriptions from the table, blank or missing ones by the code",
       "INSERT INTO CONCEPTO (Concepto, Descripcion) VALUES ('CES', 'Cesantías'), ('SAL', '   '), "
       "('PRE', 'Préstamos')",
       {
           "  CES   Cesantías                                        3,000.00     134.92     0.00           13,492",
           "  SAL   SAL                                              3,000.00       0.00   120.00            1,500",
           "  AHO   AHO (S-1)                                        3,000.00       0.00     0.00              150",
           "  PRE   Préstamos (L-1)                                  3,000.00       0.00     0.00              300 -",
           "  DED   DED (D-1)                                        3,000.00       0.00     0.00              500 -",
           "                                                                             Earnings           15,142",
           "                                                                           Deductions              800",
           "                                                                         Total to pay           14,342",
       }},
      {"a database without the description table",
       nullptr,
       {
           "  CES   CES                                              3,000.00     134.92     0.00           13,492",
           "  SAL   SAL                                              3,000.00       0.00   120.00            1,500",
           "  AHO   AHO (S-1)                                        3,000.00       0.00     0.00              150",
           "  PRE   PRE (L-1)                                        3,000.00       0.00     0.00              300 -",
           "  DED   DED (D-1)                                        3,000.00       0.00     0.00              500 -",
           "                                                                             Earnings           15,142",
           "                                                                           Deductions              800",
           "                                                                         Total to pay           14,342",
       }},
      // clang-format on
  };
  forEachCase(cases, [&](const auto& c) {
    exec("DROP TABLE IF EXISTS CONCEPTO");
    if (c.concepto) {
      exec("CREATE TABLE CONCEPTO (Concepto TEXT, Descripcion TEXT)");
      exec(c.concepto);
    }
    CliResult r = runCli({"settle", db, "--employee", "E1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(statementLines(r.out), c.lines) << r.out;
  });
}

}  // namespace
}  // namespace finiquito::testing
