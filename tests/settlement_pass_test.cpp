// Employee settlement pass: earlier lines, service days, salary history,
// salary base, paid severance and the interest start date.
#include "finiquito/error.hpp"
#include "finiquito/module_globals.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// Runs real settlements over a small payroll database and checks the employee figures that come
// out of them. Each test changes rows by SQL after the shared setup, settles through
// settleParticular() or settleGlobal(), and reads the results from two places: the stored LQE
// header and the GLO and MOD buffers of the library. The buffers show the employee settled last,
// so a test must read them before it settles anyone else. Tests that loop over cases keep one
// database throughout, so a case has to write the settings it depends on.
class SettlementPassTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
  }
  // Neither statement has a WHERE clause, so the dates go to all rows of EMP and LQE. A test with
  // a second employee there has to set dates row by row if they are to differ.
  void hireAndTerminate(const char* hire, const char* termination) {
    sql(std::string("UPDATE EMP SET F_Ingreso = '") + hire + "'");
    sql(std::string("UPDATE LQE SET F_Retiro = '") + termination + "'");
  }
};

// The year length in PCE picks the count. With 360 a month counts 30 days and a day 31 is not cut
// to 30: from 31 January to 1 March is 2 x 30 + (1 - 31) = 30. With 365 calendar days count, so
// the leap year 2020 gives 365 from 1 January to 31 December. Both are plain differences, with no
// day added for the first one.
TEST_F(SettlementPassTest, DaysOfService) {
  struct Case {
    const char* hire;
    const char* termination;
    int diasAno;
    // "S" moves the end of the count one day on: 28 February 2021 becomes 1 March, so the 27 days
    // from 1 February become 30.
    const char* extraDay;
    double days;
  } cases[] = {
      {"2020-01-01", "2020-12-31", 360, "N", 360}, {"2021-02-01", "2021-02-28", 360, "N", 27},
      {"2020-01-31", "2020-03-01", 360, "N", 30},  {"2021-02-01", "2021-02-28", 360, "S", 30},
      {"2020-03-01", "2020-03-31", 365, "S", 31},  {"2020-03-01", "2020-03-31", 365, "N", 30},
      {"2020-03-01", "2020-03-31", 361, "N", 30},  {"2020-01-01", "2020-12-31", 365, "N", 365},
  };
  forEachCase(cases, [&](const Case& c) {
    hireAndTerminate(c.hire, c.termination);
    sql("UPDATE PCE SET DiasAno = " + std::to_string(c.diasAno));
    sql(std::string("UPDATE VLD SET DiaAdicional = '") + c.extraDay + "'");
    settleParticular("E1");
    LqeRecord h = header("E1");
    EXPECT_DOUBLE_EQ(h.DiasServicio, c.days);
    EXPECT_EQ(h.F_Retiro, day(c.termination)) << "the stored termination date is the real one";
    EXPECT_EQ(h.F_Ingreso, day(c.hire));
  });
}

TEST_F(SettlementPassTest, SalaryHistoryAndBase) {
  sql("DELETE FROM HSL");
  // The rows go in out of date order, so the results depend on the sort by F_AUMENTO and not on
  // insertion. The 2022 raise lies after the termination and the 9,999 row belongs to E2; neither
  // may reach the results.
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2022-01-01"}, {"Salario", 1500.0}});
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2019-01-01"}, {"Salario", 1000.0}});
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 1200.0}});
  row("HSL", {{"Empleado", "E2"}, {"F_AUMENTO", "2020-06-01"}, {"Salario", 9999.0}});
  hireAndTerminate("2018-01-01", "2021-06-30");
  // This is the date of the 1,200 row; the salary before it, 1,000, is expected as the previous
  // hourly wage.
  sql("UPDATE EMP SET F_UltAumento = '2020-01-01'");
  settleParticular("E1");
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 1200);   // 240 h, 8 h x 30 days, factor 1
  EXPECT_DOUBLE_EQ(lib().GLO.W_SALH_ACT, 5);          // 1,200 over 240 hours
  EXPECT_NEAR(lib().GLO.W_SALH_ANT, 4.166667, 1e-6);  // 1,000 over 240 hours
  EXPECT_EQ(lib().GLO.FILTRADO,
            " SELECT * FROM HSL  WHERE  HSL.Empleado = 'E1' ORDER BY HSL.F_AUMENTO ");
}

TEST_F(SettlementPassTest, SalaryHistoryUpToTheMovedTerminationDate) {
  // A raise on the termination date counts; one on the next day only when
  // the extra day has moved the termination date onto it.
  sql("DELETE FROM HSL");
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 3000.0}});
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2024-06-30"}, {"Salario", 3600.0}});
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2024-07-01"}, {"Salario", 4800.0}});
  // Stays out in both cases, because the extra day moves the date by one day only. The salaries
  // all differ, so the expected base tells which row was picked.
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2024-07-02"}, {"Salario", 9600.0}});
  const struct {
    const char* extraDay;
    double salary;
    double hourly;  // the salary over 240 hours
  } cases[] = {{"N", 3600.0, 15}, {"S", 4800.0, 20}};
  forEachCase(cases, [&](const auto& c) {
    sql(std::string("UPDATE VLD SET DiaAdicional = '") + c.extraDay + "'");
    settleParticular("E1");
    LqeRecord h = header("E1");
    EXPECT_DOUBLE_EQ(h.SalarioBase, c.salary);
    EXPECT_DOUBLE_EQ(lib().GLO.W_SALH_ACT, c.hourly);
    // The moved date serves the calculation only and must not reach the stored header.
    EXPECT_EQ(h.F_Retiro, day("2024-06-30"));
  });
}

