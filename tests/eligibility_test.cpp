// Employee eligibility checks: messages, icons, and who gets settled.
#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// Every test starts from the payroll of employee E1 and then spoils the one field, or the few,
// that its check looks at.
class EligibilityTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
  }
  // A settlement writes the salary base of 3000 into the header and a refusal leaves the header
  // alone. A loop in which some cases settle must therefore reset SalarioBase before each run, or
  // an earlier case's 3000 would count as a new settlement.
  bool settled() { return header("E1").SalarioBase == 3000; }
};

TEST_F(EligibilityTest, UnknownEmployee) {
  // The header now names an employee that has no EMP row.
  sql("UPDATE LQE SET Empleado = 'X9'");
  settleParticular("X9");
  ASSERT_EQ(rt.messages.size(), 3u);
  EXPECT_EQ(rt.messages[0].text, "Empleado no ubicado X9 No definido ");
  EXPECT_EQ(rt.messages[0].icon, Icon::Question);
  // The blank employee buffer then looks up blank payroll type and class.
  EXPECT_EQ(rt.messages[1].text, "Empleado Sin Nomina Definida X9 ");
  EXPECT_EQ(rt.messages[2].text, "Empleado Sin Clase Definida X9 ");
  EXPECT_EQ(rt.messages[1].icon, Icon::Information);
  EXPECT_DOUBLE_EQ(header("X9").SalarioBase, 0);
}

// The message comes in every case; the switch decides only whether the run goes on to settle. The
// cases fit a test of the first character for a capital S: "Si" settles, while "s" and " S" do
// not.
TEST_F(EligibilityTest, InactiveEmployeesAndTheSettleInactiveSwitch) {
  struct Case {
    const char* liqRet;  // nullptr: no settlement value (default "N")
    bool settled;
  } cases[] = {{nullptr, false}, {"N", false}, {"s", false},
               {"S", true},      {"Si", true}, {" S", false}};
  sql("UPDATE EMP SET Inactivo = 'X', F_Inactivo = '2024-06-30'");
  forEachCase(cases, [&](const auto& c) {
    // Without this the previous case's row would remain, and the nullptr case would not see a
    // missing value.
    sql("DELETE FROM VSV");
    sql("UPDATE LQE SET SalarioBase = 0");
    if (c.liqRet) row("VSV", {{"Nombre", "Lqe:LiqRet"}, {"Valor", c.liqRet}});
    rt.messages.clear();
    settleParticular("E1");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Empleado no activo"})
        << (c.liqRet ? c.liqRet : "-");
    EXPECT_EQ(settled(), c.settled) << (c.liqRet ? c.liqRet : "-");
  });
}

TEST_F(EligibilityTest, RefusedEmployees) {
  struct Case {
    const char* update;
    const char* message;
  } cases[] = {
      {"UPDATE EMP SET F_Jubilacion = '2020-05-01'", "Empleado JUBILADO - No se Liquida"},
      {"UPDATE EMP SET TipoSalario = 'INTEG'", "Empleado SALARIO INTEGRAL - No se Liquida"},
      {"UPDATE EMP SET TipoNomina = 'ZZ'", "Empleado Sin Nomina Definida E1 Ana Ruiz"},
      {"UPDATE EMP SET ClaseNomina = 'ZZ'", "Empleado Sin Clase Definida E1 Ana Ruiz"},
  };
  forEachCase(cases, [&](const auto& c) {
    // The employee is rebuilt for each case so that the fault of the one before is gone and
    // exactly one message is due.
    sql("DELETE FROM EMP");
    row("EMP", {{"Empleado", "E1"},
                {"Nombre", "Ana Ruiz"},
                {"F_Ingreso", "2020-01-01"},
                {"TipoNomina", "01"},
                {"ClaseNomina", "01"},
                {"TipoSalario", "BASICO"}});
    sql(c.update);
    rt.messages.clear();
    settleParticular("E1");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(settled()) << c.message;
  });
}

TEST_F(EligibilityTest, SeveralFaultsGiveOneMessageEachInOrder) {
  // With the switch on S, being inactive does not stop the settlement, so the refusal comes from
  // the other two faults. The messages follow the order of the checks, not that of the columns set
  // here.
  sql("UPDATE EMP SET F_Jubilacion = '2020-05-01', ClaseNomina = 'ZZ', Inactivo = 'R'");
  row("VSV", {{"Nombre", "Lqe:LiqRet"}, {"Valor", "S"}});
  settleParticular("E1");
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{"Empleado no activo", "Empleado JUBILADO - No se Liquida",
                                      "Empleado Sin Clase Definida E1 Ana Ruiz"}));
  EXPECT_FALSE(settled());
}

