// The balance policies: LD008 (unpaid loans and advances, MSP) and LD009
// (positive savings balances, AHE), for the concept itself or for each member
// concept of its group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class BalancesTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
  }
  void cad(const char* group, const char* cpt) {
    row("CAD", {{"Grupo", group}, {"Concepto", cpt}, {"Signo", "+"}});
  }
  // A line on the salary of 3,000 with the identifier of its row.
  void expectLine(const Line& l, const char* cpt, double amount, const char* note) {
    expectFigures(l, cpt, {.base = 3000, .amount = amount, .note = note});
  }
};

// --- LD008 ------------------------------------------------------------------

class LD008Test : public BalancesTest {
 protected:
  void cmp(const char* code, const char* c1, const char* c2, const char* c3) {
    row("CMP", {{"Codigo", code}, {"Concepto1", c1}, {"Concepto2", c2}, {"Concepto3", c3}});
  }
  void msp(const char* employee, const char* numero, const char* fecha, const char* clase,
           double valor, double pagado) {
    row("MSP", {{"Empleado", employee},
                {"Numero", numero},
                {"Fecha", fecha},
                {"Clase", clase},
                {"Valor", valor},
                {"Pagado", pagado}});
  }
};

TEST_F(LD008Test, SumsTheUnpaidPartOfTheRowsWhoseClassFeedsTheConcept) {
  queue(1, "C8", "LD008");
  cmp("K1", "C8", "", "");
  cmp("K3", "X1", "X2", "C8");  // through its third concept
  cmp("KX", "X1", "", "");      // feeds another concept
  msp("E1", "M01", "2024-01-01", "K1", 300, 200);
  msp("E1", "M02", "", "K1", 500, 0);              // no date
  msp("E1", "M03", "2024-01-01", "KZ", 700, 0);    // class not defined
  msp("E1", "M04", "2024-01-01", "K1", 400, 400);  // fully paid
  msp("E1", "M05", "2024-02-01", "K3", 250, 200);
  msp("E1", "M06", "2024-01-01", "KX", 999, 0);
  msp("E1", "M07", "2024-01-01", "K1", 800, 900);  // overpaid
  msp("E2", "M08", "2024-01-01", "K1", 1000, 0);   // another employee
  settleParticular("E1");
  auto l = lines("E1");
  ASSERT_EQ(l.size(), 1u);
  expectLine(l[0], "C8", 150, "M05");
  EXPECT_EQ(lib().GLO.TBW.str(), "M05         ");
  EXPECT_TRUE(rt.messages.empty());
}

TEST_F(LD008Test, NoRowsNoLine) {
  queue(1, "C8", "LD008");
  cmp("K1", "C8", "", "");
  msp("E2", "M01", "2024-01-01", "K1", 300, 0);
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
}

TEST_F(LD008Test, GroupWritesALinePerMemberWithABalance) {
  queue(1, "C8", "LD008");
  var("C8", "Ldf:Agrup_Cpt_BA", "GB");
  cad("GB", "");  // the group's own row
  cad("GB", "A1");
  cad("GB", "A2");
  cad("GB", "A3");
  cmp("K1", "A1", "", "");
  cmp("K2", "A2", "", "");
  cmp("K3", "", "", "A3");
  msp("E1", "M01", "2024-01-01", "K1", 100, 0);
  msp("E1", "M02", "2024-01-01", "K3", 60, 0);
  msp("E1", "M03", "2024-01-01", "K1", 40, 0);
  msp("E1", "M04", "2024-01-01", "K2", 90, 90);  // A2 has nothing left to pay
  settleParticular("E1");
  auto l = lines("E1");
  ASSERT_EQ(l.size(), 2u);
  expectLine(l[0], "C8", 140, "M03");
  expectLine(l[1], "C8", 60, "M02");
  EXPECT_EQ(lib().GLO.W_CONCEPTO, "A3");
}

// Each addition to the amount is held as a whole number (half away from
// zero) before the next one: the unpaid parts, the line expected (0: none).
struct RoundingCase {
  const char* name;
  std::vector<double> parts;
  double amount;
};

