// Employee history lookups: absence days, the termination-reason switch and
// the vacation days granted, called on the buffers a run leaves loaded.
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// Checks three lookups that take their inputs from the library's record buffers and from table
// rows: TOMARAPE counts absence days, TOMARMTVRET reads the switch of a termination reason, and
// VEAULTPAG adds up vacation days. SetUp loads the buffers by hand for employee E1, so the lookups
// can be called without a settlement run. Each test then adds rows through the helpers, or changes
// a buffer, and compares the result. Cases of a table share one database, so the loops that write
// rows empty the table before each case.
struct Absence {
  const char* type;
  const char* start;
  double hours;
  double hoursLiq;
};

class HistoryLookupsTest : public DbTest {
 protected:
  // Of the absence types, EN and ENF count, PE is switched off and BL has a blank switch. The
  // cases also use XY, which must stay without a row here because it stands for an unknown type.
  void SetUp() override {
    DbTest::SetUp();
    row("APT", {{"Codigo", "EN"}, {"Descuenta", "S"}});
    row("APT", {{"Codigo", "PE"}, {"Descuenta", "N"}});
    row("APT", {{"Codigo", "BL"}, {"Descuenta", ""}});
    row("APT", {{"Codigo", "ENF"}, {"Descuenta", "S"}});
    DataLibrary& d = lib();
    // The hire date here and the termination date below are the limits the cases test from both
    // sides. Moving either one changes the expected results.
    d.EMP.clear();
    d.EMP.Empleado = "E1";
    d.EMP.F_Ingreso = day("2020-01-01");
    d.LQE.clear();
    d.LQE.Empleado = "E1";
    d.LQE.F_Retiro = day("2024-06-30");
    d.TNM.clear();
    // The divisor from hours to days: 16 hours / 8 = 2 days.
    d.TNM.HorasDia = 8;
    d.CNM.clear();
    // The yearly entitlement, which is the result expected when a record holds fewer days than its
    // dates span.
    d.CNM.DiasVacAno = 20;
    // The reason switch is looked up under this concept, so a variable stored under VAC2 must not
    // be found.
    d.TAB_C.Concepto = "VAC1";
  }

  // The default employee matches the loaded buffers. Tests pass E0 or E2 to place rows on either
  // side of E1 in key order.
  void absences(const std::vector<Absence>& list, const char* employee = "E1") {
    for (const Absence& a : list)
      row("APE", {{"Empleado", employee},
                  {"TipoAusencia", a.type},
                  {"F_Inicio", a.start},
                  {"Horas", a.hours},
                  {"HorasLiq", a.hoursLiq}});
  }

  // The type is passed as text because "3" and "03" are separate cases that must give the same
  // result.
  void vacation(int seq, const char* type, const char* from, const char* to, double days,
                const char* employee = "E1") {
    row("VAC", {{"Empleado", employee},
                {"Secuencia", seq},
                {"Tipo", type},
                {"F_Desde", from},
                {"F_Hasta", to},
                {"Dias", days}});
  }
};

struct AbsenceCase {
  const char* name;
  std::vector<Absence> list;
  const char* firstDay;  // "" = from the beginning
  // Divides the days: 16 hours / 8 / 2 = 1 day.
  double factor;
  double expected;
};

