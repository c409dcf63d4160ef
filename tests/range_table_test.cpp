// The range table test (TABLAIMP) and policy LD005: days of salary to the end
// of a fixed-term contract, or by length of service from the range tables.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "finiquito/module_globals.hpp"
#include "finiquito/settlement.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// --- TABLAIMP ---------------------------------------------------------------

struct TablaimpCase {
  const char* name;
  int32_t value;
  const char* table;
  uint8_t expected;
};

// Failures name the case.
void PrintTo(const TablaimpCase& c, std::ostream* os) { *os << c.name; }

class TablaimpTest : public DbTest, public ::testing::WithParamInterface<TablaimpCase> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    tim("R1", 40, 50, 7);  // key order puts it after the 10-20 row
    tim("R1", 10, 20, 3);
    tim("R2", 0, 1000, 9);
  }
  void tim(const char* table, double from, double to, double value) {
    row("TIM", {{"Tabla", table}, {"Desde", from}, {"Hasta", to}, {"Valor", value}});
  }
};

TEST_P(TablaimpTest, TellsWhetherARangeOfTheTableHoldsTheValue) {
  const TablaimpCase& c = GetParam();
  lib().TIM.open(0);
  EXPECT_EQ(TABLAIMP(c.value, c.table), c.expected);
  lib().TIM.close(0);
  EXPECT_TRUE(rt.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TablaimpTest,
    ::testing::Values(TablaimpCase{"EqualToUpperBound", 20, "R1", 1},
                      TablaimpCase{"EqualToLowerBound", 10, "R1", 1},
                      TablaimpCase{"BelowEveryRange", 5, "R1", 0},
                      TablaimpCase{"LaterRowAfterANonMatchingOne", 45, "R1", 1},
                      TablaimpCase{"BetweenTheRanges", 30, "R1", 0},
                      TablaimpCase{"HeldOnlyByAnotherTable", 500, "R1", 0},
                      TablaimpCase{"TableWithoutRows", 5, "R9", 0},
                      TablaimpCase{"CodeLongerThanTheField", 45, "R1X", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TablaimpTest, LeavesTheMatchingRowInTheBuffer) {
  lib().TIM.open(0);
  ASSERT_EQ(TABLAIMP(45, "R1"), 1);
  EXPECT_EQ(lib().TIM.Valor, 7);
  EXPECT_EQ(lib().TIM.Desde, 40);
  lib().TIM.close(0);
}

// --- LD005 -------------------------------------------------------------------

// Employee E1 of the small payroll (3,000 a month, 240 hours a month, 8 a day:
// 100 a day) settled on 2024-06-30 with concept "C5" of policy LD005 on
// table "T1": 0-1 years 30 days, 1-99 years 20 days.
class LD005Test : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    queue(1, "C5", "LD005", "T1");
    tag("T1", 0, 1, 30);
    tag("T1", 1, 99, 20);
  }
  void tag(const char* table, double from, double to, double value) {
    row("TAG", {{"Tabla", table}, {"Desde", from}, {"Hasta", to}, {"Valor", value}});
  }
  void vars(const Vars& v) {
    for (const auto& [name, value] : v) var("C5", name, value);
  }
  // The employee's termination reason entitles to the concept.
  void entitled() {
    sql("UPDATE LQE SET MotRetiro = 'DESPIDO'");
    var("C5", "MT", "DESPIDO", "LdfDfr:Mot_Retiro", "S");
  }
  void expectOneLine(double base, double amount, double quantity) {
    auto l = lines("E1");
    ASSERT_EQ(l.size(), 1u) << "messages: " << ::testing::PrintToString(messageTexts());
    EXPECT_EQ(l[0].conceptCode, "C5");
    EXPECT_DOUBLE_EQ(l[0].base, base);
    EXPECT_DOUBLE_EQ(l[0].amount, amount);
    EXPECT_DOUBLE_EQ(l[0].rate, 0);
    EXPECT_NEAR(l[0].quantity, quantity, 1e-9);
    EXPECT_EQ(l[0].note, "");
  }
  // One line on the header salary, or none when `amount` is 0.
  void expectLineOrNone(double amount, double quantity) {
    if (amount == 0)
      EXPECT_TRUE(lines("E1").empty());
    else
      expectOneLine(3000, amount, quantity);
  }
};

// Service-table count: hire date, reference date, configuration, the line
// expected (no line when amount is 0).
struct ServiceCase {
  const char* name;
  const char* hired;
  Vars vars;
  double quantity;
  double amount;
};

// Failures name the case.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class LD005ServiceTest : public LD005Test, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(LD005ServiceTest, PaysTheDaysTheTablesGiveForTheService) {
  const ServiceCase& c = GetParam();
  entitled();
  sql(std::string("UPDATE EMP SET F_Ingreso = '") + c.hired + "', F_Referencia = '2023-12-30'");
  tag("T2", 0, 99, 10);  // the table above the ceiling
  tag("TA", 0, 12, 2);   // additional table, by months
  tag("TA", 13, 100, 5);
  tag("TB", 0, 12, 2);
  vars(c.vars);
  settleParticular("E1");
  expectLineOrNone(c.amount, c.quantity);
}

