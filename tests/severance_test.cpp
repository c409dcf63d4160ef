// Severance policy LD001: day counts, daily salary, group average, header
// values and the net severance line, through a real settlement run.
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class SeveranceTest : public DbTest {
 protected:
  // Employee E1: hired 2020-01-01, 3,000 a month (100 a day), terminating
  // 2024-06-30, interest from the cut-off date 2023-12-31.
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    queue(1, "C1", "LD001");
  }
  std::vector<WrittenLine> settle() {
    rt.lines.clear();
    rt.messages.clear();
    settleParticular("E1");
    return rt.lines;
  }
  void update(const std::string& table, const std::string& assignments) {
    sql("UPDATE " + table + " SET " + assignments);
  }
  void hireAndTerminate(const std::string& hire, const std::string& termination) {
    update("EMP", "F_Ingreso = '" + hire + "'");
    update("LQE", "F_Retiro = '" + termination + "'");
  }
  void config(const std::string& variable, const std::string& value) {
    sql("DELETE FROM VARCPT WHERE Variable = '" + variable + "'");
    if (!value.empty()) var("C1", variable, value);
  }
};

TEST_F(SeveranceTest, CommercialCountFromTheHireDate) {
  std::vector<WrittenLine> written = settle();
  LqeRecord h = header("E1");
  EXPECT_EQ(h.DiasCes, 1619);  // 4 x 360 + 5 x 30 + 29
  EXPECT_EQ(h.F_InicioCes, day("2020-01-01"));
  EXPECT_EQ(h.F_InicioInt, day("2023-12-31"));
  EXPECT_NEAR(h.ValorCes, 13491.6667, 1e-4);  // 1,619 x 100 / 12
  EXPECT_NEAR(h.CesNeto, 13491.6667, 1e-4);
  EXPECT_NEAR(h.PorInteres, 5.966667, 1e-6);  // 179 / 360 x 12 %
  EXPECT_NEAR(h.ValorInteres, 805.0028, 1e-4);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].conceptCode, "C1");
  EXPECT_EQ(written[0].date, day("2024-06-30"));
  EXPECT_EQ(written[0].base, 3000.0);
  EXPECT_EQ(written[0].amount, 13492.0);
  EXPECT_EQ(written[0].rate, 0.0);
  EXPECT_NEAR(written[0].quantity, 134.916667, 1e-6);  // 1,619 / 12
  EXPECT_EQ(written[0].note, "");
}

TEST_F(SeveranceTest, CommercialCounts) {
  const struct {
    const char* hire;
    const char* termination;
    int days;
  } cases[] = {
      {"2024-01-01", "2024-12-31", 360},
      {"2024-01-31", "2024-03-01", 30},
      {"2024-02-28", "2024-03-01", 3},
      {"2024-01-01", "2024-04-30", 119},
  };
  forEachCase(cases, [&](const auto& c) {
    hireAndTerminate(c.hire, c.termination);
    settle();
    EXPECT_EQ(header("E1").DiasCes, c.days);
  });
}

TEST_F(SeveranceTest, ExtraDayCountsToTheMovedTerminationDate) {
  // Hired 2020-01-01, terminating 2024-06-30, interest from 2023-12-31; with
  // the extra day every count ends on 2024-07-01, the line keeps the real date.
  const struct {
    const char* extraDay;
    const char* mode;
    int days;
    double valorCes;    // days x 100 / 12
    double quantity;    // days / 12
    double porInteres;  // interest days / year x 12 %
  } cases[] = {
      {"N", "", 1619, 13491.666667, 134.916667, 5.966667},   // interest 179 / 360
      {"S", "", 1620, 13500, 135, 6},                        // 180 / 360
      {"N", "J", 1642, 13683.333333, 136.833333, 6.016438},  // 183 / 365
      {"S", "J", 1643, 13691.666667, 136.916667, 6.049315},  // 184 / 365
  };
  forEachCase(cases, [&](const auto& c) {
    update("VLD", std::string("DiaAdicional = '") + c.extraDay + "'");
    config("Ldf:Pm1Ps1", c.mode);
    std::vector<WrittenLine> written = settle();
    LqeRecord h = header("E1");
    EXPECT_EQ(h.DiasCes, c.days);
    EXPECT_NEAR(h.ValorCes, c.valorCes, 1e-6);
    EXPECT_NEAR(h.PorInteres, c.porInteres, 1e-6);
    EXPECT_EQ(h.F_Retiro, day("2024-06-30"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].date, day("2024-06-30"));
    EXPECT_NEAR(written[0].quantity, c.quantity, 1e-6);
  });
}

