// Policies LD002 (interest on severance from the header) and LD006 (days
// owed since the last payroll payment).
#include <string>
#include <vector>

#include "finiquito/module_globals.hpp"
#include "policies/policies.hpp"
#include "services/services.hpp"
#include "support/cases.hpp"
#include "support/dispatch_buffers.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// Checks the lines that two policies write and the conditions under which they write none. LD002
// turns the severance values of the header into an interest line, and LD006 pays the days between
// the last payroll payment and the termination. Some tests queue concepts and call settle() for a
// whole settlement; others call load(), change the buffers, call the policy directly and fetch its
// lines with written(). The two routes read different places: settle() returns what the runtime
// received, written() what the library's services hold.
class SimplePoliciesTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
  }
  std::vector<WrittenLine> settle() {
    // The runtime keeps lines and messages from one run to the next, so both are emptied to return
    // this run's alone.
    rt.lines.clear();
    rt.messages.clear();
    settleParticular("E1");
    return rt.lines;
  }
  // The buffers of E1 with concept C1 current, as the dispatch leaves them.
  void load() {
    loadDispatchBuffers(lib(), "E1", "C1");
    // A direct call has no settlement before it to set the employee's salary factor, so the
    // neutral factor is set here.
    lib().MOD.FACTOR = 1;
  }
  // Lines written by a direct call.
  std::vector<WrittenLine> written() { return lib().services().takeLines(); }
};

// ---- LD002 ----

TEST_F(SimplePoliciesTest, InterestLineFromTheSeveranceHeader) {
  // The severance has to come first: it fills ValorInteres, CesNeto and PorInteres in the header,
  // which the interest policy then writes as amount, base and quantity of its line.
  queue(1, "CES", "LD001");
  queue(2, "INT", "LD002");
  std::vector<WrittenLine> lines = settle();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].conceptCode, "INT");
  // The net severance: 1,619 days x 100 / 12 = 13,491.666667.
  EXPECT_NEAR(lines[1].base, 13491.666667, 1e-6);
  // 12 % a year for the 179 days from 2023-12-31: 5.966667 %, of the net
  // severance 805.0028.
  EXPECT_EQ(lines[1].amount, 805.0);
  EXPECT_EQ(lines[1].rate, 0.0);
  EXPECT_NEAR(lines[1].quantity, 5.966667, 1e-6);
  EXPECT_EQ(lines[1].note, "");
}

TEST_F(SimplePoliciesTest, InterestBeforeTheSeveranceReadsTheStoredHeader) {
  // These values differ from what the severance calculates, so the line shows where it got them:
  // 77.4 is written as 77, not as the 805 that the severance would give.
  sql("UPDATE LQE SET ValorInteres = 77.4, CesNeto = 700, PorInteres = 11");
  queue(1, "INT", "LD002");
  queue(2, "CES", "LD001");
  std::vector<WrittenLine> lines = settle();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].conceptCode, "INT");
  EXPECT_EQ(lines[0].amount, 77.0);
  EXPECT_EQ(lines[0].base, 700.0);
  EXPECT_EQ(lines[0].quantity, 11.0);
  EXPECT_NEAR(header("E1").ValorInteres, 805.0028, 1e-4);  // left by the severance after it
}

TEST_F(SimplePoliciesTest, InterestOnlyWhenTheWholeAmountIsPositive) {
  // The amount is rounded before it is tested, with halves going up: 0.49 becomes 0 and gives no
  // line, 0.5 becomes 1, and 1,234.5 becomes 1,235.
  const struct {
    double interest, amount;  // amount 0: no line
  } cases[] = {{0.0, 0}, {-12.0, 0}, {0.49, 0}, {0.5, 1}, {1234.5, 1235}};
  forEachCase(cases, [&](const auto& c) {
    load();
    lib().LQE.ValorInteres = c.interest;
    lib().LQE.CesNeto = 500;
    // A marker: it must survive when no line is written and give way to the net severance of 500
    // when one is.
    lib().MOD.SAL_CPT = 3000;
    LD002();
    std::vector<WrittenLine> lines = written();
    if (c.amount == 0) {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(lib().MOD.SAL_CPT, 3000.0);
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].amount, c.amount);
      EXPECT_EQ(lib().MOD.SAL_CPT, 500.0);
    }
  });
}

// ---- LD006 ----