// 2021-12-30 to 2024-06-30 is 900 commercial days, 2.5 years; 2023-12-30 is
// 180 days, 2023-06-30 360 days; 2022-07-01 is 730 calendar days.
INSTANTIATE_TEST_SUITE_P(
    Cases, LD005ServiceTest,
    ::testing::Values(
        // 30 + (900 - 360) x 20 / 360
        ServiceCase{"FirstRowThenProRata", "2021-12-30", {}, 60, 6000},
        ServiceCase{"InsideTheFirstRowItsWholeValue", "2023-12-30", {}, 30, 3000},
        ServiceCase{"BoundSharedByTwoRowsFirstWins", "2023-06-30", {}, 30, 3000},
        // 30 + (730 - 365) x 20 / 365
        ServiceCase{"CalendarDaysAnd365DayYears", "2022-07-01", {{"Ldf:Pm1Ps1", "J"}}, 50, 5000},
        ServiceCase{"ServiceFromTheReferenceDate", "2021-12-30", {{"Ldf:Pm1Ps3", "I"}}, 30, 3000},
        ServiceCase{"ZeroYearLengthBecomes360", "2021-12-30", {{"Ldf:Dias_Sal_Pro", "0"}}, 60, 6000},
        // 900 / 900 = 1 year: the first row
        ServiceCase{"YearLengthDividesTheService", "2021-12-30", {{"Ldf:Dias_Sal_Pro", "900"}}, 30, 3000},
        ServiceCase{"ServiceBeyondEveryRow", "1900-01-01", {}, 0, 0},
        // ceiling 3 x 1,000 equals the salary: the default table
        ServiceCase{"SalaryEqualToTheCeiling", "2021-12-30", {{"Ldf:Vlr_2", "3"}, {"Ldf:Pm2Ps12", "T2"}}, 60, 6000},
        ServiceCase{"SalaryAboveTheCeiling", "2021-12-30", {{"Ldf:Vlr_2", "2"}, {"Ldf:Pm2Ps12", "T2"}}, 10, 1000},
        ServiceCase{"NoCeilingNeverSwitches", "2021-12-30", {{"Ldf:Vlr_2", "0"}, {"Ldf:Pm2Ps12", "T2"}}, 60, 6000},
        // 2.5 years = 30 months: 5 more days on the header salary
        ServiceCase{"AdditionalTable", "2021-12-30", {{"Ldf:Tbl_Cond", "S"}, {"Ldf:Tbl_Adic", "TA"}}, 65, 6500},
        ServiceCase{"AdditionalTableAfterTheFirstRow", "2023-12-30",
                    {{"Ldf:Tbl_Cond", "S"}, {"Ldf:Tbl_Adic", "TA"}}, 32, 3200},
        ServiceCase{"AdditionalTableNeedsTheCondition", "2021-12-30", {{"Ldf:Tbl_Adic", "TA"}}, 60, 6000},
        ServiceCase{"AdditionalTableWithoutAMatchingRow", "2021-12-30",
                    {{"Ldf:Tbl_Cond", "S"}, {"Ldf:Tbl_Adic", "TB"}}, 60, 6000},
        // 2.5 units are kept as 3: a ceiling of 3,000, equal to the salary
        ServiceCase{"CeilingUnitsHeldAsAWholeNumber", "2021-12-30", {{"Ldf:Vlr_2", "2.5"}, {"Ldf:Pm2Ps12", "T2"}},
                    60, 6000},
        // 899.6 is kept as 899 (fraction dropped): 900 / 899 is past the
        // first row; the pro rata still counts by 360-day years
        ServiceCase{"YearLengthDropsItsFraction", "2021-12-30", {{"Ldf:Dias_Sal_Pro", "899.6"}}, 60, 6000}),
    [](const auto& p) { return std::string(p.param.name); });

// With the extra day the header holds 2024-07-01 while the concepts are
// settled, and the service is counted to that day: from 2021-12-31 that is
// 900 commercial days instead of 899. The line keeps the real date.
struct ExtraDayCase {
  const char* name;
  bool extraDay;
  double quantity;
  double amount;
};

// Failures name the case.
void PrintTo(const ExtraDayCase& c, std::ostream* os) { *os << c.name; }

class LD005ExtraDayTest : public LD005Test, public ::testing::WithParamInterface<ExtraDayCase> {};

