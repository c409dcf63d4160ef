// Vacation (LD003) and vacation indemnity (LD016), settled end to end on the
// small payroll: 3,000 a month, 240 hours a month and 8 a day (a daily salary
// of 100), 15 vacation days a year.
#include <string>
#include <vector>

#include "finiquito/module_globals.hpp"
#include "policies/policies.hpp"
#include "support/cases.hpp"
#include "support/dispatch_buffers.hpp"
#include "support/policy_fixture.hpp"

namespace finiquito::testing {
namespace {

constexpr const char* kNoPaidVacation = "Empleado sin registro de vacaciones pagadas";

class VacationTest : public PolicyTest {
 protected:
  // Resets the payroll to one case: dates, contract, reason, variables of
  // concept "VAC", granted vacation (dated from the hire date) and absences.
  void prepare(const char* hire, const char* term, const Vars& list, const char* terminoFijo = "N",
               const char* reason = "", const char* vacType = "", double vacDays = 0,
               const std::vector<AbsenceRow>& absenceRows = {}, double hoursPerMonth = 240) {
    reset({"VARCPT", "VAC", "APE", "LQD", "TAB_C"}, hire, term);
    sql(std::string("UPDATE LQE SET MotRetiro = '") + reason + "'");
    sql(std::string("UPDATE CTB SET TerminoFijo = '") + terminoFijo + "'");
    sql("UPDATE TNM SET HorasMes = " + std::to_string(hoursPerMonth));
    vars("VAC", list);
    if (*vacType) {
      const DayNumber from = day(hire);
      row("VAC", {{"Empleado", "E1"},
                  {"Secuencia", 1},
                  {"Tipo", vacType},
                  {"F_Desde", hire},
                  {"F_Hasta", (from + static_cast<int64_t>(vacDays)).iso()},
                  {"Dias", vacDays}});
    }
    absences(absenceRows);
    queue(1, "VAC", "LD003");
    rt.messages.clear();
  }

