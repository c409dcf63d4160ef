// O_DEF: the settlement type, the two modes, the closing step.
#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// Runs O_DEF against a small payroll of two employees and checks which headers each settlement
// type settles, what it reports and how it leaves the shared GLO buffer. The type travels in
// GLO.STRING, so it is set just before the call, after the parameters and the concept queue are
// loaded. Results are read back from the stored headers and from the runtime that records messages
// and headers.
class RunEntryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    // A second employee whose header is settled in "Global" runs.
    row("EMP", {{"Empleado", "E2"},
                {"Nombre", "Bea"},
                {"F_Ingreso", "2021-01-01"},
                {"TipoNomina", "01"},
                {"ClaseNomina", "01"},
                {"TipoSalario", "BASICO"}});
    // The salary differs from the 3000 of E1, so a header's SalarioBase tells whose pay was used.
    // E2 has no settlement header yet; the tests that need one add it with their own status.
    row("HSL", {{"Empleado", "E2"}, {"F_AUMENTO", "2021-01-01"}, {"Salario", 2000.0}});
  }
  void runWith(const std::string& type) {
    lib().loadParameters();
    lib().loadConceptQueue();
    lib().GLO.STRING = type;
    O_DEF();
  }
};

TEST_F(RunEntryTest, UnknownSettlementTypes) {
  // The type must match exactly, including case and leading blanks. "Particulares" fills all
  // twelve characters that are read, so its ending is not cut off and it does not pass as
  // "Particular".
  forEachCase(
      std::vector<const char*>{"particular", "GLOBAL", "Particulares", " Global", "", "Globa"},
      [&](const char* type) {
        rt.messages.clear();
        // A non-zero start value makes a reset visible, since a valid run leaves 0 here.
        lib().GLO.TREG = 7;
        runWith(type);
        ASSERT_EQ(rt.messages.size(), 1u) << type;
        EXPECT_EQ(rt.messages[0].text, "Tipo de Liquidacion no Definido ");
        EXPECT_EQ(rt.messages[0].caption, "");
        EXPECT_EQ(rt.messages[0].icon, Icon::None);
        EXPECT_EQ(lib().GLO.TREG, 7) << "an invalid type leaves the counter alone";
        EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 0) << "nothing is settled";
      });
}

TEST_F(RunEntryTest, TypeIsTheFirstTwelveCharacters) {
  lib().GLO.TREG = 7;
  // "Global" and six blanks fill the twelve characters, so the extra text starts at the thirteenth
  // and is ignored.
  runWith("Global      and more text");
  EXPECT_TRUE(rt.messages.empty());
  EXPECT_EQ(lib().GLO.TREG, 0);
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 3000);
  EXPECT_FALSE(lib().APE.isOpen());
  EXPECT_FALSE(lib().VAC.isOpen());
}

TEST_F(RunEntryTest, GlobalSettlesStatusesUpToOne) {
  struct Case {
    const char* estado;
    bool settled;
  } cases[] = {{"", true}, {"0", true}, {"1", true}, {"2", false}, {"9", false}, {"A", false}};
  sql("DELETE FROM LQE");
  forEachCase(cases, [&](const auto& c) {
    // E2's header is then the only one in the table, so the status under test alone decides the
    // outcome.
    sql("DELETE FROM LQE");
    row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-06-30"}, {"Estado", c.estado}});
    runWith("Global");
    EXPECT_EQ(header("E2").SalarioBase == 2000, c.settled) << "status '" << c.estado << "'";
    EXPECT_TRUE(rt.messages.empty());
  });
}

TEST_F(RunEntryTest, GlobalWalksEveryHeaderInFileOrder) {
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-05-31"}, {"Estado", "1"}});
  row("LQE", {{"Empleado", "NOPE"}, {"F_Retiro", "2024-05-31"}, {"Estado", "0"}});
  runWith("Global");
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 3000);
  EXPECT_DOUBLE_EQ(header("E2").SalarioBase, 2000);
  // Three headers are walked but only two are recorded: NOPE has no employee row and yields a
  // message instead.
  EXPECT_EQ(rt.headers.size(), 2u);
  ASSERT_FALSE(rt.messages.empty());
  EXPECT_EQ(rt.messages[0].text, "Empleado no ubicado NOPE No definido ");
  EXPECT_EQ(lib().GLO.TREG, 0);
}

TEST_F(RunEntryTest, ParticularSettlesTheHeaderInTheBuffer) {
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-05-31"}, {"Estado", "5"}});
  settleParticular("E2");  // the status filter is the "Global" walk's only
  EXPECT_DOUBLE_EQ(header("E2").SalarioBase, 2000);
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 0);
}

TEST_F(RunEntryTest, ParticularWithAnIneligibleEmployee) {
  sql("UPDATE EMP SET F_Jubilacion = '2023-01-01' WHERE Empleado = 'E1'");
  lib().GLO.TREG = 3;
  settleParticular("E1");
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"Empleado JUBILADO - No se Liquida"});
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 0) << "the header is not rewritten";
  // An ineligible employee still resets the counter, unlike an invalid type.
  EXPECT_EQ(lib().GLO.TREG, 0);
  EXPECT_FALSE(lib().CES.isOpen());
}

TEST_F(RunEntryTest, TypeIsReadOncePerCall) {
  // A policy that changed GLO.STRING could not switch the mode of the run in
  // progress: the type is taken into the run state before anything runs.
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-05-31"}, {"Estado", "0"}});
  lib().loadParameters();
  lib().loadConceptQueue();
  lib().GLO.STRING = "Global";
  // If the type were read again after this change, the walk could stop before the second header.
  struct Changer : RecordingRuntime {
    DataLibrary* d;
    void headerDone() override { d->GLO.STRING = "Particular"; }
  } changer;
  changer.d = &lib();
  setRuntime(&changer);
  O_DEF();
  // The changer is a local object, so the fixture's runtime must be put back before it goes out of
  // scope.
  setRuntime(&rt);
  EXPECT_EQ(changer.headers.size(), 2u);
}

}  // namespace
}  // namespace finiquito::testing