// The expected values follow one path: take the smaller of the two hour fields, cut it to the
// period, round it, add it to the running total, then divide by the hours per day and the factor
// and drop the fraction. With 80 hours and a factor of 0.0001 that is 10 / 0.0001 = 100,000 days,
// held at 65,535.
TEST_F(HistoryLookupsTest, AbsenceDaysTable) {
  const std::vector<AbsenceCase> cases = {
      {"two days of a counted type", {{"EN", "2024-03-01", 16, 16}}, "", 1, 2},
      {"factor 2 halves the days", {{"EN", "2024-03-01", 16, 16}}, "", 2, 1},
      {"settled hours 12 give 1.5, returned as 1", {{"EN", "2024-03-01", 16, 12}}, "", 1, 1},
      {"the smaller of hours and settled hours", {{"EN", "2024-03-01", 8, 16}}, "", 1, 1},
      {"starting on the termination date counts", {{"EN", "2024-06-30", 16, 16}}, "", 1, 2},
      {"starting after the termination date does not", {{"EN", "2024-07-01", 16, 16}}, "", 1, 0},
      {"type that does not count", {{"PE", "2024-03-01", 16, 16}}, "", 1, 0},
      {"type with a blank switch", {{"BL", "2024-03-01", 16, 16}}, "", 1, 0},
      {"type missing from the absence types", {{"XY", "2024-03-01", 16, 16}}, "", 1, 0},
      {"a type of three characters", {{"ENF", "2024-03-01", 16, 16}}, "", 1, 2},
      {"a type that is the start of a longer one",
       {{"EN", "2024-03-01", 8, 8}, {"ENF", "2024-03-02", 16, 16}},
       "",
       1,
       3},
      {"types mixed: only the counted ones add",
       {{"EN", "2024-01-10", 8, 8},
        {"XY", "2024-01-11", 8, 8},
        {"XY", "2024-01-12", 8, 8},
        {"PE", "2024-01-13", 8, 8},
        {"EN", "2024-01-14", 8, 8},
        {"EN", "2024-01-15", 8, 8}},
       "",
       1,
       3},
      // From d = 10 March: starting on d - 1 it ends on d + 1 and is cut to
      // (d + 1 - d + 1) x 8 = 16 hours.
      {"started the day before the period", {{"EN", "2024-03-09", 16, 16}}, "2024-03-10", 1, 2},
      // Starting on d - 2 it ends on d: cut to 8 hours.
      {"cut to the part in the period", {{"EN", "2024-03-08", 16, 16}}, "2024-03-10", 1, 1},
      {"ended before the period", {{"EN", "2024-03-07", 16, 16}}, "2024-03-10", 1, 0},
      {"started in the period", {{"EN", "2024-03-10", 16, 16}}, "2024-03-10", 1, 2},
      // Each absence is made a whole number of hours before it is added:
      // 7.5 -> 8, then 15.5 -> 16 hours, 2 days (not 15 / 8 = 1).
      {"hours rounded at each absence",
       {{"EN", "2024-02-01", 7.5, 7.5}, {"EN", "2024-02-05", 7.5, 7.5}},
       "",
       1,
       2},
      // The 16-bit count saturates: 80,000 hours stay 65,535 -> 8,191 days.
      {"hours past 65,535 saturate",
       {{"EN", "2000-01-01", 40000, 40000}, {"EN", "2001-01-01", 40000, 40000}},
       "",
       1,
       8191},
      // A negative correction cannot wrap the count round to 65,531.
      {"negative hours stop at 0",
       {{"EN", "2024-02-01", -5, -5}, {"EN", "2024-02-05", 16, 16}},
       "",
       1,
       2},
      {"days past 65,535 saturate", {{"EN", "2024-02-01", 80, 80}}, "", 0.0001, 65535},
      {"no factor gives 0", {{"EN", "2024-03-01", 16, 16}}, "", 0, 0},
  };
  forEachCase(cases, [&](const AbsenceCase& c) {
    // Without this, the absences of earlier cases would be added to the present one.
    sql("DELETE FROM APE");
    absences(c.list);
    // An empty first day becomes day number 0, which lies before all the dates in the table, so
    // nothing is cut.
    const int32_t first = *c.firstDay ? day(c.firstDay).value() : 0;
    EXPECT_EQ(TOMARAPE(first, c.factor), c.expected);
  });
}

// Each neighbour's 80 hours would add 10 days, so a walk that starts too early or runs on past E1
// gives 12 or 22 instead of 2.
TEST_F(HistoryLookupsTest, AbsenceDaysOnlyOfTheEmployee) {
  absences({{"EN", "2024-03-01", 80, 80}}, "E0");
  absences({{"EN", "2024-03-01", 16, 16}});
  absences({{"EN", "2024-03-01", 80, 80}}, "E2");
  EXPECT_EQ(TOMARAPE(0, 1), 2);
}

// With no hours per day there is nothing to divide by, and the result must be 0. Only the loaded
// buffer is changed.
TEST_F(HistoryLookupsTest, AbsenceDaysWithoutHoursPerDay) {
  absences({{"EN", "2024-03-01", 16, 16}});
  lib().TNM.HorasDia = 0;
  EXPECT_EQ(TOMARAPE(0, 1), 0);
}

// The call that cuts must come first: it counts 8 of the 16 hours, and the second call, from the
// beginning, must still find all 16.
TEST_F(HistoryLookupsTest, AbsenceCutChangesNoFile) {
  absences({{"EN", "2024-03-08", 16, 16}});
  EXPECT_EQ(TOMARAPE(day("2024-03-10").value(), 1), 1);
  EXPECT_EQ(TOMARAPE(0, 1), 2) << "the cut hours must not have been written back";
}