TEST_P(LD005ExtraDayTest, ServiceCountedToTheHeaderDate) {
  const ExtraDayCase& c = GetParam();
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-31'");
  if (c.extraDay) sql("UPDATE VLD SET DiaAdicional = 'S'");
  settleParticular("E1");
  expectOneLine(3000, c.amount, c.quantity);
  for (const Line& l : lines("E1")) EXPECT_EQ(l.date, day("2024-06-30"));
  EXPECT_EQ(header("E1").F_Retiro, day("2024-06-30"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LD005ExtraDayTest,
                         ::testing::Values(ExtraDayCase{"WithoutTheExtraDay", false, 30 + 539.0 * 20 / 360, 5994},
                                           ExtraDayCase{"WithTheExtraDay", true, 60, 6000}),
                         [](const auto& p) { return std::string(p.param.name); });

// Unlike the rate table of LD007, the service table is named by the first two
// characters of the queue entry's table code.
TEST_F(LD005Test, ServiceTableNamedByTheFirstTwoCharactersOfTheCode) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  sql("UPDATE TAB_C SET Tabla = 'T1X'");
  settleParticular("E1");
  expectOneLine(3000, 6000, 60);
}

// Past the first row the first row's value pays the first year and the value
// of the row that matched (not of the second row) the rest.
TEST_F(LD005Test, ProRataTakesTheValueOfTheMatchingRow) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  sql("UPDATE TAB_C SET Tabla = 'T3'");
  tag("T3", 0, 1, 30);
  tag("T3", 1, 2, 20);
  tag("T3", 2, 99, 25);
  settleParticular("E1");
  // 2.5 years: 30 + (900 - 360) x 25 / 360
  expectOneLine(3000, 6750, 67.5);
}

TEST_F(LD005Test, ServiceTableNeedsATerminationReasonWithEntitlement) {
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  sql("UPDATE LQE SET MotRetiro = 'RENUNCIA'");
  var("C5", "MT", "DESPIDO", "LdfDfr:Mot_Retiro", "S");
  moduleGlobals().TIPO_SAL = "Z";
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
  EXPECT_EQ(moduleGlobals().TIPO_SAL.str(), "Z") << "the concept salary is not looked up";
}

TEST_F(LD005Test, WithoutAContractTypeRecordTheServiceTableApplies) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30', CodCtb = 'NONE', F_FinContrato = '2024-12-31'");
  moduleGlobals().TIPO_SAL = "Z";
  settleParticular("E1");
  expectOneLine(3000, 6000, 60);
  EXPECT_EQ(moduleGlobals().TIPO_SAL.str(), "B");
}

// Without hours a month the daily salary is 0: no line, and the employee is
// settled (no error, no rollback).
TEST_F(LD005Test, PayrollTypeWithoutHoursGivesNoLine) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  sql("UPDATE TNM SET HorasMes = 0");
  ASSERT_NO_THROW(settleParticular("E1"));
  EXPECT_TRUE(lines("E1").empty());
  EXPECT_EQ(header("E1").F_Ingreso, day("2021-12-30"));
}

TEST_F(LD005Test, FixedTermWithoutHoursGivesNoLine) {
  row("CTB", {{"Codigo", "FIJ"}, {"TerminoFijo", "S"}});
  sql("UPDATE EMP SET CodCtb = 'FIJ', F_FinContrato = '2024-12-31'");
  sql("UPDATE TNM SET HorasMes = 0");
  ASSERT_NO_THROW(settleParticular("E1"));
  EXPECT_TRUE(lines("E1").empty());
  EXPECT_EQ(header("E1").F_Ingreso, day("2020-01-01"));
}

// A salary below the allowance ceiling: the alternative salary is 3,000 plus
// an allowance of 200.
class LD005SalaryTest : public LD005Test {
 protected:
  void SetUp() override {
    LD005Test::SetUp();
    var("C5", "Ldf:N_Var_Sys", "7");
    row("VRBSYS", {{"Numero", 7}, {"Valor", 5000}});
    var("C5", "Ldf:Vlr_1", "200");
  }
};

// With a recent salary change the concept salary is the basic one, and the
// fixed-term count still pays the alternative salary.
TEST_F(LD005SalaryTest, FixedTermPaysTheAlternativeSalary) {
  row("CTB", {{"Codigo", "FIJ"}, {"TerminoFijo", "S"}});
  sql("UPDATE EMP SET CodCtb = 'FIJ', F_FinContrato = '2024-06-30', F_UltAumento = '2024-03-01'");
  sql("UPDATE LQE SET F_Retiro = '2024-03-15'");
  var("C5", "Ldf:Dias_CH_Sal", "90");
  settleParticular("E1");
  // 106 days of 3,200 / 240 x 8
  expectOneLine(3200, 11307, 106);
}

