// The concept relation (salary type, days of pay) and the concept salary
// lookup, called directly with the buffers as the dispatch leaves them.
#include <cmath>

#include "finiquito/module_globals.hpp"
#include "services/services.hpp"
#include "support/cases.hpp"
#include "support/dispatch_buffers.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class ConceptSalaryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    sql("UPDATE EMP SET CodRS = 'R1'");
    row("CAD", {{"Grupo", "BA"}, {"Concepto", "SUE"}, {"Signo", "+"}});
    row("CAD", {{"Grupo", "BH"}, {"Concepto", "SUE"}, {"Signo", "+"}});
    row("CAD", {{"Grupo", "AH"}, {"Concepto", "EXT"}, {"Signo", "+"}});
  }

  // The buffers of employee E1 (terminating 2024-06-30, 240 hours a month,
  // 8 a day) with concept C1 current, on a monthly salary of `salary`.
  void load(double salary = 3000.0) {
    loadDispatchBuffers(lib(), "E1", "C1");
    lib().LQE.SalarioBase = salary;
  }
  // As the settlement pass leaves the buffers with the extra day.
  void extraDay() {
    lib().VLD.DiaAdicional = "S";
    lib().LQE.F_Retiro = lib().LQE.F_Retiro + 1;
  }
  void pay(const char* cpt, const char* date, double value, double hours = 0) {
    row("PAGOS", {{"Empleado", "E1"},
                  {"Concepto", cpt},
                  {"Fecha", date},
                  {"Valor", value},
                  {"Horas", hours}});
  }
  // A transport allowance of 140 below a ceiling of 4,000 (system variable 5).
  void allowance() {
    row("VRBSYS", {{"Numero", 5}, {"Valor", 4000}});
    var("C1", "Ldf:N_Var_Sys", "5");
    var("C1", "Ldf:Vlr_1", "140");
  }
  // No salary change within the 30 days before the termination date.
  std::string salary(int32_t window = 360, const char* mode = "",
                     const char* changeLimit = "2024-05-31") {
    return HALLARSLRCPT("C1", window, mode, day(changeLimit).value());
  }
  ModuleGlobals& mod() { return lib().MOD; }
};

// ---- Concept relation ----

TEST_F(ConceptSalaryTest, RelationTakesTheFirstCharacterOfTheSalaryType) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "Maximo");
  load();
  EXPECT_EQ(CPTO_REL("C1", 1), 0);
  EXPECT_EQ(mod().TIPO_SAL.str(), "M");
  EXPECT_TRUE(rt.messages.empty());
}

TEST_F(ConceptSalaryTest, RelationWithoutSalaryTypeWarnsOnTwoLinesAndFallsBackToBasic) {
  load();
  mod().TIPO_SAL = "M";
  EXPECT_EQ(CPTO_REL("C1", 1), 0);
  EXPECT_EQ(mod().TIPO_SAL.str(), "B");
  ASSERT_EQ(rt.messages.size(), 1u);
  EXPECT_EQ(rt.messages[0].text,
            "Concepto Sin Salario Definido C1  |Relacion E1 no Matriculada en C1  ");
  EXPECT_EQ(rt.messages[0].caption, "");
  EXPECT_EQ(rt.messages[0].icon, Icon::Question);
}

TEST_F(ConceptSalaryTest, RelationWithoutSalaryTypeIsSilentWhenNotWarning) {
  load();
  EXPECT_EQ(CPTO_REL("C1", 0), 0);
  EXPECT_EQ(mod().TIPO_SAL.str(), "B");
  EXPECT_TRUE(rt.messages.empty());
}

TEST_F(ConceptSalaryTest, RelationDaysOfPayAreHundredths) {
  const struct {
    const char* value;
    double rel2;
  } cases[] = {{"1500", 15.0}, {"15", 0.15}, {"", 0.0}, {"quince", 0.0}, {"-250", -2.5}};
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM VARCPT");
    var("C1", "RS", "R1", "LdfDfs:Dias_Pag", c.value);
    lib().services().beginRun();
    load();
    mod().REL_2 = 99;
    CPTO_REL("C1", 0);  // no salary type: the days are loaded all the same
    EXPECT_DOUBLE_EQ(mod().REL_2, c.rel2);
  });
}

