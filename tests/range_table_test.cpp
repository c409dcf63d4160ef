// The range table test (TABLAIMP) and policy LD005: days of salary to the end
// of a fixed-term contract, or by length of service from the range tables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "finiquito/module_globals.hpp"
#include "finiquito/settlement.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// --- TABLAIMP ---------------------------------------------------------------

class TablaimpTest : public DbTest {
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

TEST_F(TablaimpTest, TellsWhetherARangeOfTheTableHoldsTheValue) {
  const struct {
    const char* name;
    int32_t value;
    const char* table;
    uint8_t expected;
  } cases[] = {
      {"equal to the upper bound", 20, "R1", 1},
      {"equal to the lower bound", 10, "R1", 1},
      {"below every range", 5, "R1", 0},
      {"later row after a non-matching one", 45, "R1", 1},
      {"between the ranges", 30, "R1", 0},
      {"held only by another table", 500, "R1", 0},
      {"table without rows", 5, "R9", 0},
      {"code longer than the field", 45, "R1X", 0},
  };
  forEachCase(cases, [&](const auto& c) {
    lib().TIM.open(0);
    EXPECT_EQ(TABLAIMP(c.value, c.table), c.expected);
    lib().TIM.close(0);
    EXPECT_TRUE(rt.messages.empty());
  });
}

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
  void expectLine(double base, double amount, double quantity) {
    expectOneLine("C5", {.base = base, .amount = amount, .quantity = quantity});
  }
  // One line on the header salary, or none when `amount` is 0.
  void expectLineOrNone(double amount, double quantity) {
    if (amount == 0)
      expectNoLine();
    else
      expectLine(3000, amount, quantity);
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

// 2021-12-30 to 2024-06-30 is 900 commercial days, 2.5 years; 2023-12-30 is
// 180 days, 2023-06-30 360 days; 2022-07-01 is 730 calendar days.
TEST_F(LD005Test, PaysTheDaysTheTablesGiveForTheService) {
  const std::vector<ServiceCase> cases = {
      // 30 + (900 - 360) x 20 / 360
      {"first row then pro rata", "2021-12-30", {}, 60, 6000},
      {"inside the first row its whole value", "2023-12-30", {}, 30, 3000},
      {"bound shared by two rows first wins", "2023-06-30", {}, 30, 3000},
      // 30 + (730 - 365) x 20 / 365
      {"calendar days and 365-day years", "2022-07-01", {{"Ldf:Pm1Ps1", "J"}}, 50, 5000},
      {"service from the reference date", "2021-12-30", {{"Ldf:Pm1Ps3", "I"}}, 30, 3000},
      {"zero year length becomes 360", "2021-12-30", {{"Ldf:Dias_Sal_Pro", "0"}}, 60, 6000},
      // 900 / 900 = 1 year: the first row
      {"year length divides the service", "2021-12-30", {{"Ldf:Dias_Sal_Pro", "900"}}, 30, 3000},
      {"service beyond every row", "1900-01-01", {}, 0, 0},
      // ceiling 3 x 1,000 equals the salary: the default table
      {"salary equal to the ceiling",
       "2021-12-30",
       {{"Ldf:Vlr_2", "3"}, {"Ldf:Pm2Ps12", "T2"}},
       60,
       6000},
      {"salary above the ceiling",
       "2021-12-30",
       {{"Ldf:Vlr_2", "2"}, {"Ldf:Pm2Ps12", "T2"}},
       10,
       1000},
      {"no ceiling never switches",
       "2021-12-30",
       {{"Ldf:Vlr_2", "0"}, {"Ldf:Pm2Ps12", "T2"}},
       60,
       6000},
      // 2.5 years = 30 months: 5 more days on the header salary
      {"additional table", "2021-12-30", {{"Ldf:Tbl_Cond", "S"}, {"Ldf:Tbl_Adic", "TA"}}, 65, 6500},
      {"additional table after the first row",
       "2023-12-30",
       {{"Ldf:Tbl_Cond", "S"}, {"Ldf:Tbl_Adic", "TA"}},
       32,
       3200},
      {"additional table needs the condition", "2021-12-30", {{"Ldf:Tbl_Adic", "TA"}}, 60, 6000},
      {"additional table without a matching row",
       "2021-12-30",
       {{"Ldf:Tbl_Cond", "S"}, {"Ldf:Tbl_Adic", "TB"}},
       60,
       6000},
      // 2.5 units are kept as 3: a ceiling of 3,000, equal to the salary
      {"ceiling units held as a whole number",
       "2021-12-30",
       {{"Ldf:Vlr_2", "2.5"}, {"Ldf:Pm2Ps12", "T2"}},
       60,
       6000},
      // 899.6 is kept as 899 (fraction dropped): 900 / 899 is past the
      // first row; the pro rata still counts by 360-day years
      {"year length drops its fraction", "2021-12-30", {{"Ldf:Dias_Sal_Pro", "899.6"}}, 60, 6000},
  };
  forEachCase(cases, [&](const ServiceCase& c) {
    restart();
    entitled();
    sql(std::string("UPDATE EMP SET F_Ingreso = '") + c.hired + "', F_Referencia = '2023-12-30'");
    tag("T2", 0, 99, 10);  // the table above the ceiling
    tag("TA", 0, 12, 2);   // additional table, by months
    tag("TA", 13, 100, 5);
    tag("TB", 0, 12, 2);
    vars(c.vars);
    settleParticular("E1");
    expectLineOrNone(c.amount, c.quantity);
  });
}

// With the extra day the header holds 2024-07-01 while the concepts are
// settled, and the service is counted to that day: from 2021-12-31 that is
// 900 commercial days instead of 899. The line keeps the real date.
TEST_F(LD005Test, ServiceCountedToTheHeaderDate) {
  const struct {
    const char* name;
    bool extraDay;
    double quantity;
    double amount;
  } cases[] = {
      // 899 days: 30 + (899 - 360) x 20 / 360 = 59.944444 days of 100
      {"without the extra day", false, 59.944444, 5994},
      // 900 days: 30 + 540 x 20 / 360 = 60
      {"with the extra day", true, 60, 6000},
  };
  forEachCase(cases, [&](const auto& c) {
    restart();
    entitled();
    sql("UPDATE EMP SET F_Ingreso = '2021-12-31'");
    if (c.extraDay) sql("UPDATE VLD SET DiaAdicional = 'S'");
    settleParticular("E1");
    expectLine(3000, c.amount, c.quantity);
    for (const Line& l : lines("E1")) EXPECT_EQ(l.date, day("2024-06-30"));
    EXPECT_EQ(header("E1").F_Retiro, day("2024-06-30"));
  });
}

// Unlike the rate table of LD007, the service table is named by the first two
// characters of the queue entry's table code.
TEST_F(LD005Test, ServiceTableNamedByTheFirstTwoCharactersOfTheCode) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  sql("UPDATE TAB_C SET Tabla = 'T1X'");
  settleParticular("E1");
  expectLine(3000, 6000, 60);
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
  expectLine(3000, 6750, 67.5);
}

TEST_F(LD005Test, ServiceTableNeedsATerminationReasonWithEntitlement) {
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  sql("UPDATE LQE SET MotRetiro = 'RENUNCIA'");
  var("C5", "MT", "DESPIDO", "LdfDfr:Mot_Retiro", "S");
  lib().MOD.TIPO_SAL = "Z";
  settleParticular("E1");
  EXPECT_TRUE(lines("E1").empty());
  EXPECT_EQ(lib().MOD.TIPO_SAL.str(), "Z") << "the concept salary is not looked up";
}

TEST_F(LD005Test, WithoutAContractTypeRecordTheServiceTableApplies) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30', CodCtb = 'NONE', F_FinContrato = '2024-12-31'");
  lib().MOD.TIPO_SAL = "Z";
  settleParticular("E1");
  expectLine(3000, 6000, 60);
  EXPECT_EQ(lib().MOD.TIPO_SAL.str(), "B");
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
  expectLine(3200, 11307, 106);
}