TEST_F(SettlementPassTest, HourlyWagesAreTheEmployeesOwn) {
  // E2 is settled first; E1's only history row lies after the termination.
  row("EMP", {{"Empleado", "E2"},
              {"Nombre", "Bea"},
              {"F_Ingreso", "2020-01-01"},
              {"TipoNomina", "01"},
              {"ClaseNomina", "01"},
              {"TipoSalario", "BASICO"}});
  row("HSL", {{"Empleado", "E2"}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 4800.0}});
  // LQE is emptied and refilled to put E2 in front of E1. GLO then holds E1's values at the end of
  // the run, and a wage left over from E2 would show as 4,800 / 240 = 20 instead of 0.
  sql("DELETE FROM LQE");
  row("LQE", {{"Empleado", "E2"}, {"F_Retiro", "2024-06-30"}});
  row("LQE", {{"Empleado", "E1"}, {"F_Retiro", "2024-06-30"}});
  sql("UPDATE HSL SET F_AUMENTO = '2024-07-01' WHERE Empleado = 'E1'");
  sql("UPDATE EMP SET F_UltAumento = '2024-07-01'");
  settleGlobal();
  EXPECT_DOUBLE_EQ(header("E2").SalarioBase, 4800);
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 0);
  EXPECT_DOUBLE_EQ(lib().GLO.W_SALH_ACT, 0) << "not E2's wage";
  EXPECT_DOUBLE_EQ(lib().GLO.W_SALH_ANT, 0);
}

TEST_F(SettlementPassTest, SalaryBaseScalingAndFactor) {
  // With 240 hours a month and 8 x 30 hours a period the scaling cancels out. Here the month has
  // 192 hours and the period 8 x 15 = 120, so it shows: 3,000 x 192 / 120 = 4,800 before the
  // factor.
  sql("UPDATE TNM SET HorasMes = 192, HorasDia = 8, DiasPeriodo = 15");
  row("FACTOR", {{"Codigo", "F"}, {"Valor", 1.1}});
  sql("UPDATE EMP SET CodFactor = 'F'");
  settleParticular("E1");
  // 3,000 a month over 192 hours is 15.625 an hour; a period of 15 days of
  // 8 hours is 120 hours: 1,875, scaled to the month's 192 hours: 4,800;
  // with the factor 1.1: 5,280.
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 5280);
  EXPECT_DOUBLE_EQ(lib().MOD.FACTOR, 1.1);
}

TEST_F(SettlementPassTest, NoHistoryGivesZeroAndZeroDivisorsStayFinite) {
  sql("DELETE FROM HSL");
  settleParticular("E1");
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 0);
  sql("INSERT INTO HSL VALUES ('E1', '2020-01-01', 3000)");
  // The hours of a period, HorasDia x DiasPeriodo, are a divisor of the salary base, so this would
  // divide by zero although the salary of 3,000 is back.
  sql("UPDATE TNM SET HorasDia = 0");
  settleParticular("E1");
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 0) << "hours per day 0: the base is 0, not infinite";
}

TEST_F(SettlementPassTest, EmployeeCodeCannotChangeTheStatement) {
  // The quote would end the string literal in the history query and let the rest run as a second
  // statement. The same code is stored in EMP, HSL and LQE, so the base of 2,400 also shows that
  // the escaped text still finds its own rows.
  const std::string code = "X';DROP TABLE HSL;--";
  row("EMP", {{"Empleado", code},
              {"Nombre", "Q"},
              {"F_Ingreso", "2020-01-01"},
              {"TipoNomina", "01"},
              {"ClaseNomina", "01"},
              {"TipoSalario", "BASICO"}});
  row("HSL", {{"Empleado", code}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 2400.0}});
  row("LQE", {{"Empleado", code}, {"F_Retiro", "2024-06-30"}});
  settleParticular(code);
  EXPECT_DOUBLE_EQ(header(code).SalarioBase, 2400);
  // A doubled quote is read by SQL as one quote inside the literal, which keeps the rest of the
  // code plain text.
  EXPECT_EQ(
      lib().GLO.FILTRADO,
      " SELECT * FROM HSL  WHERE  HSL.Empleado = 'X'';DROP TABLE HSL;--' ORDER BY HSL.F_AUMENTO ");
  settleParticular("E1");
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 3000) << "HSL is still there";
}