TEST_F(ConceptSalaryTest, RelationDaysAndWarningFollowTheQueueEntry) {
  // Called for C2 while C1 is the queue's entry: the salary type is C2's, the
  // days of pay and the warning are the entry's.
  var("C1", "RS", "R1", "LdfDfs:Dias_Pag", "1500");
  var("C2", "RS", "R1", "LdfDfs:Dias_Pag", "3000");
  var("C2", "RS", "R1", "LdfDfs:Tipo_Sal", "U");
  load();
  EXPECT_EQ(CPTO_REL("C2", 1), 0);
  EXPECT_EQ(mod().TIPO_SAL.str(), "U");
  EXPECT_DOUBLE_EQ(mod().REL_2, 15.0);
  EXPECT_TRUE(rt.messages.empty());

  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "M");
  lib().services().beginRun();
  EXPECT_EQ(CPTO_REL("C3", 1), 0);
  EXPECT_EQ(mod().TIPO_SAL.str(), "B");
  ASSERT_EQ(rt.messages.size(), 1u);
  EXPECT_EQ(rt.messages[0].text,
            "Concepto Sin Salario Definido C1  |Relacion E1 no Matriculada en C1  ");
}

TEST_F(ConceptSalaryTest, ConceptArgumentAndQueueEntryEachHaveTheirVariables) {
  // Called for C2 while C1 is the queue's entry. The salary type, the
  // allowance switch and the employee-level ceiling number are the entry's;
  // the general ceiling number and the allowance amount are the argument's.
  row("VRBSYS", {{"Numero", 7}, {"Valor", 4000}});
  row("VRBSYS", {{"Numero", 9}, {"Valor", 4000}});
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "M");
  var("C1", "Ldf:Vlr_1", "999");
  var("C2", "Ldf:Vlr_1", "140");
  const struct {
    const char* name;
    const char* auxRsiOf;    // concept given the switch "S", "" for none
    const char* rsNumberOf;  // concept given "LdfDfs:N_Var_Sys" 7 at RS level
    const char* numberOf;    // concept given "Ldf:N_Var_Sys" 9
    double expected;
  } cases[] = {
      {"switch and RS number of the entry", "C1", "C1", "", 3140.0},
      {"RS number of the argument is not asked", "C1", "C2", "", 3000.0},
      {"switch of the argument is not asked", "C2", "C1", "C2", 3140.0},
      {"general number of the argument", "", "", "C2", 3140.0},
      {"general number of the entry is not asked", "", "", "C1", 3000.0},
  };
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM VARCPT WHERE Variable IN ('Ldf:AuxRSI', 'LdfDfs:N_Var_Sys', 'Ldf:N_Var_Sys')");
    if (*c.auxRsiOf) var(c.auxRsiOf, "Ldf:AuxRSI", "S");
    if (*c.rsNumberOf) var(c.rsNumberOf, "RS", "R1", "LdfDfs:N_Var_Sys", "7");
    if (*c.numberOf) var(c.numberOf, "Ldf:N_Var_Sys", "9");
    lib().services().beginRun();
    load();
    EXPECT_EQ(HALLARSLRCPT("C2", 360, "", day("2024-05-31").value()), "M");
    EXPECT_DOUBLE_EQ(mod().SAL_PRO, c.expected);
    EXPECT_DOUBLE_EQ(mod().SAL_CPT, c.expected);
  });
}

// ---- Basic salary type, allowance, recent change ----

TEST_F(ConceptSalaryTest, BasicTypeAddsTheAllowanceOnlyStrictlyBelowTheCeiling) {
  allowance();
  const struct {
    double salary, expected;
  } cases[] = {{3000.0, 3140.0}, {3999.99, 4139.99}, {4000.0, 4000.0}, {4500.0, 4500.0}};
  forEachCase(cases, [&](const auto& c) {
    load(c.salary);
    EXPECT_EQ(salary(), "B");
    EXPECT_DOUBLE_EQ(mod().SAL_CPT, c.expected);
    EXPECT_DOUBLE_EQ(mod().SAL_PRO, c.expected);
    EXPECT_DOUBLE_EQ(mod().SAL_BAS, c.salary);
  });
  EXPECT_TRUE(rt.messages.empty()) << "no salary type defined: basic, without a warning";
}