TEST_F(LD005SalaryTest, ServiceTablePaysTheConceptSalary) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30', F_UltAumento = '2024-06-01'");
  var("C5", "Ldf:Dias_CH_Sal", "90");
  settleParticular("E1");
  expectLine(3000, 6000, 60);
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
  expectLine(3200, 6900, 65);
}

// The ceiling is compared with the concept salary.
TEST_F(LD005SalaryTest, CeilingComparedWithTheConceptSalary) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  tag("T2", 0, 99, 10);
  var("C5", "Ldf:Vlr_2", "3");  // 3,000 < 3,200
  var("C5", "Ldf:Pm2Ps12", "T2");
  settleParticular("E1");
  expectLine(3200, 1067, 10);
}

TEST_F(LD005Test, AbsencesShortenTheService) {
  entitled();
  sql("UPDATE EMP SET F_Ingreso = '2021-12-30'");
  var("C5", "Ldf:Pm1Ps2", "A");
  row("APT", {{"Codigo", "S"}, {"Descuenta", "S"}});
  // 80 hours of 8 = 10 days inside the year before the termination.
  row("APE", {{"Empleado", "E1"},
              {"TipoAusencia", "S"},
              {"F_Inicio", "2024-05-01"},
              {"Horas", 80.0},
              {"HorasLiq", 80.0}});
  settleParticular("E1");
  // 30 + (890 - 360) x 20 / 360 = 59.444444 days of 100
  expectLine(3000, 5944, 59.444444);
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

// No termination reason is configured: a fixed-term contract does not ask it.
TEST_F(LD005Test, PaysTheDaysToTheContractEnd) {
  const std::vector<FixedTermCase> cases = {
      // 3 x 30 + 15 + 1
      {"commercial days plus one", "2024-03-15", "2024-06-30", {}, false, 106, 10600},
      {"calendar days without the added day",
       "2024-03-15",
       "2024-06-30",
       {{"Ldf:Pm1Ps1", "J"}},
       false,
       107,
       10700},
      {"ending on the termination date", "2024-03-15", "2024-03-15", {}, false, 1, 100},
      {"ending on the termination date, calendar",
       "2024-03-15",
       "2024-03-15",
       {{"Ldf:Pm1Ps1", "J"}},
       false,
       0,
       0},
      {"end before the termination", "2024-03-15", "2024-03-01", {}, false, 0, 0},
      {"no contract end date", "2024-03-15", nullptr, {}, false, 0, 0},
      {"smallest quantity shown, the amount pays the days",
       "2024-03-15",
       "2024-06-30",
       {{"LdfDfc:Dias_pag", "200"}},
       false,
       200,
       10600},
      {"smallest quantity below the days",
       "2024-03-15",
       "2024-06-30",
       {{"LdfDfc:Dias_pag", "50"}},
       false,
       106,
       10600},
      {"extra day counts from the real termination",
       "2024-03-15",
       "2024-06-30",
       {},
       true,
       106,
       10600},
  };
  forEachCase(cases, [&](const FixedTermCase& c) {
    restart();
    row("CTB", {{"Codigo", "FIJ"}, {"TerminoFijo", "S"}});
    sql(std::string("UPDATE EMP SET CodCtb = 'FIJ', F_FinContrato = ") +
        (c.contractEnd ? std::string("'") + c.contractEnd + "'" : std::string("NULL")));
    sql(std::string("UPDATE LQE SET F_Retiro = '") + c.terminated + "'");
    if (c.extraDay) sql("UPDATE VLD SET DiaAdicional = 'S'");
    vars(c.vars);
    settleParticular("E1");
    expectLineOrNone(c.amount, c.quantity);
    for (const Line& l : lines("E1")) EXPECT_EQ(l.date, day(c.terminated));
  });
}

}  // namespace
}  // namespace finiquito::testing
