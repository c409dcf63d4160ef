// The settlement services answered from the service tables.
#include "services/services.hpp"

#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class ServicesTest : public DbTest {
 protected:
  // Hands back the library's own services object, so what it has read into memory carries over
  // between the calls of one test; the check before and after beginRun() depends on that.
  SettlementServices& svc() { return lib().services(); }
};

// Trailing blanks are ignored on both sides, while letter case and inner blanks count: the row
// stored as "CES " answers for "CES", but "01 A" and "ces" find nothing and give an empty text.
TEST_F(ServicesTest, ConceptVariablesMatchTheFourTextsExactly) {
  var("CES", "NM", "01A", "Ldf:Pm1Ps1", "J");
  var("CES ", "No", "No", "Ldf:DiaInt", "300");
  var("CES", "No", "No", "ldf:diaint", "999");
  // A later duplicate does not win (in a database without the unique key).
  sql("DROP INDEX VARCPT_key");
  var("CES", "No", "No", "Ldf:DiaInt", "777");
  EXPECT_EQ(svc().O_VARCPT("CES", "NM", "01A", "Ldf:Pm1Ps1", 0), "J");
  EXPECT_EQ(svc().O_VARCPT("CES", "NM", "01A  ", "Ldf:Pm1Ps1", 1), "J")
      << "the flag does not change the answer";
  EXPECT_EQ(svc().O_VARCPT("CES", "NM", "01 A", "Ldf:Pm1Ps1", 0), "");
  EXPECT_EQ(svc().O_VARCPT("CES", "No", "No", "Ldf:DiaInt", 0), "300");
  EXPECT_EQ(svc().O_VARCPT("ces", "No", "No", "Ldf:DiaInt", 0), "");
  // The index is read again at the start of a run.
  sql("UPDATE VARCPT SET Valor = '360' WHERE Valor = '300'");
  // The table already holds 360 here, yet 300 is expected: the answer comes from what was read
  // earlier, and a change in VARCPT is seen after beginRun().
  EXPECT_EQ(svc().O_VARCPT("CES", "No", "No", "Ldf:DiaInt", 0), "300");
  svc().beginRun();
  EXPECT_EQ(svc().O_VARCPT("CES", "No", "No", "Ldf:DiaInt", 0), "360");
}

// Payments in the window are added with the sign of their concept, amounts for kind 0 and hours
// for kind 1. G1 gives 1000 + 1000 - 100 = 1900 and 240 + 240 - 8 = 472.
TEST_F(ServicesTest, PaidAmountsOfAGroup) {
  row("CAD", {{"Grupo", "G1"}, {"Concepto", ""}, {"Signo", "+"}});  // the group's own row
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "SB"}, {"Signo", "+"}});
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "DS"}, {"Signo", "-"}});
  row("CAD", {{"Grupo", "G2"}, {"Concepto", "HX"}, {"Signo", "+"}});
  auto pay = [&](const char* emp, const char* cpt, const char* date, double v, double h) {
    row("PAGOS",
        {{"Empleado", emp}, {"Concepto", cpt}, {"Fecha", date}, {"Valor", v}, {"Horas", h}});
  };
  pay("E1", "SB", "2024-01-31", 1000, 240);
  pay("E1", "SB", "2024-02-29", 1000, 240);
  pay("E1", "DS", "2024-02-29", 100, 8);
  pay("E1", "HX", "2024-02-29", 50, 4);
  pay("E1", "SB", "2024-03-01", 1000, 240);
  pay("E2", "SB", "2024-02-29", 7000, 1);
  // A blank concept must not match the group's own row, which is blank too; if it did, the first
  // sum would be 1905.
  pay("E1", "", "2024-02-15", 5, 5);
  int32_t jan31 = day("2024-01-31").value(), feb29 = day("2024-02-29").value();
  EXPECT_DOUBLE_EQ(svc().O_SALPRO("G1", "E1", "01", "01", jan31, feb29, 0),
                   1900);  // both ends included
  EXPECT_DOUBLE_EQ(svc().O_SALPRO("G1", "E1", "01", "01", jan31, feb29, 1), 472);
  // From 1 to 28 February this employee has just the blank-concept payment of the 15th, so the 0
  // also shows that it is left out.
  EXPECT_DOUBLE_EQ(svc().O_SALPRO("G1", "E1", "01", "01", jan31 + 1, feb29 - 1, 0), 0);
  EXPECT_DOUBLE_EQ(svc().O_SALPRO("G2", "E1", "01", "01", jan31, feb29, 0), 50);
  EXPECT_DOUBLE_EQ(svc().O_SALPRO("", "E1", "01", "01", jan31, feb29, 0), 0);
  EXPECT_DOUBLE_EQ(svc().O_SALPRO("G9", "E1", "01", "01", jan31, feb29, 0), 0);
}