TEST_F(SeveranceTest, CalendarCountOfAnotherSalaryTypeHasNoCapAndNoAddedDay) {
  config("Ldf:Pm1Ps1", "J");
  hireAndTerminate("2020-03-15", "2024-03-14");
  settle();
  EXPECT_EQ(header("E1").DiasCes, 1460);
}

TEST_F(SeveranceTest, YearDefaults) {
  // Cut-off salary type: severance counted from 2024-01-01, capped at the
  // averaging window; interest from 2023-12-31.
  update("EMP", "TipoSalario = 'CORTE'");
  const struct {
    const char* diasSalPro;
    const char* diaInt;
    const char* mode;
    int days;
    double porInteres;
  } cases[] = {
      // Interest: 179 days over 360 x 12 % = 5.966667; 183 over 365: 6.016438.
      {"", "300", "", 179, 5.966667},   // the configured 300 is lost
      {"", "300", "J", 182, 6.016438},  // 182 below the default window of 365
      {"180", "", "", 179, 5.966667},  {"180", "", "J", 180, 6.016438},  // 182 capped at 180
      {"180", "300", "", 179, 7.16},                                     // 179 / 300 x 12
      {"180", "300", "J", 180, 7.32},                                    // 183 / 300 x 12
  };
  forEachCase(cases, [&](const auto& c) {
    config("Ldf:Dias_Sal_Pro", c.diasSalPro);
    config("Ldf:DiaInt", c.diaInt);
    config("Ldf:Pm1Ps1", c.mode);
    settle();
    LqeRecord h = header("E1");
    EXPECT_EQ(h.DiasCes, c.days);
    EXPECT_EQ(h.F_InicioCes, day("2024-01-01"));
    EXPECT_NEAR(h.PorInteres, c.porInteres, 1e-6);
  });
}

TEST_F(SeveranceTest, CutOffTypeCapAndInterestFromTheCutOffDate) {
  update("EMP", "TipoSalario = 'CORTE'");
  update("LQE", "F_Retiro = '2024-12-31'");
  config("Ldf:Pm1Ps1", "J");
  std::vector<WrittenLine> written = settle();
  LqeRecord h = header("E1");
  EXPECT_EQ(h.F_InicioCes, day("2024-01-01"));
  EXPECT_EQ(h.DiasCes, 365);                   // 366 calendar days, capped at the year
  EXPECT_NEAR(h.ValorCes, 3041.666667, 1e-6);  // 365 x 100 / 12
  // Interest counts the cut-off day itself: 367 / 365 x 12 %.
  EXPECT_NEAR(h.PorInteres, 12.065753, 1e-6);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].amount, 3042.0);
  EXPECT_NEAR(written[0].quantity, 30.416667, 1e-6);  // 365 / 12
}

TEST_F(SeveranceTest, InterestStartsNoEarlierThanTheHireDate) {
  config("Ldf:Pm1Ps1", "J");
  update("EMP", "F_Ingreso = '2024-02-01'");
  settle();
  LqeRecord h = header("E1");
  EXPECT_EQ(h.DiasCes, 150);
  EXPECT_EQ(h.F_InicioInt, day("2023-12-31"));  // the interest start of the run
  EXPECT_NEAR(h.PorInteres, 4.964384, 1e-6);    // 151 / 365 x 12 %, counted from the hire date
}

