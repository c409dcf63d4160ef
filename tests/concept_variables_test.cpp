// Concept variable resolution: the cascade of configuration levels.
#include "services/services.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class ConceptVariablesTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The employee and header buffers the resolution reads.
    auto& EMP = lib().EMP;
    EMP.clear();
    EMP.Empleado = "E1";
    EMP.TipoNomina = "01";
    EMP.ClaseNomina = "A";
    EMP.CodRS = "RS1  ";
    EMP.CodCtb = "IND";
    EMP.TipoSalario = "BAS";
    EMP.CodHO = "H1";
    lib().LQE.clear();
    lib().LQE.MotRetiro = "DSJ";
  }
  std::string resolve(const std::string& variable, const std::string& level = "No",
                      const std::string& key = "No") {
    lib().services().beginRun();
    return VARCPTDEF("CES ", level, key, variable, 0);
  }
};

TEST_F(ConceptVariablesTest, CascadeOrderFirstNonBlankWins) {
  // Levels from the general one up; each more specific level hides the ones below.
  const std::pair<const char*, const char*> levels[] = {{"No", "No"},  {"HO", "H1"},  {"RL", "BAS"},
                                                        {"MT", "DSJ"}, {"CT", "IND"}, {"RS", "RS1"},
                                                        {"NM", "01A"}};
  for (const auto& [level, key] : levels) {
    var("CES", level, key, "Ldf:DiaInt", std::string("from ") + level);
    EXPECT_EQ(resolve("Ldf:DiaInt"), std::string("from ") + level);
  }
}

TEST_F(ConceptVariablesTest, BlankValuesAreNotFound) {
  var("CES", "NM", "01A", "Ldf:Fecha", "    ");
  var("CES", "RS", "RS1", "Ldf:Fecha", "12345");
  EXPECT_EQ(resolve("Ldf:Fecha"), "12345");
  EXPECT_EQ(resolve("Ldf:Nothing"), "");
  EXPECT_EQ(numericValue(resolve("Ldf:Nothing")), 0);
}

TEST_F(ConceptVariablesTest, ValuesAreCutToTwentyCharacters) {
  var("CES", "No", "No", "Ldf:Origen", "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(resolve("Ldf:Origen"), "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(ConceptVariablesTest, ConditionPLimitsToThePayrollLevel) {
  var("CES", "RS", "RS1", "Ldf:Vlr_1", "from RS");
  var("CES", "No", "No", "Ldf:Vlr_1", "from No");
  var("CES", "Ag", "Ag", "Ldf:Agrup_Cpt_BA", "G1");
  forEachCase(std::vector<const char*>{"P", "p", "P  "}, [&](const char* condition) {
    sql("DELETE FROM VARCPT WHERE Variable = 'Ldf:Condicion'");
    var("CES", "NM", "01A", "Ldf:Condicion", condition);
    // Only the caller's own level answers then: "No" repeats the general level.
    EXPECT_EQ(resolve("Ldf:Vlr_1"), "from No") << condition;
    EXPECT_EQ(resolve("Ldf:Vlr_1", "RS", "RS1  "), "from RS") << "the caller's own level answers";
    EXPECT_EQ(resolve("Ldf:Agrup_Cpt_BA", "Ag", "Ag"), "G1");
  });
  var("CES", "NM", "01A", "Ldf:Vlr_1", "from NM");
  EXPECT_EQ(resolve("Ldf:Vlr_1"), "from NM");
  // Any other condition value keeps the whole cascade.
  sql("DELETE FROM VARCPT WHERE Variable = 'Ldf:Condicion' OR Valor = 'from NM'");
  var("CES", "NM", "01A", "Ldf:Condicion", "X");
  EXPECT_EQ(resolve("Ldf:Vlr_1"), "from RS");
}

TEST_F(ConceptVariablesTest, ConditionProbeIsTakenWhole) {
  // The probe's answer is not cut to twenty characters: a "P" with a 21st
  // character is another condition, and the whole cascade applies.
  var("CES", "RS", "RS1", "Ldf:Vlr_1", "from RS");
  var("CES", "No", "No", "Ldf:Vlr_1", "from No");
  const struct {
    std::string condition;
    const char* expected;
  } cases[] = {
      {"P" + std::string(19, ' '), "from No"},
      {"P" + std::string(19, ' ') + "X", "from RS"},
      {" P", "from RS"},
  };
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM VARCPT WHERE Variable = 'Ldf:Condicion'");
    var("CES", "NM", "01A", "Ldf:Condicion", c.condition);
    EXPECT_EQ(resolve("Ldf:Vlr_1"), c.expected);
  });
}

TEST_F(ConceptVariablesTest, CallerLevelOnlyWhenTheCascadeIsSilent) {
  var("CES", "Ag", "Ag", "Ldf:Agrup_Cpt_AC", "GA");
  EXPECT_EQ(resolve("Ldf:Agrup_Cpt_AC", "Ag", "Ag"), "GA");
  EXPECT_EQ(resolve("Ldf:Agrup_Cpt_AC"), "");
  var("CES", "No", "No", "Ldf:Agrup_Cpt_AC", "GN");
  EXPECT_EQ(resolve("Ldf:Agrup_Cpt_AC", "Ag", "Ag"), "GN");
}

TEST_F(ConceptVariablesTest, KeysAsTheLevelsTakeThem) {
  // Payroll key: type then class as stored, no separator; an empty RS code is
  // still asked, with an empty key; the termination reason is not clipped.
  lib().EMP.TipoNomina = "01 ";
  lib().EMP.CodRS = "";
  var("CES", "NM", "01 A", "Ldf:A", "nm");
  var("CES", "RS", "", "Ldf:B", "rs");
  EXPECT_EQ(resolve("Ldf:A"), "nm");
  EXPECT_EQ(resolve("Ldf:B"), "rs");
}

}  // namespace
}  // namespace finiquito::testing
