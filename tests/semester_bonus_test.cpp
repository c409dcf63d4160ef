// Semester bonus (LD004), settled end to end on the small payroll: 3,000 a
// month and 15 days of pay per full semester of 180 days ("LdfDfs:Dias_Pag"
// 1500 at the employee's RS level), so each counted day pays 100 / 12.
#include <string>
#include <vector>

#include "finiquito/module_globals.hpp"
#include "support/cases.hpp"
#include "support/policy_fixture.hpp"

namespace finiquito::testing {
namespace {

std::string dayText(const char* iso) {
  return std::to_string(day(iso).value());
}

class SemesterBonusTest : public PolicyTest {
 protected:
  void prepare(const char* hire, const char* term, const char* fecha, const char* fecha2,
               const Vars& list, const std::vector<AbsenceRow>& absenceRows = {}) {
    reset({"VARCPT", "APE", "LQD", "TAB_C", "CAD", "PAGOS"}, hire, term);
    var("PRI", "RS", "R1", "LdfDfs:Dias_Pag", "1500");
    if (*fecha) var("PRI", "Ldf:Fecha", dayText(fecha));
    if (*fecha2) var("PRI", "Ldf:Fecha_2", dayText(fecha2));
    vars("PRI", list);
    absences(absenceRows);
    queue(1, "PRI", "LD004");
  }

  void payment(const char* group, const char* date, double value) {
    row("CAD", {{"Grupo", group}, {"Concepto", "P1"}, {"Signo", "+"}});
    row("PAGOS", {{"Empleado", "E1"}, {"Concepto", "P1"}, {"Fecha", date}, {"Valor", value}});
  }

