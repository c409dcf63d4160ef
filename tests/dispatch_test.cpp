// Concept dispatch: origin and condition, the policy table, unknown codes.
#include <thread>

#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// Days owed (LD006) is the probe policy here: from the last payment
// (2024-06-15) to the termination (2024-06-30) it writes one line of
// 15 days x 3,000 / 30 = 1,500.
class DispatchTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
  }
  std::vector<std::string> writtenConcepts() {
    std::vector<std::string> r;
    for (const auto& l : lines("E1")) r.push_back(l.conceptCode);
    return r;
  }
};

TEST_F(DispatchTest, EmptyQueueRunsNothing) {
  settleParticular("E1");
  EXPECT_TRUE(rt.messages.empty());
  EXPECT_TRUE(lines("E1").empty());
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 3000);
}

TEST_F(DispatchTest, PolicyCodesAreComparedInUpperCase) {
  queue(1, "S1", "LD006");
  queue(2, "S2", "ld006");
  queue(3, "S3", "Ld006   ");
  settleParticular("E1");
  EXPECT_TRUE(rt.messages.empty());
  EXPECT_EQ(writtenConcepts(), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_DOUBLE_EQ(lines("E1")[0].amount, 1500);
}

TEST_F(DispatchTest, UnknownPolicyCodes) {
  struct Case {
    const char* policy;
    const char* text;
  } cases[] = {
      {"LD010", "Politica de Liquidacion Definitiva LD010 No encontrada"},
      {" LD003", "Politica de Liquidacion Definitiva  LD003 No encontrada"},
      {"ld099  ", "Politica de Liquidacion Definitiva ld099 No encontrada"},
      {"", "Politica de Liquidacion Definitiva  No encontrada"},
  };
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM TAB_C");
    queue(1, "XY", c.policy);
    queue(2, "S1", "LD006");
    rt.messages.clear();
    settleParticular("E1");
    ASSERT_EQ(rt.messages.size(), 1u) << c.policy;
    EXPECT_EQ(rt.messages[0].text, c.text);
    EXPECT_EQ(rt.messages[0].caption, "Liquidacion Concepto XY  ")
        << "the concept as its 4 characters";
    EXPECT_EQ(rt.messages[0].icon, Icon::Question);
    EXPECT_EQ(writtenConcepts(), std::vector<std::string>{"S1"}) << "the queue goes on";
  });
}

TEST_F(DispatchTest, OriginAndCondition) {
  queue(1, "S1", "LD006");  // no origin: runs without asking the condition
  queue(2, "S2", "LD006");  // origin, no condition for the payroll: skipped
  queue(3, "S3", "LD006");  // origin and condition: runs
  queue(4, "S4", "LD006");  // origin, condition only for another payroll: skipped
  var("S2", "Ldf:Origen", "NOMINA");
  var("S3", "Ldf:Origen", "NOMINA");
  var("S3", "NM", "0101", "Ldf:Condicion", "S");
  var("S4", "Ldf:Origen", "NOMINA");
  var("S4", "NM", "0102", "Ldf:Condicion", "S");
  settleParticular("E1");
  EXPECT_TRUE(rt.messages.empty());
  EXPECT_EQ(writtenConcepts(), (std::vector<std::string>{"S1", "S3"}));
}

TEST_F(DispatchTest, OriginIsTestedOnItsFirstTwelveCharacters) {
  // No condition anywhere: a concept runs only when its origin, cut to 12
  // characters, is blank.
  queue(1, "S1", "LD006");
  queue(2, "S2", "LD006");
  var("S1", "Ldf:Origen", std::string(12, ' ') + "X");
  var("S2", "Ldf:Origen", std::string(11, ' ') + "X");
  settleParticular("E1");
  EXPECT_TRUE(rt.messages.empty());
  EXPECT_EQ(writtenConcepts(), std::vector<std::string>{"S1"});
}

TEST_F(DispatchTest, SameConceptTwiceIsSettledTwice) {
  queue(1, "S1", "LD006");
  queue(2, "S1", "LD006");
  settleParticular("E1");
  ASSERT_EQ(lines("E1").size(), 2u);
  EXPECT_DOUBLE_EQ(lines("E1")[1].base, 3000) << "each policy starts from the salary base";
}

TEST_F(DispatchTest, ASecondRunReplacesTheFirstRunsLines) {
  queue(1, "S1", "LD006");
  settleParticular("E1");
  settleParticular("E1");
  EXPECT_EQ(lines("E1").size(), 1u);
}

// The module globals are the data library's own: a settlement on another
// thread's library sets that library's, and this thread's stay as they are.
TEST_F(DispatchTest, EachDataLibrarySettlesOnItsOwnModuleGlobals) {
  queue(1, "S1", "LD006");
  lib().MOD.SAL_CPT = 1;
  lib().MOD.SAL_BAS = 2;
  std::thread other([&] {
    DataLibrary& own = DataLibrary::open(path);
    EXPECT_EQ(own.MOD.SAL_CPT, 0.0) << "a library opens with module globals of its own";
    settleParticular("E1");
    EXPECT_EQ(own.MOD.SAL_CPT, 3000.0) << "the policy set the settling library's";
    EXPECT_EQ(own.MOD.SAL_BAS, 3000.0);
    DataLibrary::close();
  });
  other.join();
  EXPECT_EQ(lines("E1").size(), 1u);
  EXPECT_EQ(lib().MOD.SAL_CPT, 1.0);
  EXPECT_EQ(lib().MOD.SAL_BAS, 2.0);
}

}  // namespace
}  // namespace finiquito::testing