TEST_F(ConceptSalaryTest, BasicTypeDoesNotAverageWithoutExtraGroup) {
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  pay("SUE", "2024-01-15", 90000.0);
  load();
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 3000.0);
  EXPECT_DOUBLE_EQ(mod().SAL_CPT, 3000.0);
}

TEST_F(ConceptSalaryTest, SystemVariableNumberIsItsLowEightBits) {
  row("VRBSYS", {{"Numero", 44}, {"Valor", 4000}});
  var("C1", "Ldf:N_Var_Sys", "300");
  var("C1", "Ldf:Vlr_1", "140");
  load();
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_CPT, 3140.0);
}

TEST_F(ConceptSalaryTest, AllowanceCeilingFromTheEmployeesLevelWhenAsked) {
  row("VRBSYS", {{"Numero", 7}, {"Valor", 4000}});
  var("C1", "RS", "R1", "LdfDfs:N_Var_Sys", "7");
  var("C1", "Ldf:N_Var_Sys", "8");  // no such system variable: no ceiling
  var("C1", "Ldf:Vlr_1", "140");
  load();
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_CPT, 3000.0);

  var("C1", "Ldf:AuxRSI", "S");
  lib().services().beginRun();
  load();
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_CPT, 3140.0);
}

TEST_F(ConceptSalaryTest, RecentChangeKeepsTheBasicSalaryWithoutAllowance) {
  allowance();
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  var("C1", "Ldf:Agrup_Cpt_BH", "BH");
  pay("SUE", "2024-06-10", 5000.0, 100.0);
  // Change on or after the limit and not after the termination date.
  const struct {
    const char* change;
    double expected;
  } cases[] = {{"2024-05-31", 3000.0},
               {"2024-06-30", 3000.0},
               {"2024-05-30", 3140.0},
               {"2024-07-01", 3140.0}};
  forEachCase(cases, [&](const auto& c) {
    load();
    lib().EMP.F_UltAumento = day(c.change);
    salary();
    EXPECT_DOUBLE_EQ(mod().SAL_CPT, c.expected);
    // No window ran: the hourly average has no window and the allowance stays.
    EXPECT_DOUBLE_EQ(mod().SAL_PRO, 3140.0);
  });
}

TEST_F(ConceptSalaryTest, RecentChangeReplacesTheAlternativeByTheHourlyAverage) {
  allowance();
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  var("C1", "Ldf:Agrup_Cpt_BH", "BH");
  var("C1", "Ldf:Agrup_Cpt_AH", "AH");
  pay("SUE", "2024-03-10", 36000.0, 1800.0);  // 20 an hour
  load();
  lib().EMP.F_UltAumento = day("2024-06-15");
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_PRO, 4800.0);
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 4800.0);  // per hour x 8 a day, x 30 days
  EXPECT_DOUBLE_EQ(mod().SAL_CPT, 4800.0);

  // Hours but no amounts: the allowance stays.
  sql("DELETE FROM PAGOS");
  pay("SUE", "2024-03-10", 0.0, 1800.0);
  load();
  lib().EMP.F_UltAumento = day("2024-06-15");
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_PRO, 3140.0);
}

// ---- The other salary types ----

TEST_F(ConceptSalaryTest, MaximumTypeTakesTheGreaterOfAverageAndAlternative) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "M");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  allowance();
  // 360-day window from 2023-07-06: total / 360 a day, x 30 a month.
  const struct { double paid, expected; } cases[] = {{43200.0, 3600.0}, {32400.0, 3140.0}};
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM PAGOS");
    pay("SUE", "2023-07-06", c.paid);
    pay("SUE", "2023-07-05", 99999.0);  // the day before the window
    load();
    EXPECT_EQ(salary(), "M");
    EXPECT_DOUBLE_EQ(mod().SAL_BAS, c.expected);
    EXPECT_DOUBLE_EQ(mod().SAL_CPT, c.expected);
  });
}

