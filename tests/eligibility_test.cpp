// Employee eligibility checks: messages, icons, and who gets settled.
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class EligibilityTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
  }
  bool settled() { return header("E1").SalarioBase == 3000; }
};

TEST_F(EligibilityTest, UnknownEmployee) {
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

TEST_F(EligibilityTest, InactiveEmployeesAndTheSettleInactiveSwitch) {
  struct Case {
    const char* liqRet;  // nullptr: no settlement value (default "N")
    bool settled;
  } cases[] = {{nullptr, false}, {"N", false}, {"s", false}, {"S", true}, {"Si", true}, {" S", false}};
  sql("UPDATE EMP SET Inactivo = 'X', F_Inactivo = '2024-06-30'");
  for (const auto& c : cases) {
    sql("DELETE FROM VSV");
    sql("UPDATE LQE SET SalarioBase = 0");
    if (c.liqRet) row("VSV", {{"Nombre", "Lqe:LiqRet"}, {"Valor", c.liqRet}});
    rt.messages.clear();
    settleParticular("E1");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Empleado no activo"}) << (c.liqRet ? c.liqRet : "-");
    EXPECT_EQ(settled(), c.settled) << (c.liqRet ? c.liqRet : "-");
  }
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
  for (const auto& c : cases) {
    sql("DELETE FROM EMP");
    row("EMP", {{"Empleado", "E1"}, {"Nombre", "Ana Ruiz"}, {"F_Ingreso", "2020-01-01"}, {"TipoNomina", "01"},
                {"ClaseNomina", "01"}, {"TipoSalario", "BASICO"}});
    sql(c.update);
    rt.messages.clear();
    settleParticular("E1");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(settled()) << c.message;
  }
}

TEST_F(EligibilityTest, SeveralFaultsGiveOneMessageEachInOrder) {
  sql("UPDATE EMP SET F_Jubilacion = '2020-05-01', ClaseNomina = 'ZZ', Inactivo = 'R'");
  row("VSV", {{"Nombre", "Lqe:LiqRet"}, {"Valor", "S"}});
  settleParticular("E1");
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Empleado no activo", "Empleado JUBILADO - No se Liquida",
                                                      "Empleado Sin Clase Definida E1 Ana Ruiz"}));
  EXPECT_FALSE(settled());
}

TEST_F(EligibilityTest, BlankIntegralSalaryTypeRefusesBlankSalaryTypes) {
  sql("UPDATE VSY SET TipoSalIntegral = ''");
  sql("UPDATE EMP SET TipoSalario = ''");
  settleParticular("E1");
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"Empleado SALARIO INTEGRAL - No se Liquida"});
}

TEST_F(EligibilityTest, PayrollClassIsAFourCharacterKey) {
  sql("UPDATE CNM SET Codigo = 'ABCD'");
  sql("UPDATE EMP SET ClaseNomina = 'ABCDEFG'");
  settleParticular("E1");
  EXPECT_TRUE(rt.messages.empty()) << rt.messages[0].text;
  EXPECT_TRUE(settled());
}

}  // namespace
}  // namespace finiquito::testing