const std::vector<RoundingCase> kRoundingCases = {
    // 0 + 0.5 -> 1, 1 + 0.5 -> 2 (the sum 1.0 would give 1)
    {"halves round up at each addition", {0.5, 0.5}, 2},
    // 0 + 0.4 -> 0 twice (the sum 0.8 would give 1)
    {"fractions below a half are lost at each addition", {0.4, 0.4}, 0},
    // 1, 2, 3 (the sum 1.5 would give 2)
    {"three halves", {0.5, 0.5, 0.5}, 3},
};

TEST_F(LD008Test, EachAdditionIsHeldAsAWholeNumber) {
  forEachCase(kRoundingCases, [&](const RoundingCase& c) {
    restart();
    queue(1, "C8", "LD008");
    cmp("K1", "C8", "", "");
    int n = 0;
    for (double part : c.parts) {
      std::string numero = "M0" + std::to_string(++n);
      msp("E1", numero.c_str(), "2024-01-01", "K1", 1000 + part, 1000);
    }
    settleParticular("E1");
    auto l = lines("E1");
    if (c.amount == 0) {
      EXPECT_TRUE(l.empty());
    } else {
      ASSERT_EQ(l.size(), 1u);
      expectLine(l[0], "C8", c.amount, ("M0" + std::to_string(n)).c_str());
    }
  });
}

// --- LD009 ------------------------------------------------------------------

class LD009Test : public BalancesTest {
 protected:
  void ahe(const char* employee, const char* cpt, const char* numero, double saldo) {
    row("AHE", {{"Empleado", employee}, {"Concepto", cpt}, {"Numero", numero}, {"Saldo", saldo}});
  }
};

// The line carries the identifier of the last row summed, not that of the row
// that ended the walk (here another employee's).
TEST_F(LD009Test, SumsThePositiveBalancesOfTheConcept) {
  queue(1, "C9", "LD009");
  ahe("E1", "C9", "S1", 100);
  ahe("E1", "C9", "S2", -50);
  ahe("E1", "C9", "S3", 30);
  ahe("E1", "C9", "S4", 0);
  ahe("E1", "CX", "S5", 500);
  ahe("E2", "C9", "S6", 70);
  settleParticular("E1");
  auto l = lines("E1");
  ASSERT_EQ(l.size(), 1u);
  expectLine(l[0], "C9", 130, "S3");
  EXPECT_TRUE(rt.messages.empty());
}

TEST_F(LD009Test, OnlyNegativeBalancesNoLine) {
  queue(1, "C9", "LD009");
  ahe("E1", "C9", "S1", -100);
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
}

TEST_F(LD009Test, NoRowsNoLine) {
  queue(1, "C9", "LD009");
  ahe("E2", "C9", "S1", 100);
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
}

TEST_F(LD009Test, GroupWritesALinePerMemberWithABalance) {
  queue(1, "C9", "LD009");
  var("C9", "Ldf:Agrup_Cpt_BA", "GS");
  cad("GS", "");
  cad("GS", "A1");
  cad("GS", "A2");
  cad("GS", "A3");
  ahe("E1", "A1", "S1", 100);
  ahe("E1", "A1", "S2", 20);
  ahe("E1", "A2", "S3", -10);
  ahe("E1", "A3", "S4", 70);
  ahe("E1", "C9", "S5", 999);  // the policy's own concept is not a member
  settleParticular("E1");
  auto l = lines("E1");
  ASSERT_EQ(l.size(), 2u);
  expectLine(l[0], "C9", 120, "S2");
  expectLine(l[1], "C9", 70, "S4");
  EXPECT_EQ(lib().GLO.W_CONCEPTO, "A3");
}

TEST_F(LD009Test, EachAdditionIsHeldAsAWholeNumber) {
  forEachCase(kRoundingCases, [&](const RoundingCase& c) {
    restart();
    queue(1, "C9", "LD009");
    int n = 0;
    for (double part : c.parts) {
      std::string numero = "S" + std::to_string(++n);
      ahe("E1", "C9", numero.c_str(), part);
    }
    settleParticular("E1");
    auto l = lines("E1");
    if (c.amount == 0) {
      EXPECT_TRUE(l.empty());
    } else {
      ASSERT_EQ(l.size(), 1u);
      expectLine(l[0], "C9", c.amount, ("S" + std::to_string(n)).c_str());
    }
  });
}

}  // namespace
}  // namespace finiquito::testing
