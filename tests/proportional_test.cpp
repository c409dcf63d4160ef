// Proportional concept (LD017), settled end to end on the small payroll: a
// daily salary of 100 and 15 days of pay per full year ("LdfDfs:Dias_Pag"
// 1500 at the employee's RS level).
#include <string>
#include <vector>

#include "support/cases.hpp"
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

  // The line on the salary of 3,000 carries no quantity.
  void expectLine(double amount) { expectOneLine("PRO", {.base = 3000, .amount = amount}); }
};

const Vars kJ = {{"Ldf:Pm1Ps1", "J"}};

// The line pays 15 days for each year of counted days (365 calendar days in
// mode J, else 360), at 100 a day, held as a whole number.
struct CountCase {
  const char* name;
  const char* hire;
  const char* term;
  const char* fecha;
  Vars vars;
  std::vector<AbsenceRow> absences;
  double amount;  // 0 = no line
};

TEST_F(ProportionalTest, CountedDaysTable) {
  const std::vector<CountCase> cases = {
      // 1 to 31 March, both ends: 31 days; 15 x 31 / 365 x 100 = 127.40
      {"calendar: both ends counted", "2020-01-01", "2024-03-31", "2024-03-01", kJ, {}, 127},
      // 30 commercial days: 15 x 30 / 360 x 100 = 125
      {"360-day basis", "2020-01-01", "2024-03-31", "2024-03-01", {}, {}, 125},
      {"a full 360-day year", "2020-01-01", "2024-06-30", "2023-06-30", {}, {}, 1500},
      // 1 January to 30 June: 179 commercial days; 15 x 179 / 360 x 100 = 745.83
      {"no Ldf:Fecha: from the hire date", "2024-01-01", "2024-06-30", "", {}, {}, 746},
      // 1 March to 30 June: 119 days; 15 x 119 / 360 x 100 = 495.83
      {"Ldf:Fecha after the hire date", "2024-01-01", "2024-06-30", "2024-03-01", {}, {}, 496},
      {"Ldf:Fecha before the hire date", "2024-01-01", "2024-06-30", "2023-01-01", {}, {}, 746},
      {"days equal to the minimum",
       "2024-01-01",
       "2024-06-30",
       "",
       {{"Ldf:Dias_Min", "179"}},
       {},
       746},
      {"one day short of the minimum",
       "2024-01-01",
       "2024-06-30",
       "",
       {{"Ldf:Dias_Min", "180"}},
       {},
       0},
      // Absences from the later of Ldf:Fecha and the averaging start shorten
      // the period: 10 days in March count, 10 days in February do not.
      // 31 - 10 = 21 days; 15 x 21 / 365 x 100 = 86.30
      {"absences deducted",
       "2020-01-01",
       "2024-03-31",
       "2024-03-01",
       {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps2", "A"}},
       {{"2024-03-10", 80}, {"2024-02-10", 80}},
       86},
      // the averaging window of 10 days starts on 21 March: 31 days
      {"absences before the averaging start",
       "2020-01-01",
       "2024-03-31",
       "2024-03-01",
       {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps2", "A"}, {"Ldf:Dias_Sal_Pro", "10"}},
       {{"2024-03-10", 80}},
       127},
      // 30 - 10 = 20 days; 15 x 20 / 360 x 100 = 83.33
      {"absences deducted, 360-day basis",
       "2020-01-01",
       "2024-03-31",
       "2024-03-01",
       {{"Ldf:Pm1Ps2", "A"}},
       {{"2024-03-10", 80}},
       83},
      {"absences not asked for",
       "2020-01-01",
       "2024-03-31",
       "2024-03-01",
       kJ,
       {{"2024-03-10", 80}},
       127},
  };
  forEachCase(cases, [&](const CountCase& c) {
    prepare(c.hire, c.term, c.fecha, c.vars, c.absences);
    settleParticular("E1");
    if (c.amount == 0)
      expectNoLine();
    else
      expectLine(c.amount);
  });
}

// With the extra day of VLD the days are counted to the day after the
// termination date (30 March becomes 31 March); the line keeps the real date.
TEST_F(ProportionalTest, ExtraDayCountsToTheDayAfter) {
  const struct {
    const char* name;
    Vars vars;
    double amount;
  } cases[] = {
      // 1 to 31 March: 31 days; 15 x 31 / 365 x 100 = 127.40 (30 days: 123)
      {"calendar days", kJ, 127},
      // 30 commercial days: 125 (29 days: 121)
      {"360-day basis", {}, 125},
  };
  forEachCase(cases, [&](const auto& c) {
    prepare("2020-01-01", "2024-03-30", "2024-03-01", c.vars);
    sql("UPDATE VLD SET DiaAdicional = 'S'");
    settleParticular("E1");
    expectLine(c.amount);
    for (const auto& l : lines("E1")) EXPECT_EQ(l.date, day("2024-03-30"));
  });
}

TEST_F(ProportionalTest, FullYearPaysTheDaysOfPay) {
  prepare("2020-01-01", "2024-06-30", "2023-06-30", {});
  settleParticular("E1");
  expectLine(1500);  // 360 days at 15 days of pay of 100
}

TEST_F(ProportionalTest, OnlyForMarkedTerminationReasons) {
  prepare("2020-01-01", "2024-06-30", "2023-06-30", {{"Ldf:Pm1Ps3", "M"}});
  var("PRO", "MT", "R1", "LdfDfr:Mot_Retiro", "S");
  sql("UPDATE LQE SET MotRetiro = 'R2'");
  settleParticular("E1");
  expectNoLine();

  sql("UPDATE LQE SET MotRetiro = 'R1'");
  settleParticular("E1");
  expectLine(1500);
}

}  // namespace
}  // namespace finiquito::testing