TEST_F(LD005SalaryTest, ServiceTablePaysTheConceptSalary) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30', F_UltAumento = '2024-06-01'");
  var("C5", "Ldf:Dias_CH_Sal", "90");
  settleParticular("E1");
  expectOneLine(3000, 6000, 60);
}

// The additional days are paid on the header salary, the table's on the
// concept salary (here 3,200 without a recent change).
TEST_F(LD005SalaryTest, AdditionalDaysArePaidOnTheHeaderSalary) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  tag("TA", 0, 100, 5);
  var("C5", "Ldf:Tbl_Cond", "S");
  var("C5", "Ldf:Tbl_Adic", "TA");
  settleParticular("E1");
  // 60 x 3,200 / 30 + 5 x 100
  expectOneLine(3200, 6900, 65);
}

// The ceiling is compared with the concept salary.
TEST_F(LD005SalaryTest, CeilingComparedWithTheConceptSalary) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  tag("T2", 0, 99, 10);
  var("C5", "Ldf:Vlr_2", "3");  // 3,000 < 3,200
  var("C5", "Ldf:Pm2Ps12", "T2");
  settleParticular("E1");
  expectOneLine(3200, 1067, 10);
}

TEST_F(LD005Test, AbsencesShortenTheService) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  var("C5", "Ldf:Pm1Ps2", "A");
  row("APT", {{"Codigo", "S"}, {"Descuenta", "S"}});
  // 80 hours of 8 = 10 days inside the year before the termination.
  row("APE", {{"Empleado", "E1"}, {"TipoAusencia", "S"}, {"F_Inicio", "2024-05-01"}, {"Horas", 80.0},
              {"HorasLiq", 80.0}});
  settleParticular("E1");
  // 30 + (890 - 360) x 20 / 360 = 59.44 days
  expectOneLine(3000, 5944, 30 + 530.0 * 20 / 360);
}

// Fixed-term count: termination, contract end, configuration, the line
// expected (no line when amount is 0).
struct FixedTermCase {
  const char* name;
  const char* terminated;
  const char* contractEnd;  // nullptr: no date
  Vars vars;
  bool extraDay;
  double quantity;
  double amount;
};

// Failures name the case.
void PrintTo(const FixedTermCase& c, std::ostream* os) { *os << c.name; }

class LD005FixedTermTest : public LD005Test, public ::testing::WithParamInterface<FixedTermCase> {};

// No termination reason is configured: a fixed-term contract does not ask it.
TEST_P(LD005FixedTermTest, PaysTheDaysToTheContractEnd) {
  const FixedTermCase& c = GetParam();
  row("CTB", {{"Codigo", "FIJ"}, {"TerminoFijo", "S"}});
  sql(std::string("UPDATE EMP SET CodCtb = 'FIJ', F_FinContrato = ") +
      (c.contractEnd ? std::string("'") + c.contractEnd + "'" : std::string("NULL")));
  sql(std::string("UPDATE LQE SET F_Retiro = '") + c.terminated + "'");
  if (c.extraDay) sql("UPDATE VLD SET DiaAdicional = 'S'");
  vars(c.vars);
  settleParticular("E1");
  expectLineOrNone(c.amount, c.quantity);
  for (const Line& l : lines("E1")) EXPECT_EQ(l.date, day(c.terminated));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LD005FixedTermTest,
    ::testing::Values(
        // 3 x 30 + 15 + 1
        FixedTermCase{"CommercialDaysPlusOne", "2024-03-15", "2024-06-30", {}, false, 106, 10600},
        FixedTermCase{"CalendarDaysWithoutTheAddedDay", "2024-03-15", "2024-06-30", {{"Ldf:Pm1Ps1", "J"}}, false,
                      107, 10700},
        FixedTermCase{"EndingOnTheTerminationDate", "2024-03-15", "2024-03-15", {}, false, 1, 100},
        FixedTermCase{"EndingOnTheTerminationDateCalendar", "2024-03-15", "2024-03-15", {{"Ldf:Pm1Ps1", "J"}},
                      false, 0, 0},
        FixedTermCase{"EndBeforeTheTermination", "2024-03-15", "2024-03-01", {}, false, 0, 0},
        FixedTermCase{"NoContractEndDate", "2024-03-15", nullptr, {}, false, 0, 0},
        FixedTermCase{"SmallestQuantityShownAmountPaysTheDays", "2024-03-15", "2024-06-30",
                      {{"LdfDfc:Dias_pag", "200"}}, false, 200, 10600},
        FixedTermCase{"SmallestQuantityBelowTheDays", "2024-03-15", "2024-06-30", {{"LdfDfc:Dias_pag", "50"}},
                      false, 106, 10600},
        FixedTermCase{"ExtraDayCountsFromTheRealTermination", "2024-03-15", "2024-06-30", {}, true, 106, 10600}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace finiquito::testing
