// Proportional concept (LD017), settled end to end on the small payroll: a
// daily salary of 100 and 15 days of pay per full year ("LdfDfs:Dias_Pag"
// 1500 at the employee's RS level).
#include <string>
#include <vector>

#include "finiquito/decimal.hpp"
#include "support/policy_fixture.hpp"

namespace finiquito::testing {
namespace {

class ProportionalTest : public PolicyTest {
 protected:
  void prepare(const char* hire, const char* term, const char* fecha, const Vars& list,
               const std::vector<AbsenceRow>& absenceRows = {}) {
    reset({"VARCPT", "APE", "LQD", "TAB_C"}, hire, term);
    var("PRO", "RS", "R1", "LdfDfs:Dias_Pag", "1500");
    if (*fecha) var("PRO", "Ldf:Fecha", std::to_string(day(fecha).value()));
    vars("PRO", list);
    absences(absenceRows);
    queue(1, "PRO", "LD017");
  }

  // The line carries no quantity.
  void expectLine(const std::string& name, double amount) { expectOneLine(name, "PRO", 3000, amount, 0); }
};

const Vars kJ = {{"Ldf:Pm1Ps1", "J"}};

struct CountCase {
  const char* name;
  const char* hire;
  const char* term;
  const char* fecha;
  Vars vars;
  std::vector<AbsenceRow> absences;
  double counted;  // -1 = no line
  double basis;
};

TEST_F(ProportionalTest, CountedDaysTable) {
  const std::vector<CountCase> cases = {
      {"calendar: both ends counted", "2020-01-01", "2024-03-31", "2024-03-01", kJ, {}, 31, 365},
      {"360-day basis", "2020-01-01", "2024-03-31", "2024-03-01", {}, {}, 30, 360},
      {"a full 360-day year", "2020-01-01", "2024-06-30", "2023-06-30", {}, {}, 360, 360},
      {"no Ldf:Fecha: from the hire date", "2024-01-01", "2024-06-30", "", {}, {}, 179, 360},
      {"Ldf:Fecha after the hire date", "2024-01-01", "2024-06-30", "2024-03-01", {}, {}, 119, 360},
      {"Ldf:Fecha before the hire date", "2024-01-01", "2024-06-30", "2023-01-01", {}, {}, 179, 360},
      {"days equal to the minimum", "2024-01-01", "2024-06-30", "", {{"Ldf:Dias_Min", "179"}}, {}, 179, 360},
      {"one day short of the minimum", "2024-01-01", "2024-06-30", "", {{"Ldf:Dias_Min", "180"}}, {}, -1, 0},
      // Absences from the later of Ldf:Fecha and the averaging start shorten
      // the period: 10 days in March count, 10 days in February do not.
      {"absences deducted", "2020-01-01", "2024-03-31", "2024-03-01", {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps2", "A"}},
       {{"2024-03-10", 80}, {"2024-02-10", 80}}, 21, 365},
      {"absences before the averaging start", "2020-01-01", "2024-03-31", "2024-03-01",
       {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps2", "A"}, {"Ldf:Dias_Sal_Pro", "10"}}, {{"2024-03-10", 80}}, 31, 365},
      {"absences deducted, 360-day basis", "2020-01-01", "2024-03-31", "2024-03-01", {{"Ldf:Pm1Ps2", "A"}},
       {{"2024-03-10", 80}}, 20, 360},
      {"absences not asked for", "2020-01-01", "2024-03-31", "2024-03-01", kJ, {{"2024-03-10", 80}}, 31, 365},
  };
  for (const CountCase& c : cases) {
    prepare(c.hire, c.term, c.fecha, c.vars, c.absences);
    settleParticular("E1");
    if (c.counted < 0)
      EXPECT_TRUE(lines("E1").empty()) << c.name;
    else
      expectLine(c.name, static_cast<double>(roundWhole(15.0 / c.basis * c.counted * 100)));
  }
}

// With the extra day of VLD the days are counted to the day after the
// termination date; the line keeps the real date.
TEST_F(ProportionalTest, ExtraDayCountsToTheDayAfter) {
  const struct {
    const char* name;
    Vars vars;
    double counted;
    double basis;
  } cases[] = {
      {"calendar days", kJ, 31, 365},
      {"360-day basis", {}, 30, 360},
  };
  for (const auto& c : cases) {
    prepare("2020-01-01", "2024-03-30", "2024-03-01", c.vars);
    sql("UPDATE VLD SET DiaAdicional = 'S'");
    settleParticular("E1");
    expectLine(c.name, static_cast<double>(roundWhole(15.0 / c.basis * c.counted * 100)));
    for (const auto& l : lines("E1")) EXPECT_EQ(l.date, day("2024-03-30")) << c.name;
  }
}

TEST_F(ProportionalTest, FullYearPaysTheDaysOfPay) {
  prepare("2020-01-01", "2024-06-30", "2023-06-30", {});
  settleParticular("E1");
  expectLine("360 days at 15 days of pay", 1500);
}

TEST_F(ProportionalTest, WithoutDaysOfPayNoLine) {
  prepare("2020-01-01", "2024-06-30", "2023-06-30", {});
  sql("DELETE FROM VARCPT WHERE Variable = 'LdfDfs:Dias_Pag'");
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
}

TEST_F(ProportionalTest, OnlyForMarkedTerminationReasons) {
  prepare("2020-01-01", "2024-06-30", "2023-06-30", {{"Ldf:Pm1Ps3", "M"}});
  var("PRO", "MT", "R1", "LdfDfr:Mot_Retiro", "S");
  sql("UPDATE LQE SET MotRetiro = 'R2'");
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());

  sql("UPDATE LQE SET MotRetiro = 'R1'");
  settleParticular("E1");
  expectLine("marked reason", 1500);
}

TEST_F(ProportionalTest, NumericSalaryTypeEndsThePolicy) {
  prepare("2020-01-01", "2024-06-30", "2023-06-30", {});
  var("PRO", "RS", "R1", "LdfDfs:Tipo_Sal", "1");
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
}

TEST_F(ProportionalTest, WithoutHoursPerMonthWritesNoLine) {
  prepare("2020-01-01", "2024-06-30", "2023-06-30", {});
  sql("UPDATE TNM SET HorasMes = 0");
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
}

}  // namespace
}  // namespace finiquito::testing