TEST_F(EligibilityTest, BlankIntegralSalaryTypeRefusesNobody) {
  // No integral type configured: a blank salary type is not taken for one,
  // while a configured type still refuses its employees, blanks or not.
  struct Case {
    const char* integral;
    const char* salaryType;
    // Trailing blanks do not matter in the comparison: "INTEG  " is refused by a configured
    // "INTEG". Two blank values are equal as well, which is why a blank configured type has to be
    // left out of the check.
    bool refused;
  } cases[] = {{"", "", false},
               {"  ", "", false},
               {"", "BASICO", false},
               {"INTEG", "INTEG  ", true},
               {"INTEG", "", false}};
  forEachCase(cases, [&](const auto& c) {
    sql(std::string("UPDATE VSY SET TipoSalIntegral = '") + c.integral + "'");
    sql(std::string("UPDATE EMP SET TipoSalario = '") + c.salaryType + "'");
    sql("UPDATE LQE SET SalarioBase = 0");
    rt.messages.clear();
    settleParticular("E1");
    EXPECT_EQ(messageTexts(),
              c.refused ? std::vector<std::string>{"Empleado SALARIO INTEGRAL - No se Liquida"}
                        : std::vector<std::string>{});
    EXPECT_EQ(settled(), !c.refused);
  });
}

// The hire date is 2020-01-01, so the cases cover no date, the day before it and the day itself,
// which is the earliest date that settles.
TEST_F(EligibilityTest, HeaderWithoutTerminationDateOrEndingBeforeHire) {
  struct Case {
    const char* termination;
    const char* message;  // nullptr: settled
  } cases[] = {{"", "Empleado sin fecha de retiro - No se Liquida"},
               {"2019-12-31", "Fecha de retiro anterior al ingreso - No se Liquida"},
               {"2020-01-01", nullptr}};
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM LQD");
    // 777 and 55 are marks that no settlement of this payroll would produce, so finding them
    // afterwards shows that the header was not written.
    sql(std::string("UPDATE LQE SET F_Retiro = '") + c.termination +
        "', SalarioBase = 777, ValorCes = 55");
    // An earlier line of the header's date, by hand and automatic.
    row("LQD",
        {{"Empleado", "E1"}, {"Fecha", c.termination}, {"Concepto", "OLD"}, {"Valor1", 1.0}});
    row("LQD", {{"Empleado", "E1"},
                {"Fecha", c.termination},
                {"Concepto", "KEEP"},
                {"Valor1", 2.0},
                {"Marca", "M"}});
    rt.messages.clear();
    settleParticular("E1");
    const LqeRecord h = header("E1");
    if (c.message) {
      ASSERT_EQ(rt.messages.size(), 1u);
      EXPECT_EQ(rt.messages[0].text, c.message);
      EXPECT_EQ(rt.messages[0].caption, "");
      EXPECT_EQ(rt.messages[0].icon, Icon::None);
      EXPECT_DOUBLE_EQ(h.SalarioBase, 777) << "the header is not rewritten";
      EXPECT_DOUBLE_EQ(h.ValorCes, 55);
      // The hire date enters the header only when it is settled.
      EXPECT_FALSE(h.F_Ingreso.isSet());
      EXPECT_EQ(lines("E1").size(), 2u) << "its earlier lines stay";
    } else {
      // The text after << is evaluated only when the check fails, so messages[0] is read only if
      // there is a message.
      EXPECT_TRUE(rt.messages.empty()) << rt.messages[0].text;
      EXPECT_DOUBLE_EQ(h.SalarioBase, 3000) << "terminated on the hire date: settled";
      // One of the two earlier lines is gone: a new run clears the automatic line of that date and
      // leaves the one entered by hand.
      EXPECT_EQ(lines("E1").size(), 1u);
    }
  });
}

TEST_F(EligibilityTest, BadDatesComeAfterTheOtherChecksAndTheRunGoesOn) {
  // A pensioner without a termination date gets both messages, in order; the
  // Global run then settles the next header.
  sql("UPDATE EMP SET F_Jubilacion = '2020-05-01'");
  // This must run before E2's headers are inserted, as it has no WHERE and would blank their dates
  // too.
  sql("UPDATE LQE SET F_Retiro = ''");
  row("EMP", {{"Empleado", "E2"},
              {"Nombre", "Bea"},
              {"F_Ingreso", "2021-01-01"},
              {"TipoNomina", "01"},
              {"ClaseNomina", "01"},
              {"TipoSalario", "BASICO"}});
  row("HSL", {{"Empleado", "E2"}, {"F_AUMENTO", "2021-01-01"}, {"Salario", 2000.0}});
  // One day before E2's hire date, so this header is refused, while the next one of the same
  // employee is settled.
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2020-12-31"}, {"Estado", "0"}});
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-06-30"}, {"Estado", "0"}});
  settleGlobal();
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{"Empleado JUBILADO - No se Liquida",
                                      "Empleado sin fecha de retiro - No se Liquida",
                                      "Fecha de retiro anterior al ingreso - No se Liquida"}));
  // Three headers are visited but only the settled one is recorded; its base of 2000 is E2's own
  // salary, not E1's 3000.
  ASSERT_EQ(rt.headers.size(), 1u);
  EXPECT_EQ(rt.headers[0].F_Retiro, day("2024-06-30"));
  EXPECT_DOUBLE_EQ(rt.headers[0].SalarioBase, 2000);
}

TEST_F(EligibilityTest, PayrollClassIsAFourCharacterKey) {
  sql("UPDATE CNM SET Codigo = 'ABCD'");
  // The class is looked up by its first four characters, so ABCDEFG finds the row ABCD.
  sql("UPDATE EMP SET ClaseNomina = 'ABCDEFG'");
  settleParticular("E1");
  EXPECT_TRUE(rt.messages.empty()) << rt.messages[0].text;
  EXPECT_TRUE(settled());
}

}  // namespace
}  // namespace finiquito::testing