  bool shown(const std::string& text) const {
    for (const auto& m : rt.messages)
      if (m.text == text) return m.caption.empty() && m.icon == Icon::None;
    return false;
  }
};

struct VacationCase {
  const char* name;
  const char* hire;
  const char* term;
  Vars vars;
  const char* terminoFijo;
  const char* reason;
  const char* vacType;
  double vacDays;
  std::vector<AbsenceRow> absences;
  double amount;    // 0 = no line
  double quantity;  // the pending days on the line, and in GLO.DIAS_VAC
  bool message;
};

const Vars kJ = {{"Ldf:Pm1Ps1", "J"}};
const Vars kFraction100 = {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Vlr_2", "100"}};

TEST_F(VacationTest, Ld003Table) {
  const std::vector<VacationCase> cases = {
      // Minimum service, strictly exceeded: 183 calendar days, 180 commercial.
      {"J, 183 days over a minimum of 180",
       "2023-07-01",
       "2023-12-31",
       {{"Ldf:Pm1Ps1", "J"}, {"LdfDfs:Dias_Minimos", "180"}},
       "N",
       "",
       "",
       0,
       {},
       1500,
       15,
       true},
      {"J, 183 days, minimum 183",
       "2023-07-01",
       "2023-12-31",
       {{"Ldf:Pm1Ps1", "J"}, {"LdfDfs:Dias_Minimos", "183"}},
       "N",
       "",
       "",
       0,
       {},
       0,
       0,
       false},
      {"commercial, 180 days over a minimum of 179",
       "2023-07-01",
       "2023-12-31",
       {{"LdfDfs:Dias_Minimos", "179"}},
       "N",
       "",
       "",
       0,
       {},
       1500,
       15,
       true},
      {"commercial, 180 days, minimum 180",
       "2023-07-01",
       "2023-12-31",
       {{"LdfDfs:Dias_Minimos", "180"}},
       "N",
       "",
       "",
       0,
       {},
       0,
       0,
       false},
      // Fractional years; 2 days granted. 0.4 years below the threshold drop to
      // 0: a share of the service days, 15 x 144 / 360 = 6, nothing granted
      // looked up.
      {"0.4 years under the threshold",
       "2024-02-06",
       "2024-06-30",
       kFraction100,
       "N",
       "",
       "3",
       2,
       {},
       600,
       6,
       false},
      {"0.4 years at the threshold 0.40",
       "2024-02-06",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Vlr_2", "40"}},
       "N",
       "",
       "3",
       2,
       {},
       400,
       4,
       false},
      {"0.4 years under the threshold 0.41",
       "2024-02-06",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Vlr_2", "41"}},
       "N",
       "",
       "3",
       2,
       {},
       600,
       6,
       false},
      {"0.6 years keep their fraction",
       "2023-11-24",
       "2024-06-30",
       kFraction100,
       "N",
       "",
       "3",
       2,
       {},
       700,
       7,
       false},
      {"2.3 years above the threshold",
       "2022-03-12",
       "2024-06-30",
       kFraction100,
       "N",
       "",
       "3",
       2,
       {},
       3250,
       32.5,
       false},
      {"1.5 years: half a year is kept",
       "2022-12-30",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Vlr_2", "200"}},
       "N",
       "",
       "3",
       2,
       {},
       2050,
       20.5,
       false},
      {"1.4 years under the threshold 2",
       "2023-02-06",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Vlr_2", "200"}},
       "N",
       "",
       "3",
       2,
       {},
       1300,
       13,
       false},
      {"fixed-term contract keeps the fraction",
       "2024-02-06",
       "2024-06-30",
       kFraction100,
       "S",
       "",
       "3",
       2,
       {},
       400,
       4,
       false},
      {"marked termination reason keeps the fraction",
       "2024-02-06",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Vlr_2", "100"}},
       "N",
       "R1",
       "3",
       2,
       {},
       400,
       4,
       false},
      // Absences, looked up from 360 days (365 in mode J) before termination:
      // 36 days from 2023-09-04 count, the day of 2023-05-27 does not.
      {"absences reduce fractional years",
       "2022-12-30",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Pm1Ps2", "A"}},
       "N",
       "",
       "3",
       2,
       {{"2023-09-04", 288}, {"2023-05-27", 8}},
       1900,
       19,
       false},
      {"absences do not reduce calendar years",
       "2022-12-30",
       "2024-06-30",
       {{"Ldf:Pm1Ps2", "A"}},
       "N",
       "",
       "3",
       2,
       {{"2023-09-04", 288}},
       4300,
       43,
       false},
      {"absences looked up from Ldf:Dias_Sal_Pro days",
       "2022-12-30",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Pm1Ps2", "A"}, {"Ldf:Dias_Sal_Pro", "30"}},
       "N",
       "",
       "3",
       2,
       {{"2023-09-04", 288}},
       2050,
       20.5,
       false},
      // Two days from 2023-07-03: within 365 days of termination, not 360.
      {"J: absences from 365 days before",
       "2022-12-30",
       "2024-06-30",
       {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps4", "F"}, {"Ldf:Pm1Ps2", "A"}},
       "N",
       "",
       "3",
       2,
       {{"2023-07-03", 16}},
       2044,
       20.438356,
       false},  // 15 x 546 / 365 = 22.438356, less 2 granted
      {"360 days before: the same absence is out",
       "2022-12-30",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}, {"Ldf:Pm1Ps2", "A"}},
       "N",
       "",
       "3",
       2,
       {{"2023-07-03", 16}},
       2050,
       20.5,
       false},
      // Calendar years touched: 2020 to 2024 = 5; proportional: 1,111 days.
      {"calendar years touched",
       "2020-12-20",
       "2024-01-05",
       {},
       "N",
       "",
       "3",
       2,
       {},
       7300,
       73,
       false},
      // 15 x 1,111 / 365 = 45.657534, less 2 granted
      {"proportional, J",
       "2020-12-20",
       "2024-01-05",
       kJ,
       "S",
       "",
       "3",
       2,
       {},
       4366,
       43.657534,
       false},
      // 15 x 1,111 / 360 = 46.291667, less 2 granted
      {"proportional by reason, calendar days in 30/360",
       "2020-12-20",
       "2024-01-05",
       {},
       "N",
       "R1",
       "3",
       2,
       {},
       4429,
       44.291667,
       false},
      // Granted vacation: "03" counts, "4" does not (then the message).
      {"granted type 03", "2020-12-20", "2024-01-05", {}, "N", "", "03", 2, {}, 7300, 73, false},
      {"granted type 4 is not vacation",
       "2020-12-20",
       "2024-01-05",
       {},
       "N",
       "",
       "4",
       2,
       {},
       7500,
       75,
       true},
      {"nothing granted: the message, all pending",
       "2020-12-20",
       "2024-01-05",
       {},
       "N",
       "",
       "",
       0,
       {},
       7500,
       75,
       true},
  };
  forEachCase(cases, [&](const VacationCase& c) {
    prepare(c.hire, c.term, c.vars, c.terminoFijo, c.reason, c.vacType, c.vacDays, c.absences);
    var("VAC", "MT", "R1", "LdfDfr:Mot_Retiro", "S");
    settleParticular("E1");
    if (c.amount == 0) {
      expectNoLine();
      EXPECT_EQ(lib().GLO.DIAS_VAC, 0);
    } else {
      expectOneLine("VAC", {.base = 3000, .amount = c.amount, .quantity = c.quantity});
      EXPECT_NEAR(lib().GLO.DIAS_VAC, c.quantity, 1e-6);
    }
    EXPECT_EQ(shown(kNoPaidVacation), c.message);
  });
}

TEST_F(VacationTest, Ld003MorePaidThanEarnedLeavesNegativeDays) {
  prepare("2020-12-20", "2024-01-05", {}, "N", "", "3", 80);
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
  EXPECT_EQ(lib().GLO.DIAS_VAC, 75 - 80);
  EXPECT_TRUE(messageTexts().empty());
}

TEST_F(VacationTest, Ld003ResetsPendingDaysOnEntry) {
  prepare("2023-07-01", "2023-12-31", {{"LdfDfs:Dias_Minimos", "180"}});
  lib().GLO.DIAS_VAC = 42;
  settleParticular("E1");
  EXPECT_EQ(lib().GLO.DIAS_VAC, 0);
}

// With the extra day of VLD the vacation counts to the day after the
// termination date: the service, the calendar years touched and the
// proportional days all run to it, while the line keeps the real date.
struct ExtraDayCase {
  const char* name;
  const char* hire;
  const char* term;
  Vars vars;
  const char* terminoFijo;
  double granted;  // days granted, dated from the hire date (0 = none)
  double amount;
  double quantity;
  bool message;
};

TEST_F(VacationTest, Ld003CountsToTheDayAfterWithTheExtraDay) {
  const std::vector<ExtraDayCase> cases = {
      // 183 calendar days become 184, over a minimum of 183.
      {"J: the service passes the minimum",
       "2023-07-01",
       "2023-12-31",
       {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps4", "F"}, {"LdfDfs:Dias_Minimos", "183"}},
       "N",
       0,
       756,
       7.561644,
       true},  // 15 x 184 / 365
      // 179 commercial days (30 December) become 180, over a minimum of 179.
      {"commercial: the service passes the minimum",
       "2023-07-01",
       "2023-12-30",
       {{"LdfDfs:Dias_Minimos", "179"}},
       "N",
       0,
       1500,
       15,
       true},
      // Terminated on 31 December 2023: 1 January 2024 is a fifth year touched.
      // 5 x 15 = 75, less 2 granted
      {"calendar years touched reach the next year",
       "2020-12-20",
       "2023-12-31",
       {},
       "N",
       2,
       7300,
       73,
       false},
      // 15 x 1,112 / 365 = 45.698630, less 2 granted
      {"proportional: calendar days to the day after", "2020-12-20", "2024-01-05", kJ, "S", 2, 4370,
       43.698630, false},
  };
  forEachCase(cases, [&](const ExtraDayCase& c) {
    prepare(c.hire, c.term, c.vars, c.terminoFijo, "", c.granted > 0 ? "3" : "", c.granted);
    sql("UPDATE VLD SET DiaAdicional = 'S'");
    settleParticular("E1");
    expectOneLine("VAC", {.base = 3000, .amount = c.amount, .quantity = c.quantity});
    for (const auto& l : lines("E1")) EXPECT_EQ(l.date, day(c.term));
    EXPECT_NEAR(lib().GLO.DIAS_VAC, c.quantity, 1e-6);
    EXPECT_EQ(shown(kNoPaidVacation), c.message);
  });
}

TEST_F(VacationTest, Ld003PendingDaysPaidByLd016) {
  prepare("2020-12-20", "2024-01-05", {}, "N", "", "3", 2);
  var("IND", "Ldf:DiasVac", "S");
  queue(2, "IND", "LD016");
  settleParticular("E1");
  auto got = lines("E1");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].conceptCode, "VAC");
  expectFigures(got[1], "IND", {.base = 3000, .amount = 7300, .quantity = 73});
}

TEST_F(VacationTest, Ld016PaysThePendingDaysInGlobalDiasVac) {
  // The policy alone, with the buffers as the dispatch leaves them: the days
  // that a vacation concept left, at the daily salary (1,500 a month: 50).
  prepare("2020-12-20", "2024-01-05", {});
  var("IND", "Ldf:DiasVac", "S");
  sql("UPDATE LQE SET SalarioBase = 1500");
  forEachCase(std::vector<double>{10.0, 0.0, -3.0}, [&](double pending) {
    sql("DELETE FROM LQD");
    loadDispatchBuffers(lib(), "E1", "IND");
    lib().MOD.SAL_CPT = lib().MOD.SAL_BAS = lib().LQE.SalarioBase;
    lib().GLO.DIAS_VAC = pending;
    LD016();
    if (pending <= 0)
      expectNoLine();
    else
      expectOneLine("IND", {.base = 1500, .amount = 500, .quantity = 10});  // 10 days of 50
  });
}

TEST_F(VacationTest, Ld016WithoutAVacationConceptPaysNothing) {
  // Days left by an earlier run or an earlier employee are not this
  // settlement's: each employee starts with no pending days.
  prepare("2020-12-20", "2024-01-05", {});
  sql("DELETE FROM TAB_C");
  var("IND", "Ldf:DiasVac", "S");
  queue(1, "IND", "LD016");
  lib().GLO.DIAS_VAC = 10;
  settleParticular("E1");
  expectNoLine();
  EXPECT_EQ(lib().GLO.DIAS_VAC, 0);
}

TEST_F(VacationTest, Ld016PaysOnlyTheEmployeesOwnPendingDays) {
  // E2, settled first, has 75 pending days; E1's payroll class leaves the
  // vacation concept out, so E1 has none to pay.
  prepare("2020-12-20", "2024-01-05", {});
  var("VAC", "Ldf:Origen", "VAC");
  var("VAC", "NM", "0101", "Ldf:Condicion", "S");
  var("IND", "Ldf:DiasVac", "S");
  queue(2, "IND", "LD016");
  row("CNM", {{"Codigo", "02"}, {"DiasVacAno", 15.0}});
  sql("UPDATE EMP SET ClaseNomina = '02'");
  row("EMP", {{"Empleado", "E2"},
              {"Nombre", "Bea"},
              {"F_Ingreso", "2020-12-20"},
              {"TipoNomina", "01"},
              {"ClaseNomina", "01"},
              {"TipoSalario", "BASICO"},
              {"CodCtb", "IND"}});
  row("HSL", {{"Empleado", "E2"}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 3000.0}});
  sql("DELETE FROM LQE");
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-01-05"}, {"Estado", "0"}});
  row("LQE", {{"Empleado", "E1"}, {"F_Retiro", "2024-01-05"}, {"Estado", "0"}});
  settleGlobal();
  auto e2 = lines("E2");
  ASSERT_EQ(e2.size(), 2u);
  EXPECT_EQ(e2[1].conceptCode, "IND");
  EXPECT_EQ(e2[1].quantity, 75);
  EXPECT_TRUE(lines("E1").empty()) << "E1 was paid E2's pending days";