// R2 holds "N" and still gives 1, so it is a filled value that marks the reason, not the letter S.
// R3 is blank, R4 belongs to another concept, and R9 has no variable.
TEST_F(HistoryLookupsTest, TerminationReasonSwitch) {
  var("VAC1", "MT", "R1", "LdfDfr:Mot_Retiro", "S");
  var("VAC1", "MT", "R2", "LdfDfr:Mot_Retiro", "N");
  var("VAC1", "MT", "R3", "LdfDfr:Mot_Retiro", "  ");
  var("VAC2", "MT", "R4", "LdfDfr:Mot_Retiro", "S");
  const struct {
    const char* reason;
    int32_t expected;
  } cases[] = {{"R1", 1}, {"R2", 1}, {"R3", 0}, {"R4", 0}, {"R9", 0}, {"", 0}};
  forEachCase(cases, [&](const auto& c) {
    lib().LQE.MotRetiro = c.reason;
    EXPECT_EQ(TOMARMTVRET(), c.expected) << "reason " << c.reason;
  });
}

TEST_F(HistoryLookupsTest, TerminationReasonGeneralValueMarksEveryReason) {
  // Stored without a reason, this value applies to R7, which has no variable of its own.
  var("VAC1", "LdfDfr:Mot_Retiro", "X");
  lib().LQE.MotRetiro = "R7";
  EXPECT_EQ(TOMARMTVRET(), 1);
}

struct VacationCase {
  const char* name;
  const char* type;
  const char* from;
  const char* to;
  double days;
  int32_t expected;
};

// From 1 to 16 July is 15 days, the end date not counted. With 20 days recorded the span of 15
// stands; with 10, fewer than the span, the entitlement of 20 is given instead.
TEST_F(HistoryLookupsTest, GrantedVacationTable) {
  const VacationCase cases[] = {
      {"type 3, days as dated", "3", "2023-07-01", "2023-07-16", 15, 15},
      {"type 03", "03", "2023-07-01", "2023-07-16", 15, 15},
      {"the dated span, not the recorded days", "3", "2023-07-01", "2023-07-16", 20, 15},
      {"fewer recorded days: the yearly entitlement", "3", "2023-07-01", "2023-07-16", 10, 20},
      {"type 4", "4", "2023-07-01", "2023-07-16", 15, 0},
      {"a letter", "V", "2023-07-01", "2023-07-16", 15, 0},
      {"before the hire date", "3", "2019-12-01", "2019-12-16", 15, 0},
      // Taken from the start date: a row across the hire date began before it.
      {"starting before the hire date and ending after it", "3", "2019-12-25", "2020-01-09", 15, 0},
      {"on the hire date", "3", "2020-01-01", "2020-01-16", 15, 15},
  };
  forEachCase(cases, [&](const VacationCase& c) {
    sql("DELETE FROM VAC");
    vacation(1, c.type, c.from, c.to, c.days);
    EXPECT_EQ(VEAULTPAG(), c.expected);
  });
}

// Only the first two records count: 15 + 10 = 25. Type 4 adds nothing, and each neighbour's record
// would add another 15.
TEST_F(HistoryLookupsTest, GrantedVacationAddsTheEmployeesRecords) {
  vacation(1, "3", "2021-07-01", "2021-07-16", 15);
  vacation(2, "03", "2022-07-01", "2022-07-11", 10);
  vacation(3, "4", "2022-12-01", "2022-12-31", 30);
  vacation(1, "3", "2021-07-01", "2021-07-16", 15, "E0");
  vacation(1, "3", "2021-07-01", "2021-07-16", 15, "E2");
  EXPECT_EQ(VEAULTPAG(), 25);
}

// Zero recorded days are below the span, so each record gives the entitlement of 12.5.
TEST_F(HistoryLookupsTest, GrantedVacationDropsTheFraction) {
  lib().CNM.DiasVacAno = 12.5;
  vacation(1, "3", "2021-07-01", "2021-07-16", 0);
  EXPECT_EQ(VEAULTPAG(), 12);
  // The fraction is dropped from the total, not from each record: 12.5 + 12.5 = 25, where 12 + 12
  // would give 24.
  vacation(2, "3", "2022-07-01", "2022-07-16", 0);
  EXPECT_EQ(VEAULTPAG(), 25);
}

// An employee without records gets 0, not the yearly entitlement.
TEST_F(HistoryLookupsTest, GrantedVacationWithoutRecords) {
  vacation(1, "3", "2021-07-01", "2021-07-16", 15, "E2");
  EXPECT_EQ(VEAULTPAG(), 0);
}

}  // namespace
}  // namespace finiquito::testing