TEST_F(SeveranceTest, DailySalary) {
  // 1,619 severance days; the salary base is 3,000 x hours a month over
  // (hours a day x 30); the severance is 1,619 days of the daily salary / 12.
  const struct {
    double horasMes, horasDia;
    int diasAno;
    double base, valorCes;
  } cases[] = {
      {240, 8, 360, 3000, 13491.666667},   // 360 = 240 x 1.5: by the hours, 3,000 / 240 x 8 = 100
      {240, 8, 365, 3000, 13306.849315},   // 3,000 x 12 / 365 = 98.630137
      {240, 10, 360, 2400, 13491.666667},  // 2,400 / 240 x 10 = 100
      {240, 10, 365, 2400, 10645.479452},  // 2,400 x 12 / 365 = 78.904110
      {200, 8, 360, 2500, 11243.055556},   // 300 is not 360: 2,500 x 12 / 360 = 83.333333
  };
  forEachCase(cases, [&](const auto& c) {
    update("TNM", "HorasMes = " + std::to_string(c.horasMes) +
                      ", HorasDia = " + std::to_string(c.horasDia));
    update("PCE", "DiasAno = " + std::to_string(c.diasAno));
    std::vector<WrittenLine> written = settle();
    EXPECT_NEAR(header("E1").ValorCes, c.valorCes, 1e-6);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_DOUBLE_EQ(written[0].base, c.base);
  });
}

TEST_F(SeveranceTest, ZeroDivisorsOfTheDailySalaryGiveNoSeverance) {
  row("CAD", {{"Grupo", "AC"}, {"Concepto", "BON"}, {"Signo", "+"}});
  row("PAGOS",
      {{"Empleado", "E1"}, {"Concepto", "BON"}, {"Fecha", "2024-03-01"}, {"Valor", 1200.0}});
  var("C1", "Ldf:Agrup_Cpt_AC", "AC");
  const struct {
    double horasMes;
    int diasAno;
  } cases[] = {{240, 0}, {0, 0}};
  forEachCase(cases, [&](const auto& c) {
    update("TNM", "HorasMes = " + std::to_string(c.horasMes));
    update("PCE", "DiasAno = " + std::to_string(c.diasAno));
    update("LQE", "ValorCes = 55");
    std::vector<WrittenLine> written = settle();
    LqeRecord h = header("E1");
    EXPECT_EQ(h.DiasCes, 1619);
    EXPECT_EQ(h.ValorCes, 0.0);
    EXPECT_EQ(h.ValorInteres, 0.0);
    EXPECT_TRUE(written.empty());
  });
}

TEST_F(SeveranceTest, GroupAverageAddedToTheSalary) {
  row("CAD", {{"Grupo", "AC"}, {"Concepto", "BON"}, {"Signo", "+"}});
  auto pay = [&](const char* date, double value) {
    row("PAGOS", {{"Empleado", "E1"}, {"Concepto", "BON"}, {"Fecha", date}, {"Valor", value}});
  };
  pay("2023-07-05", 5000.0);  // the day before the averaging start (2024-06-30 less 360 days)
  pay("2023-07-06", 300.0);
  pay("2024-06-30", 1500.0);
  var("C1", "Ldf:Agrup_Cpt_AC", "AC");
  const struct {
    const char* mesAgn;
    const char* hire;
    double base;
    int days;
    double valorCes;  // days x base / 30 / 12
  } cases[] = {
      {"", "2020-01-01", 4800.0, 1619, 21586.666667},  // 3,000 and the whole group value of 1,800
      {"12", "2020-01-01", 3150.0, 1619, 14166.25},    // 3,000 + 1,800 / 12
      // The average starts on the hire date: 3,000 + 1,500; from 7 July 2023
      // to 30 June 2024 are 11 months and 23 days, 353 commercial days.
      {"", "2023-07-07", 4500.0, 353, 4412.5},
  };
  forEachCase(cases, [&](const auto& c) {
    config("Ldf:MesAgn", c.mesAgn);
    update("EMP", std::string("F_Ingreso = '") + c.hire + "'");
    std::vector<WrittenLine> written = settle();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_DOUBLE_EQ(written[0].base, c.base);
    EXPECT_EQ(header("E1").DiasCes, c.days);
    EXPECT_NEAR(header("E1").ValorCes, c.valorCes, 1e-6);
  });
}