TEST_F(SimplePoliciesTest, DaysOwedSinceTheLastPayment) {
  // Salary 900, 240 hours a month, 8 a day: 30 a day; last paid 2024-06-15.
  sql("UPDATE HSL SET Salario = 900");
  queue(1, "DIA", "LD006");
  // The rate carries the hours owed, 15 x 8 = 120 or 16 x 8 = 128. With the factor the hours
  // become 180 and the base 1,350, but the amount takes the factor only once: 450 x 1.5 = 675.
  const struct {
    const char* extraDay;
    const char* factor;  // salary factor of the employee, "" for none
    double base, amount, rate;
  } cases[] = {
      {"N", "", 900, 450, 120.00},      // 15 days
      {"S", "", 900, 480, 128.00},      // 16 days with the extra day
      {"N", "F15", 1350, 675, 180.00},  // factor 1.5 on the salary and the hours
  };
  row("FACTOR", {{"Codigo", "F15"}, {"Valor", 1.5}});
  forEachCase(cases, [&](const auto& c) {
    sql(std::string("UPDATE VLD SET DiaAdicional = '") + c.extraDay + "'");
    sql(std::string("UPDATE EMP SET CodFactor = '") + c.factor + "'");
    std::vector<WrittenLine> lines = settle();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].conceptCode, "DIA");
    EXPECT_EQ(lines[0].date, day("2024-06-30"));
    EXPECT_DOUBLE_EQ(lines[0].base, c.base);
    EXPECT_EQ(lines[0].amount, c.amount);
    EXPECT_DOUBLE_EQ(lines[0].rate, c.rate);
    EXPECT_EQ(lines[0].quantity, 0.0);
    EXPECT_EQ(lines[0].note, "");
    EXPECT_TRUE(rt.messages.empty());
  });
}

TEST_F(SimplePoliciesTest, DaysOwedNeedTheLastPaymentDate) {
  // Without this date there is nothing to count from, so the policy shows a message and writes no
  // line.
  sql("UPDATE LQE SET Fecha_Ult_Pago = NULL");
  queue(1, "DIA", "LD006");
  queue(2, "CES", "LD001");
  std::vector<WrittenLine> lines = settle();
  ASSERT_EQ(rt.messages.size(), 1u);
  EXPECT_EQ(rt.messages[0].text, "Indique ultimo pago de nomina");
  EXPECT_EQ(rt.messages[0].caption, "");
  EXPECT_EQ(rt.messages[0].icon, Icon::None);
  ASSERT_EQ(lines.size(), 1u) << "the run goes on with the next concept";
  EXPECT_EQ(lines[0].conceptCode, "CES");
}

TEST_F(SimplePoliciesTest, NothingOwedWhenPaidUpToOrPastTheTermination) {
  queue(1, "DIA", "LD006");
  // The first date leaves 0 days, the second lies after the termination. Unlike a missing date,
  // neither brings up a message.
  forEachCase(std::vector<const char*>{"2024-06-30", "2024-07-05"}, [&](const char* lastPaid) {
    sql(std::string("UPDATE LQE SET Fecha_Ult_Pago = '") + lastPaid + "'");
    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(rt.messages.empty());
  });
}

TEST_F(SimplePoliciesTest, DaysOwedLeaveTheSalariesAtTheSalaryBase) {
  load();
  lib().LQE.SalarioBase = 900;
  // Markers that differ from each other and from 900, so both fields are seen to be overwritten
  // with the salary base.
  lib().MOD.SAL_CPT = 1;
  lib().MOD.SAL_BAS = 2;
  LD006();
  EXPECT_EQ(lib().MOD.SAL_CPT, 900.0);
  EXPECT_EQ(lib().MOD.SAL_BAS, 900.0);
  std::vector<WrittenLine> lines = written();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].base, 900.0);
}

TEST_F(SimplePoliciesTest, DaysOwedWithoutHoursGiveNothing) {
  const struct {
    const char* name;
    double horasMes, horasDia;
  } cases[] = {{"no hours a month", 0, 8}, {"no hours a day", 240, 0}};
  forEachCase(cases, [&](const auto& c) {
    // load() comes before the assignments because it fills the buffers that they change.
    load();
    lib().LQE.SalarioBase = 900;
    lib().TNM.HorasMes = c.horasMes;
    lib().TNM.HorasDia = c.horasDia;
    LD006();
    EXPECT_TRUE(written().empty());
  });
}

}  // namespace
}  // namespace finiquito::testing