  // The same as settling E1 alone.
  sql("DELETE FROM LQD");
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
}

struct IndemnityCase {
  const char* name;
  const char* hire;
  const char* term;
  Vars vars;
  const char* terminoFijo;
  double granted;  // days granted, dated from the hire date (0 = none)
  double amount;   // 0 = no line
  double quantity;
};

TEST_F(VacationTest, Ld016Table) {
  const std::vector<IndemnityCase> cases = {
      // 1 July 2020 to 30 June 2021: 365 days with both ends.
      {"a year of 360 days", "2020-07-01", "2021-06-30", {}, "N", 0, 101, 1.013889},  // 365 / 360
      {"a year of 365 days", "2020-07-01", "2021-06-30", kJ, "N", 0, 100, 1},
      // 828, 900 and 936 days with both ends: 2.3, 2.5 and 2.6 years.
      {"2.3 years rounded down", "2022-03-26", "2024-06-30", {{"Ldf:Pm1Ps4", "F"}}, "N", 0, 200, 2},
      {"2.5 years kept", "2022-01-13", "2024-06-30", {{"Ldf:Pm1Ps4", "F"}}, "N", 0, 250, 2.5},
      {"2.6 years kept", "2021-12-08", "2024-06-30", {{"Ldf:Pm1Ps4", "F"}}, "N", 0, 260, 2.6},
      {"2.3 years, fixed term: not rounded",
       "2022-03-26",
       "2024-06-30",
       {{"Ldf:Pm1Ps4", "F"}},
       "S",
       0,
       230,
       2.3},
      {"2.3 years without the switch", "2022-03-26", "2024-06-30", {}, "N", 0, 230, 2.3},
      // Two years (720 days) less 15 granted days times the factor.
      {"granted days, factor 0",
       "2022-07-12",
       "2024-06-30",
       {{"LdfDfs:Dias_Pag", "0"}},
       "N",
       15,
       200,
       2},
      {"granted days, factor 1",
       "2022-07-12",
       "2024-06-30",
       {{"LdfDfs:Dias_Pag", "1"}},
       "N",
       15,
       0,
       0},
      {"one granted day, factor 1",
       "2022-07-12",
       "2024-06-30",
       {{"LdfDfs:Dias_Pag", "1"}},
       "N",
       1,
       100,
       1},
      // Same calendar year: granted vacation is not looked up.
      // 1 January to 30 June, both ends: 182 / 360 = 0.505556 years
      {"same calendar year",
       "2024-01-01",
       "2024-06-30",
       {{"LdfDfs:Dias_Pag", "1"}},
       "N",
       15,
       51,
       0.505556},
  };
  forEachCase(cases, [&](const IndemnityCase& c) {
    prepare(c.hire, c.term, {}, c.terminoFijo, "", c.granted > 0 ? "3" : "", c.granted);
    sql("DELETE FROM TAB_C");
    vars("IND", c.vars);
    queue(1, "IND", "LD016");
    settleParticular("E1");
    if (c.amount == 0)
      expectNoLine();
    else
      expectOneLine("IND", {.base = 3000, .amount = c.amount, .quantity = c.quantity});
  });
}