TEST_F(ConceptSalaryTest, ExtraAmountDecidesBetweenAverageAndAlternative) {
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  var("C1", "Ldf:Agrup_Cpt_AH", "AH");
  var("C1", "Ldf:Dias_Min", "90");    // the short window starts on 2024-04-01
  pay("SUE", "2024-01-15", 43200.0);  // an average of 3,600
  const struct {
    const char* type;
    const char* extraDate;  // nullptr: nothing extra paid
    double expected;
  } cases[] = {
      {"B", "2024-04-01", 3600.0}, {"B", "2024-03-31", 3000.0}, {"B", nullptr, 3000.0},
      {"P", "2024-04-01", 3600.0}, {"P", nullptr, 3000.0},      {"U", nullptr, 6600.0},
      {"X", nullptr, 3600.0},
  };
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM PAGOS WHERE Concepto = 'EXT'");
    sql("DELETE FROM VARCPT WHERE Variable = 'LdfDfs:Tipo_Sal'");
    var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", c.type);
    if (c.extraDate) pay("EXT", c.extraDate, 500.0);
    lib().services().beginRun();
    load();
    EXPECT_EQ(salary(), c.type);
    EXPECT_DOUBLE_EQ(mod().SAL_CPT, c.expected);
  });
}

TEST_F(ConceptSalaryTest, AverageTypeWithNothingPaidAddsTheAlternative) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "U");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  allowance();
  load();
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 3140.0);  // 0 averaged + 3,000 + 140
  EXPECT_DOUBLE_EQ(mod().SAL_CPT, 3140.0);
}

TEST_F(ConceptSalaryTest, NoAverageGroupKeepsTheBasicSalary) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  pay("SUE", "2024-01-15", 43200.0);
  load();
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 3000.0);
  EXPECT_DOUBLE_EQ(mod().SAL_CPT, 3000.0);
}

// ---- The window and its day counts ----

TEST_F(ConceptSalaryTest, DayCountModes) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  const struct {
    const char* mode;
    int32_t window;
    const char* first;  // first day of the window
    double perMonth;    // 36,500 paid in the window
  } cases[] = {
      {"J", 365, "2023-07-01", 3000.0},  // 365 calendar days
      {"", 365, "2023-07-01", 3000.0},   // calendar start, divided by the window
      {"C", 360, "2023-06-30", 3041.7},  // commercial start, 36,500 / 360 = 101.39 a day
  };
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM PAGOS");
    pay("SUE", c.first, 36500.0);
    pay("SUE", (day(c.first) - 1).iso().c_str(), 99999.0);
    load();
    salary(c.window, c.mode);
    EXPECT_DOUBLE_EQ(mod().SAL_BAS, c.perMonth);
  });
}

TEST_F(ConceptSalaryTest, CommercialModeWithExtraDayCountsBackFromTheRealTerminationDate) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  pay("SUE", "2023-06-29", 99999.0);  // before the window
  pay("SUE", "2023-06-30", 18000.0);  // first day of the window
  pay("SUE", "2024-07-01", 18000.0);  // the extra day ends the window
  load();
  extraDay();
  salary(360, "C");
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 3000.0);  // 36,000 / 360 x 30
}

TEST_F(ConceptSalaryTest, HiredInsideTheWindow) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  const struct {
    const char* mode;
    const char* diasMenos;
    bool extra;
    double paid;  // 100 a day over the divisor
  } cases[] = {
      {"", "", false, 17900.0},   // 360-day count from 2024-01-01 to 2024-06-30
      {"C", "", false, 17900.0},  // the same outside mode "J"
      {"J", "", false, 18100.0},  // calendar days
      {"", "1", false, 14900.0},  // without the 30 days of June
      {"", "1", true, 15000.0},   // 180 to 2024-07-01, less the 30 days of June
  };
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM PAGOS");
    sql("DELETE FROM VARCPT WHERE Variable = 'Ldf:DiasMenos'");
    var("C1", "Ldf:DiasMenos", c.diasMenos);
    pay("SUE", "2024-01-01", c.paid);
    pay("SUE", "2023-12-31", 99999.0);  // before the hire date
    lib().services().beginRun();
    load();
    lib().EMP.F_Ingreso = day("2024-01-01");
    if (c.extra) extraDay();
    salary(360, c.mode);
    EXPECT_DOUBLE_EQ(mod().SAL_BAS, 3000.0);
  });
}

