// Guards that several policies share, as one table over the policies: a
// numeric salary type ends the policy, a payroll type without hours a month
// writes no line, a concept without days of pay writes no line. Each cell
// first settles the concept without the guard (it must pay a line, so the
// cell can fail), then with it. A policy the guard does not apply to says so
// in its cell.
#include <functional>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/policy_fixture.hpp"

namespace finiquito::testing {
namespace {

class PolicyGuardsTest : public PolicyTest {
 public:
  // For the set-up of each policy in the table.
  using PolicyTest::queue;
  using PolicyTest::row;
  using PolicyTest::sql;
  using PolicyTest::var;
  static std::string dayText(const char* iso) { return std::to_string(day(iso).value()); }
};

// What a guard does to a policy.
enum class Outcome {
  kEnds,    // no line; the employee is settled (no error, no rollback)
  kGoesOn,  // the policy pays its line as without the guard
  kNone,    // the policy has no such guard: the cell is not run
};

struct PolicyCase {
  const char* name;  // the policy, and which of its counts
  const char* cpt;
  // Queues the concept and its configuration on the small payroll (E1 hired
  // 2020-01-01, 3,000 a month, terminated 2024-06-30, RS level "R1").
  std::function<void(PolicyGuardsTest&)> setUp;
  Outcome numericSalaryType;  // "LdfDfs:Tipo_Sal" "1" at the RS level
  Outcome letterSalaryType;   // "LdfDfs:Tipo_Sal" "M": not numeric
  Outcome zeroSalaryType;     // "LdfDfs:Tipo_Sal" "0": numeric value 0
  Outcome noHoursAMonth;      // TNM.HorasMes 0
  Outcome noDaysOfPay;        // no "LdfDfs:Dias_Pag"
};

struct Guard {
  const char* name;
  Outcome PolicyCase::*outcome;
  std::function<void(PolicyGuardsTest&, const PolicyCase&)> apply;
};

TEST_F(PolicyGuardsTest, SharedGuardsOverEveryPolicy) {
  using O = Outcome;
  const std::vector<PolicyCase> policies = {
      {"LD001 severance", "CES", [](PolicyGuardsTest& t) { t.queue(1, "CES", "LD001"); },
       // Without hours a month the daily salary is taken by the 360-day year
       // (240 x 1.5 is no longer 360), but the salary base is 0: no line.
       O::kEnds, O::kGoesOn, O::kGoesOn, O::kEnds, O::kNone},
      {"LD003 vacation", "VAC", [](PolicyGuardsTest& t) { t.queue(1, "VAC", "LD003"); },
       // The vacation looks up the concept salary but does not end on its type.
       O::kGoesOn, O::kGoesOn, O::kGoesOn, O::kEnds, O::kNone},
      {"LD004 semester bonus", "PRI",
       [](PolicyGuardsTest& t) {
         t.var("PRI", "RS", "R1", "LdfDfs:Dias_Pag", "1500");
         t.var("PRI", "Ldf:Fecha", PolicyGuardsTest::dayText("2024-01-01"));
         t.var("PRI", "Ldf:Fecha_2", PolicyGuardsTest::dayText("2024-01-01"));
         t.queue(1, "PRI", "LD004");
       },
       O::kEnds, O::kGoesOn, O::kGoesOn, O::kEnds, O::kEnds},
      {"LD005 service table", "C5",
       [](PolicyGuardsTest& t) {
         t.row("TAG", {{"Tabla", "T1"}, {"Desde", 0.0}, {"Hasta", 99.0}, {"Valor", 20.0}});
         t.sql("UPDATE LQE SET MotRetiro = 'DESPIDO'");
         t.var("C5", "MT", "DESPIDO", "LdfDfr:Mot_Retiro", "S");
         t.queue(1, "C5", "LD005", "T1");
       },
       O::kGoesOn, O::kGoesOn, O::kGoesOn, O::kEnds, O::kNone},
      {"LD005 fixed term", "C5",
       [](PolicyGuardsTest& t) {
         t.row("CTB", {{"Codigo", "FIJ"}, {"TerminoFijo", "S"}});
         t.sql("UPDATE EMP SET CodCtb = 'FIJ', F_FinContrato = '2024-12-31'");
         t.queue(1, "C5", "LD005", "T1");
       },
       O::kGoesOn, O::kGoesOn, O::kGoesOn, O::kEnds, O::kNone},
      {"LD006 days owed", "DIA", [](PolicyGuardsTest& t) { t.queue(1, "DIA", "LD006"); },
       O::kGoesOn, O::kGoesOn, O::kGoesOn, O::kEnds, O::kNone},
      {"LD016 vacation indemnity", "IND", [](PolicyGuardsTest& t) { t.queue(1, "IND", "LD016"); },
       O::kEnds, O::kGoesOn, O::kGoesOn, O::kEnds, O::kNone},
      {"LD017 proportional", "PRO",
       [](PolicyGuardsTest& t) {
         t.var("PRO", "RS", "R1", "LdfDfs:Dias_Pag", "1500");
         t.var("PRO", "Ldf:Fecha", PolicyGuardsTest::dayText("2023-06-30"));
         t.queue(1, "PRO", "LD017");
       },
       O::kEnds, O::kGoesOn, O::kGoesOn, O::kEnds, O::kEnds},
  };
  auto salaryType = [](const char* type) {
    return [type](PolicyGuardsTest& t, const PolicyCase& p) {
      t.var(p.cpt, "RS", "R1", "LdfDfs:Tipo_Sal", type);
    };
  };
  const std::vector<Guard> guards = {
      {"a numeric salary type", &PolicyCase::numericSalaryType, salaryType("1")},
      {"a salary type that is a letter", &PolicyCase::letterSalaryType, salaryType("M")},
      {"a salary type of 0", &PolicyCase::zeroSalaryType, salaryType("0")},
      {"no hours a month", &PolicyCase::noHoursAMonth,
       [](PolicyGuardsTest& t, const PolicyCase&) { t.sql("UPDATE TNM SET HorasMes = 0"); }},
      {"no days of pay", &PolicyCase::noDaysOfPay,
       [](PolicyGuardsTest& t, const PolicyCase&) {
         t.sql("DELETE FROM VARCPT WHERE Variable = 'LdfDfs:Dias_Pag'");
       }},
  };
  forEachCase(policies, [&](const PolicyCase& p) {
    forEachCase(guards, [&](const Guard& g) {
      const Outcome expected = p.*(g.outcome);
      if (expected == Outcome::kNone) return;
      // Without the guard the concept pays one line.
      restart();
      p.setUp(*this);
      settleParticular("E1");
      std::vector<Line> before;
      for (const Line& l : lines("E1"))
        if (l.conceptCode == p.cpt) before.push_back(l);
      ASSERT_EQ(before.size(), 1u) << "without the guard the concept must pay a line";
      ASSERT_GT(before[0].amount, 0);

      restart();
      p.setUp(*this);
      g.apply(*this, p);
      // Values the policy would overwrite: they stay when it ends.
      sql("UPDATE LQE SET ValorCes = 55, DiasCes = 7, CesNeto = 55");
      ASSERT_NO_THROW(settleParticular("E1"));
      EXPECT_TRUE(rt.fatalErrors.empty());
      if (expected == Outcome::kGoesOn) {
        expectOneLine(p.cpt, {.base = before[0].base,
                              .amount = before[0].amount,
                              .quantity = before[0].quantity,
                              .rate = before[0].rate,
                              .note = before[0].note});
        return;
      }
      expectNoLine(p.cpt);
      LqeRecord h = header("E1");
      EXPECT_EQ(h.F_Ingreso, day("2020-01-01")) << "the employee is settled, not rolled back";
      if (g.outcome == &PolicyCase::numericSalaryType) {
        EXPECT_EQ(h.DiasCes, 7);
        EXPECT_EQ(h.ValorCes, 55.0);
        EXPECT_EQ(h.CesNeto, 55.0);
      }
      // The vacation still publishes its pending days for a later indemnity:
      // 2020 to 2024 are 5 calendar years of 15 days, nothing granted.
      if (std::string(p.cpt) == "VAC") {
        EXPECT_EQ(lib().GLO.DIAS_VAC, 75);
      }
    });
  });
}

}  // namespace
}  // namespace finiquito::testing