// Months count as 30 days and a 31st counts as the 30th. 2024-03-31 less 30 is 30 February, cut to
// the 29th; 2024-01-01 less 1 is 30 December, not the 31st.
TEST_F(ServicesTest, CommercialDate) {
  struct Case {
    const char* from;
    int32_t count;
    const char* expected;
  } cases[] = {
      {"2024-06-30", 360, "2023-06-30"}, {"2024-06-30", 180, "2023-12-30"},
      {"2024-03-31", 30, "2024-02-29"},  {"2024-12-31", 360, "2023-12-30"},
      {"2024-01-01", 1, "2023-12-30"},
  };
  forEachCase(cases, [&](const auto& c) {
    EXPECT_EQ(DayNumber(svc().O_FCHCOMERCIAL(day(c.from).value(), c.count, "-")).iso(), c.expected)
        << c.from << " - " << c.count;
  });
}

TEST_F(ServicesTest, FactorsValuesVariablesConditions) {
  row("FACTOR", {{"Codigo", "F2"}, {"Valor", 1.5}});
  row("FACTOR", {{"Codigo", "F0"}, {"Valor", 0.0}});
  // A blank or unknown code gives the neutral factor 1, but a stored 0 is returned as 0 and not
  // taken for a missing row.
  EXPECT_DOUBLE_EQ(svc().O_FACTOR(""), 1.0);
  EXPECT_DOUBLE_EQ(svc().O_FACTOR("NONE"), 1.0);
  EXPECT_DOUBLE_EQ(svc().O_FACTOR("F2"), 1.5);
  EXPECT_DOUBLE_EQ(svc().O_FACTOR("F0"), 0.0);

  // Without a row the last argument comes back as the default; once the row exists its value wins,
  // with no beginRun() in between.
  EXPECT_EQ(svc().LEERVSV("Lqe:LiqRet", 0, "Ldf:LiqRet", "Alfanumerica", "N"), "N");
  row("VSV", {{"Nombre", "Lqe:LiqRet"}, {"Valor", "Si"}});
  EXPECT_EQ(svc().LEERVSV("Lqe:LiqRet", 0, "Ldf:LiqRet", "Alfanumerica", "N"), "Si");

  row("VRBSYS", {{"Numero", 44}, {"Valor", 2600000}});
  EXPECT_EQ(svc().LEERVRBSYS(44), 2600000);
  EXPECT_EQ(svc().LEERVRBSYS(45), 0);

  row("CNDPRD", {{"Numero", 3}, {"Valor", "S"}});
  EXPECT_EQ(svc().LEERCNDPRD(3), "S");
  EXPECT_EQ(svc().LEERCNDPRD(4), "");
}

TEST_F(ServicesTest, SqlLiteral) {
  EXPECT_EQ(svc().FNSQLFMT("E1"), "'E1'");
  EXPECT_EQ(svc().FNSQLFMT("O'Brien"), "'O''Brien'");
  EXPECT_EQ(svc().FNSQLFMT("x'; DROP TABLE HSL; --"), "'x''; DROP TABLE HSL; --'");
  EXPECT_EQ(svc().FNSQLFMT(""), "''");
}

TEST_F(ServicesTest, WritingALineUsesTheRealTerminationDate) {
  basicPayroll();
  lib().loadParameters();
  auto& LQE = lib().LQE;
  LQE.clear();
  LQE.Empleado = "E1";
  ASSERT_TRUE(LQE.get(1));
  svc().GRABARLQD("CES ", 100.5, 2000, 1.25, 15, std::nullopt);
  // With the extra day the buffer holds the day after the termination.
  sql("UPDATE VLD SET DiaAdicional = 'S'");
  lib().loadParameters();
  // Moves the buffer to 2024-07-01 while the lines written next must still be dated 2024-06-30.
  // The parameters are loaded again first, because the flag was changed in the table.
  LQE.F_Retiro = LQE.F_Retiro + 1;
  // A note of blanks is stored as an empty one, the same result as passing no note; the next call
  // shows trailing blanks being cut.
  svc().GRABARLQD("INT", 0, 10, 0, 0, std::string_view("  "));
  svc().GRABARLQD("PRE", 0, 10, 0, 0, std::string_view("MSP-7       "));
  auto l = lines("E1");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].conceptCode, "CES");
  EXPECT_EQ(l[0].date, day("2024-06-30"));
  EXPECT_DOUBLE_EQ(l[0].base, 100.5);
  EXPECT_DOUBLE_EQ(l[0].amount, 2000);
  EXPECT_DOUBLE_EQ(l[0].rate, 1.25);
  EXPECT_DOUBLE_EQ(l[0].quantity, 15);
  EXPECT_EQ(l[0].note, "");
  EXPECT_EQ(l[0].marca, "");
  EXPECT_EQ(l[1].date, day("2024-06-30"));
  EXPECT_EQ(l[1].note, "");
  EXPECT_EQ(l[2].note, "MSP-7");
  auto written = svc().takeLines();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2].note, "MSP-7");
}

}  // namespace
}  // namespace finiquito::testing