  void expectLine(double base, double amount, double quantity) {
    expectOneLine("PRI", {.base = base, .amount = amount, .quantity = quantity});
  }
};

const Vars kWhole = {};
const Vars kAsTheyFall = {{"Ldf:Pm1Ps4", "F"}};
const Vars kJWhole = {{"Ldf:Pm1Ps1", "J"}};
const Vars kJAsTheyFall = {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps4", "F"}};

struct CountCase {
  const char* name;
  const char* hire;
  const char* term;
  const char* fecha;
  const char* fecha2;
  Vars vars;
  std::vector<AbsenceRow> absences;
  // The days counted pay 15 days of pay per 180: the line's quantity is
  // the days counted / 12, its amount that at 100 a day, held whole.
  double quantity;
  double amount;  // 0 = no line
};

TEST_F(SemesterBonusTest, CountedDaysTable) {
  const std::vector<CountCase> cases = {
      // Count start: the later of the hire date and Ldf:Fecha_2, moved to the
      // next month's first day for whole months.
      // 179 days / 12
      {"hired before Ldf:Fecha_2",
       "2020-01-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       kWhole,
       {},
       14.916667,
       1492},
      {"hired on the 15th: from the next month",
       "2024-03-15",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       kWhole,
       {},
       7.416667,
       742},  // 89 days / 12
      // 119 days / 12
      {"hired on the 1st: not moved",
       "2024-03-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       kWhole,
       {},
       9.916667,
       992},
      {"hired on the 15th, days as they fall",
       "2024-03-15",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       kAsTheyFall,
       {},
       8.75,
       875},  // 105 days / 12
      {"hired in December: from 1 January",
       "2023-12-10",
       "2024-06-30",
       "2023-07-01",
       "2023-07-01",
       kWhole,
       {},
       14.916667,
       1492},  // 179 days / 12
      {"hired in December, days as they fall",
       "2023-12-10",
       "2024-06-30",
       "2023-07-01",
       "2023-07-01",
       kAsTheyFall,
       {},
       16.666667,
       1667},  // 200 days / 12
      // 119 days / 12
      {"no Ldf:Fecha_2: from the hire date",
       "2024-03-01",
       "2024-06-30",
       "2024-01-01",
       "",
       kWhole,
       {},
       9.916667,
       992},
      // Count end, calendar mode: a month not worked to its end is left out.
      {"J, terminated on the 20th: to 31 May",
       "2020-01-01",
       "2024-06-20",
       "2024-01-01",
       "2024-01-01",
       kJWhole,
       {},
       12.583333,
       1258},  // 151 days / 12
      {"J, terminated on the month's last day",
       "2020-01-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       kJWhole,
       {},
       15.083333,
       1508},  // 181 days / 12
      // 60 days / 12
      {"J, both ends moved",
       "2024-03-15",
       "2024-06-20",
       "2024-01-01",
       "2024-01-01",
       kJWhole,
       {},
       5,
       500},
      // 171 days / 12
      {"J, days as they fall",
       "2020-01-01",
       "2024-06-20",
       "2024-01-01",
       "2024-01-01",
       kJAsTheyFall,
       {},
       14.25,
       1425},
      // Outside calendar mode the count runs to the termination date itself.
      {"commercial, terminated on the 20th",
       "2020-01-01",
       "2024-06-20",
       "2024-01-01",
       "2024-01-01",
       kWhole,
       {},
       14.083333,
       1408},  // 169 days / 12
      // Absences from the count start: 10 days in March count; one ended
      // before the start and one after termination do not; one across the
      // start counts from it (3 days cut to 2).
      {"absences deducted",
       "2020-01-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       {{"Ldf:Pm1Ps2", "A"}},
       {{"2024-03-04", 80}, {"2023-12-20", 16}, {"2024-07-01", 80}},
       14.083333,
       1408},  // 169 days / 12
      {"absence across the count start",
       "2020-01-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       {{"Ldf:Pm1Ps2", "A"}},
       {{"2023-12-30", 24}},
       14.75,
       1475},  // 177 days / 12
      {"absences not asked for",
       "2020-01-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       kWhole,
       {{"2024-03-04", 80}},
       14.916667,
       1492},  // 179 days / 12
      // The minimum: equal is enough.
      {"counted days equal to the minimum",
       "2020-01-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       {{"LdfDfs:Dias_Minimos", "179"}},
       {},
       14.916667,
       1492},  // 179 days / 12
      {"one day short of the minimum",
       "2020-01-01",
       "2024-06-30",
       "2024-01-01",
       "2024-01-01",
       {{"LdfDfs:Dias_Minimos", "180"}},
       {},
       0,
       0},
  };
  forEachCase(cases, [&](const CountCase& c) {
    prepare(c.hire, c.term, c.fecha, c.fecha2, c.vars, c.absences);
    settleParticular("E1");
    if (c.amount == 0)
      expectNoLine();
    else
      expectLine(3000, c.amount, c.quantity);
  });
}

// With the extra day of VLD the days are counted to the day after the
// termination date, and the whole-month rule looks at that day; the line
// keeps the real date.
struct ExtraDayCase {
  const char* name;
  const char* term;
  Vars vars;
  double quantity;  // the days counted / 12
  double amount;
};

TEST_F(SemesterBonusTest, ExtraDayMovesTheCountEnd) {
  const std::vector<ExtraDayCase> cases = {
      // 29 June becomes 30 June: June is worked to its end.
      {"J, whole months: the day after completes the month", "2024-06-29", kJWhole, 15.083333,
       1508},  // 181 days / 12
      // 30 June becomes 1 July: July is not worked to its end, so the count
      // ends on 30 June.
      {"J, whole months: the day after starts a month", "2024-06-30", kJWhole, 15.083333,
       1508},                                                                   // 181 days / 12
      {"J, days as they fall", "2024-06-29", kJAsTheyFall, 15.083333, 1508},    // 181 days / 12
      {"commercial: to the day after", "2024-06-29", kWhole, 14.916667, 1492},  // 179 days / 12
  };
  forEachCase(cases, [&](const ExtraDayCase& c) {
    prepare("2020-01-01", c.term, "2024-01-01", "2024-01-01", c.vars);
    sql("UPDATE VLD SET DiaAdicional = 'S'");
    settleParticular("E1");
    expectLine(3000, c.amount, c.quantity);
    for (const auto& l : lines("E1")) EXPECT_EQ(l.date, day(c.term));
  });
}

TEST_F(SemesterBonusTest, WorkedExample) {
  // 900 a month, 180 days counted (1 January to 29 June 2024, calendar days).
  sql("UPDATE HSL SET Salario = 900");
  prepare("2020-01-01", "2024-06-29", "2024-01-01", "2024-01-01", kJAsTheyFall);
  settleParticular("E1");
  expectLine(900, 450, 15);  // 180 / 12 = 15 days of 30
}

TEST_F(SemesterBonusTest, DaysOfAFullSemester) {
  prepare("2020-01-01", "2024-06-30", "2024-01-01", "2024-01-01", {{"Ldf:Dias_Semestre", "360"}});
  settleParticular("E1");
  // 179 days pay 15 per 360: 7.458333 days of 100
  expectLine(3000, 746, 7.458333);
}

TEST_F(SemesterBonusTest, MarkedTerminationReasonCancelsBeforeTheSalary) {
  prepare("2020-01-01", "2024-06-30", "2024-01-01", "2024-01-01", {{"Ldf:Pm1Ps3", "M"}});
  var("PRI", "MT", "R1", "LdfDfr:Mot_Retiro", "S");
  sql("UPDATE LQE SET MotRetiro = 'R1'");
  lib().MOD.TIPO_SAL = "Z";
  settleParticular("E1");
  expectNoLine();
  EXPECT_EQ(lib().MOD.TIPO_SAL.str(), "Z") << "the concept salary must not have been looked up";

  sql("UPDATE LQE SET MotRetiro = 'R2'");
  settleParticular("E1");
  expectLine(3000, 1492, 14.916667);  // 179 days / 12
  EXPECT_EQ(lib().MOD.TIPO_SAL.str(), "B");
}

TEST_F(SemesterBonusTest, ReasonIgnoredWithoutTheSwitch) {
  prepare("2020-01-01", "2024-06-30", "2024-01-01", "2024-01-01", kWhole);
  var("PRI", "MT", "R1", "LdfDfr:Mot_Retiro", "S");
  sql("UPDATE LQE SET MotRetiro = 'R1'");
  settleParticular("E1");
  expectLine(3000, 1492, 14.916667);  // 179 days / 12
}

// The group's payments from the semester start are added to the salary; with
// absences deducted they are taken from the count start instead.
TEST_F(SemesterBonusTest, GroupPaymentsFromTheAverageStart) {
  prepare("2024-03-15", "2024-06-30", "2024-01-01", "2024-01-01", kWhole);
  var("PRI", "Ag", "Ag", "Ldf:Agrup_Cpt_AC", "G1");
  payment("G1", "2024-02-10", 300);
  settleParticular("E1");
  // 89 days / 12 = 7.416667 days of 3,300 / 30 = 110: 815.83
  expectLine(3300, 816, 7.416667);

  var("PRI", "Ldf:Pm1Ps2", "A");
  settleParticular("E1");
  expectLine(3000, 742, 7.416667);  // at 100 a day: 741.67
}

// The averaging window defaults to the semester's length in calendar mode
// (180 days otherwise), capped at the commercial count from the semester
// start to termination. It shows in the salary of an averaged salary type:
// the group's payments per day of the window, times 30, added to 3,000.
struct WindowCase {
  const char* name;
  const char* term;
  const char* fecha;
  Vars vars;
  double paidInWindow;
};

TEST_F(SemesterBonusTest, AveragingWindowTable) {
  const std::vector<WindowCase> cases = {
      // 1 January: ends 30 June, 182 days; capped to 179 when terminated on it.
      {"J, January start", "2024-12-31", "2024-01-01", kJAsTheyFall, 1820},
      {"J, January start, capped", "2024-06-30", "2024-01-01", kJAsTheyFall, 1790},
      // 1 July: 180 days on is December, so the end is 31 December: 184 days.
      {"J, July start", "2025-01-31", "2024-07-01", kJAsTheyFall, 1840},
      // 1 June: the end is 31 November, that is 1 December: 184 days.
      {"J, June start", "2025-01-31", "2024-06-01", kJAsTheyFall, 1840},
      // 10 July: 180 days on is 6 January 2025, so the end is 30 January 2025
      // (not 30 January 2024, before the start): 205 days.
      {"J, start after early July", "2025-03-31", "2024-07-10", kJAsTheyFall, 2050},
      {"commercial: 180 days", "2025-01-31", "2024-07-01", kAsTheyFall, 1800},
      {"commercial: 180 days, capped", "2024-06-30", "2024-01-01", kAsTheyFall, 1790},
      {"configured window",
       "2025-01-31",
       "2024-07-01",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Dias_Sal_Pro", "100"}},
       1000},
  };
  forEachCase(cases, [&](const WindowCase& c) {
    prepare("2020-01-01", c.term, c.fecha, c.fecha, c.vars);
    var("PRI", "RS", "R1", "LdfDfs:Tipo_Sal", "U");
    var("PRI", "Ag", "Ag", "Ldf:Agrup_Cpt_BA", "G2");
    payment("G2", c.term, c.paidInWindow);
    settleParticular("E1");
    auto got = lines("E1");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].base, 3300) << "the window's payments per day must be 10";
  });
}

}  // namespace
}  // namespace finiquito::testing