TEST_F(SeveranceTest, NoSecondStartDateGivesNoReferenceDays) {
  update("EMP", "F_Ingreso = '2020-01-01', F_Referencia = ''");
  settle();
  EXPECT_EQ(header("E1").DiasReferencia, 0.0) << "not the hire date's own day number";
  update("EMP", "F_Referencia = '2019-12-01'");
  settle();
  EXPECT_EQ(header("E1").DiasReferencia, 31.0);
}

TEST_F(SeveranceTest, HireDateFloorHoldsForLaterConceptsButNotTheReferenceDays) {
  update("EMP", "F_Ingreso = '1985-03-01', F_Referencia = '1985-01-01'");
  var("C1", "Ldf:Fecha", std::to_string(day("1990-01-01").value()));
  queue(2, "C2", "LD001");  // no floor of its own
  std::vector<WrittenLine> written = settle();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].amount, written[1].amount);
  LqeRecord h = header("E1");
  EXPECT_EQ(h.F_InicioCes, day("1990-01-01"));
  EXPECT_EQ(h.DiasCes, 34 * 360 + 179);
  EXPECT_EQ(h.DiasReferencia, 1826.0);  // the second concept measures from the floored date
  EXPECT_EQ(h.F_Ingreso, day("1985-03-01"));

  // The first concept alone measures from the real hire date.
  sql("DELETE FROM TAB_C WHERE Concepto = 'C2'");
  settle();
  EXPECT_EQ(header("E1").DiasReferencia, 59.0);
  EXPECT_EQ(header("E1").F_InicioCes, day("1990-01-01"));
  // The employee file is not written.
  File<EmpRecord> emp(lib().store());
  emp.Empleado = "E1";
  ASSERT_TRUE(emp.get(1));
  EXPECT_EQ(emp.F_Ingreso, day("1985-03-01"));
}

TEST_F(SeveranceTest, NegativeNetSeveranceIsStoredWithoutLine) {
  row("CES", {{"Empleado", "E1"},
              {"Fecha", "2023-06-30"},
              {"Valor", 20000.0},
              {"Tipo", "3"},
              {"Clase", ""}});
  queue(2, "C2", "LD002");
  std::vector<WrittenLine> written = settle();
  LqeRecord h = header("E1");
  EXPECT_EQ(h.PagosCes, 20000.0);
  EXPECT_NEAR(h.ValorCes, 13491.6667, 1e-4);
  EXPECT_NEAR(h.CesNeto, -6508.3333, 1e-4);
  EXPECT_NEAR(h.ValorInteres, -388.3306, 1e-4);
  EXPECT_NEAR(h.PorInteres, 5.966667, 1e-6);
  EXPECT_TRUE(written.empty()) << "neither the severance nor its interest is written";
}

TEST_F(SeveranceTest, NetSeveranceBelowOneWritesNoLine) {
  // 13,491.67 paid less 0.50 gives 0.17: no whole amount to pay.
  row("CES", {{"Empleado", "E1"},
              {"Fecha", "2023-06-30"},
              {"Valor", 13491.5},
              {"Tipo", "3"},
              {"Clase", ""}});
  EXPECT_TRUE(settle().empty());
  EXPECT_NEAR(header("E1").CesNeto, 0.1667, 1e-4);
}

}  // namespace
}  // namespace finiquito::testing