TEST_F(SettlementPassTest, EarlierLinesOfTheSameDate) {
  auto line = [&](const char* date, const char* cpt, const char* marca) {
    row("LQD", {{"Empleado", "E1"},
                {"Fecha", date},
                {"Concepto", cpt},
                {"Valor1", 5.0},
                {"Marca", marca}});
  };
  // Settling removes E1's unmarked lines of the termination date. A Marca of blanks counts as
  // unmarked, so A and C go, while B stays for its mark and D for its other date.
  line("2024-06-30", "A", "");
  line("2024-06-30", "B", "M");
  line("2024-06-30", "C", "  ");
  line("2024-05-31", "D", "");
  // Same date and no mark: only the employee code keeps this line from being removed.
  row("LQD", {{"Empleado", "E2"}, {"Fecha", "2024-06-30"}, {"Concepto", "E"}});
  settleParticular("E1");
  std::vector<std::string> left;
  for (const auto& l : lines("E1")) left.push_back(l.conceptCode);
  EXPECT_EQ(left, (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(lines("E2").size(), 1u);
}

TEST_F(SettlementPassTest, PaidSeveranceAndInterestStart) {
  struct Record {
    const char* fecha;
    const char* tipo;
    const char* clase;
    double valor;
  };
  // pagos is the expected sum in the header and fId the expected interest start, which is
  // 2023-12-31 unless a record moves it. With both records accepted, 100 and 200 give 300 and the
  // start goes to the later date, 2024-03-31. Class C is accepted for the date but not for the
  // sum.
  struct Case {
    const char* name;
    std::vector<Record> records;
    const char* tipoSalario;
    const char* avanza;
    const char* corteCes;
    double pagos;
    const char* fId;
  } cases[] = {
      {"class C moves the date but adds nothing",
       {{"2024-02-15", "3", "C", 500}},
       "BASICO",
       "S",
       "",
       0,
       "2024-02-15"},
      {"before the hire date: nothing",
       {{"2019-12-31", "3", "", 500}},
       "BASICO",
       "S",
       "",
       0,
       "2023-12-31"},
      {"other types do not count",
       {{"2024-02-15", "2", "", 500}},
       "BASICO",
       "S",
       "",
       0,
       "2023-12-31"},
      {"counted and moved",
       {{"2021-01-31", "3", "", 100}, {"2024-03-31", "3", "", 200}},
       "BASICO",
       "S",
       "",
       300,
       "2024-03-31"},
      {"date stays with N", {{"2024-03-31", "3", "", 200}}, "BASICO", "N", "", 200, "2023-12-31"},
      {"cut-off type skips before the cut-off",
       {{"2021-01-31", "3", "", 100}, {"2024-03-31", "3", "", 200}},
       "CORTE",
       "S",
       "",
       200,
       "2024-03-31"},
      {"and before the employee's own cut-off",
       {{"2024-01-31", "3", "", 100}, {"2024-03-31", "3", "", 200}},
       "CORTE",
       "S",
       "2024-02-01",
       200,
       "2024-03-31"},
  };
  forEachCase(cases, [&](const Case& c) {
    // Records of the case before would otherwise add to the sum.
    sql("DELETE FROM CES");
    for (const auto& r : c.records)
      row("CES", {{"Empleado", "E1"},
                  {"Fecha", r.fecha},
                  {"Tipo", r.tipo},
                  {"Clase", r.clase},
                  {"Valor", r.valor}});
    // This record has the counted type and a later date than E1's. Read for E1 by mistake, it
    // would add 7 and move the interest start to 30 April.
    row("CES", {{"Empleado", "E2"}, {"Fecha", "2024-04-30"}, {"Tipo", "3"}, {"Valor", 7.0}});
    sql(std::string("UPDATE EMP SET TipoSalario = '") + c.tipoSalario + "', F_CorteCes = '" +
        c.corteCes + "'");
    sql(std::string("UPDATE PCE SET AvanzaF_ID = '") + c.avanza + "'");
    settleParticular("E1");
    EXPECT_DOUBLE_EQ(header("E1").PagosCes, c.pagos);
    EXPECT_EQ(lib().GLO.F_ID, day(c.fId));
  });
}

TEST_F(SettlementPassTest, FailedStatementGoesToTheFatalPrompt) {
  // The salary history disappears under the open library.
  sql("DROP TABLE HSL");
  // The test runtime answers the fatal prompt in place of a user: true goes on with the run, false
  // ends it.
  rt.goOnAfterFatal = true;
  settleParticular("E1");
  ASSERT_EQ(rt.fatalErrors.size(), 1u);
  EXPECT_EQ(rt.fatalErrors[0], "1 no such table: HSL");
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 0) << "going on: no history rows";

  // Ending the program stops the run and rolls the employee back.
  sql("UPDATE LQE SET SalarioBase = 77");
  rt.goOnAfterFatal = false;
  EXPECT_THROW(settleParticular("E1"), Error);
  // A run without history rows would have stored 0, as above, so the 77 shows that nothing of the
  // stopped run was kept.
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 77);
}

}  // namespace
}  // namespace finiquito::testing