TEST_F(VacationTest, Ld016ExtraDayLengthensTheYears) {
  prepare("2020-07-01", "2021-06-30", {});
  sql("DELETE FROM TAB_C");
  queue(1, "IND", "LD016");
  sql("UPDATE VLD SET DiaAdicional = 'S'");
  settleParticular("E1");
  // 1 July 2020 to 1 July 2021, both ends: 366 / 360 = 1.016667 years
  expectOneLine("IND", {.base = 3000, .amount = 102, .quantity = 1.016667});
  EXPECT_EQ(lines("E1").at(0).date, day("2021-06-30"));
}

TEST_F(VacationTest, Ld016AddsTheGroupPaymentsOfTheWindow) {
  prepare("2020-07-01", "2021-06-30", kJ);
  sql("DELETE FROM TAB_C");
  vars("IND", kJ);
  var("IND", "Ag", "Ag", "Ldf:Agrup_Cpt_AC", "G1");
  var("IND", "Ldf:Dias_sal_pro", "30");
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "P1"}, {"Signo", "+"}});
  row("PAGOS", {{"Empleado", "E1"}, {"Concepto", "P1"}, {"Fecha", "2021-06-10"}, {"Valor", 600.0}});
  row("PAGOS", {{"Empleado", "E1"}, {"Concepto", "P1"}, {"Fecha", "2021-05-30"}, {"Valor", 999.0}});
  queue(1, "IND", "LD016");
  settleParticular("E1");
  auto got = lines("E1");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].base, 3600);
  EXPECT_EQ(got[0].amount, 120);
}