TEST_F(ConceptSalaryTest, HiredInTheTerminationMonthDividesByTheWindow) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  var("C1", "Ldf:DiasMenos", "1");
  pay("SUE", "2024-06-20", 1000.0);
  load();
  lib().EMP.F_Ingreso = day("2024-06-20");
  salary(360, "");
  // 10 days less 30 is below 0: 1,000 / 360 = 2.78 a day (2 decimals), x 30.
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 83.4);
}

TEST_F(ConceptSalaryTest, DayCountSaturatesInsteadOfWrapping) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  pay("SUE", "2000-01-01", 655350.0);
  load();
  lib().EMP.F_Ingreso = day("1801-01-01");
  salary(70000, "J");
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 300.0);  // 655,350 / 65,535 a day, x 30
}

TEST_F(ConceptSalaryTest, HourlyAverage) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  var("C1", "Ldf:Agrup_Cpt_BH", "BH");
  pay("SUE", "2024-02-10", 20000.0, 1000.0);
  pay("SUE", "2024-03-10", 16000.0, 800.0);
  load();
  salary();
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 4800.0);  // 20 an hour, 160 a day, x 30
}

// ---- Nothing paid: the hourly wages ----

TEST_F(ConceptSalaryTest, HourlyWageFallbackShares) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  // Mode "C": the window is 2023-06-30 to 2024-06-30, 360 days.
  const struct {
    const char* change;
    double expected;
  } cases[] = {
      {"2020-01-01", 3000.0},  // long before the window: all days at 12.50
      {"2023-08-30", 2900.0},  // 60 days at 10.00, 300 at 12.50
      {"2023-06-30", 3000.0},  // on the first day: no days before it
  };
  forEachCase(cases, [&](const auto& c) {
    load();
    lib().EMP.F_UltAumento = day(c.change);
    lib().GLO.W_SALH_ACT = 12.5;
    lib().GLO.W_SALH_ANT = 10.0;
    salary(360, "C");
    EXPECT_DOUBLE_EQ(mod().SAL_BAS, c.expected);
    EXPECT_DOUBLE_EQ(mod().SAL_CPT, c.expected);
  });
}

TEST_F(ConceptSalaryTest, FallbackDaysAreCappedByTheDaysToTermination) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  load();
  lib().EMP.F_Ingreso = day("2024-01-01");
  lib().EMP.F_UltAumento = day("2024-03-01");  // 60 commercial days after the hire date
  lib().GLO.W_SALH_ACT = 12.5;
  lib().GLO.W_SALH_ANT = 10.0;
  salary(360, "");
  // 179 days to termination: 60 at 10.00 and 119 at 12.50, 16,700 over 179
  // days of 8 hours, x 240 hours.
  EXPECT_DOUBLE_EQ(mod().SAL_BAS, 2798.88);
}

// ---- Zero divisors ----

TEST_F(ConceptSalaryTest, ZeroDivisorsGiveZeroNotAStop) {
  var("C1", "RS", "R1", "LdfDfs:Tipo_Sal", "X");
  var("C1", "Ldf:Agrup_Cpt_BA", "BA");
  pay("SUE", "2024-06-30", 5000.0);
  // A window of no days, paid or not.
  load();
  salary(0, "");
  EXPECT_EQ(mod().SAL_BAS, 0.0);
  sql("DELETE FROM PAGOS");
  load();
  lib().GLO.W_SALH_ACT = 12.5;
  salary(0, "");
  EXPECT_EQ(mod().SAL_BAS, 0.0);
  // A payroll type without hours a day.
  pay("SUE", "2024-01-15", 36000.0);
  load();
  lib().TNM.HorasDia = 0;
  salary();
  EXPECT_EQ(mod().SAL_BAS, 0.0);
  EXPECT_TRUE(std::isfinite(mod().SAL_CPT));
}

}  // namespace
}  // namespace finiquito::testing