// Absences move the hire date in the employee buffer: this concept counts
// 5 days fewer, and so does a vacation concept settled after it.
TEST_F(VacationTest, Ld016AbsencesMoveTheHireDateForLaterConcepts) {
  prepare("2023-07-01", "2023-12-31", {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps4", "F"}}, "N", "", "", 0,
          {{"2023-09-01", 40}});
  sql("DELETE FROM TAB_C");
  var("IND", "Ldf:Pm1Ps1", "J");
  var("IND", "Ldf:Pm1Ps2", "A");
  queue(1, "IND", "LD016");
  queue(2, "VAC", "LD003");
  settleParticular("E1");
  auto got = lines("E1");
  ASSERT_EQ(got.size(), 2u);
  // 184 days with both ends less 5 absent: 179 / 365 = 0.490411 years
  expectFigures(got[0], "IND", {.base = 3000, .amount = 49, .quantity = 0.490411});
  // 183 days less the same 5: 15 x 178 / 365 = 7.315068 days
  expectFigures(got[1], "VAC", {.base = 3000, .amount = 732, .quantity = 7.315068});
  // Neither the header nor the employee record is changed.
  EXPECT_EQ(header("E1").F_Ingreso, day("2023-07-01"));
  File<EmpRecord> emp(lib().store());
  emp.clear();
  emp.Empleado = "E1";
  ASSERT_TRUE(emp.get());
  EXPECT_EQ(emp.F_Ingreso, day("2023-07-01"));
}

TEST_F(VacationTest, Ld003WithoutLd016CountsFromTheHireDate) {
  prepare("2023-07-01", "2023-12-31", {{"Ldf:Pm1Ps1", "J"}, {"Ldf:Pm1Ps4", "F"}}, "N", "", "", 0,
          {{"2023-09-01", 40}});
  settleParticular("E1");
  // 15 x 183 / 365 = 7.520548 days
  expectOneLine("VAC", {.base = 3000, .amount = 752, .quantity = 7.520548});
}

}  // namespace
}  // namespace finiquito::testing
