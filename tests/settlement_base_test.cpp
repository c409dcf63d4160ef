// The settlement base of a concept group (BASELQD) and the policies that pay
// on it: LD007 (a rate from a range table for the members of a group) and
// LD015 (the standing deductions).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "finiquito/module_globals.hpp"
#include "finiquito/settlement.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// --- BASELQD ----------------------------------------------------------------

class BaselqdTest : public DbTest {
 protected:
  // Fills the buffers by hand, since these tests call BASELQD directly and no settlement pass
  // loads them. BASE_B starts at 99 so that an expected 0 proves the function wrote it.
  void SetUp() override {
    DbTest::SetUp();
    lib().EMP.clear();
    lib().EMP.Empleado = "E1";
    lib().LQE.clear();
    lib().LQE.F_Retiro = day("2024-06-30");
    lib().VLD.clear();
    lib().VLD.DiaAdicional = "N";
    lib().MOD.BASE_B = 99;
  }
  void cad(const char* group, const char* cpt, const char* sign) {
    row("CAD", {{"Grupo", group}, {"Concepto", cpt}, {"Signo", sign}});
  }
  void line(const char* employee, const char* date, const char* cpt, double amount) {
    row("LQD", {{"Empleado", employee}, {"Fecha", date}, {"Concepto", cpt}, {"Valor1", amount}});
  }
};

// The matching lines give 100 + 50 - 30 = 120. Each line of 1000 fails on one point alone, so a
// lost filter would show as a sum too large by 1000, or by the whole line with its sign.
TEST_F(BaselqdTest, SumsTheMembersLinesWithTheirSigns) {
  cad("G1", "", "");  // the group's own row
  cad("G1", "A", "+");
  cad("G1", "B", "-");
  cad("G2", "C", "+");
  line("E1", "2024-06-30", "A", 100);
  line("E1", "2024-06-30", "A", 50);
  line("E1", "2024-06-30", "B", 30);
  line("E1", "2024-06-30", "C", 1000);  // another group
  line("E1", "2024-06-29", "A", 1000);  // another date
  line("E2", "2024-06-30", "A", 1000);  // another employee
  BASELQD("C7", "G1");
  EXPECT_DOUBLE_EQ(lib().MOD.BASE_B, 120);
  EXPECT_TRUE(rt.messages.empty());
}

// The lines carry the real termination date, one day before the one in the buffer. Taking the
// buffer's date as it stands would give 1000 in place of 100.
TEST_F(BaselqdTest, WithTheExtraDayTheLinesOfTheDayBeforeCount) {
  cad("G1", "A", "+");
  lib().VLD.DiaAdicional = "S";
  lib().LQE.F_Retiro = day("2024-07-01");  // as the settlement pass leaves it
  line("E1", "2024-06-30", "A", 100);
  line("E1", "2024-07-01", "A", 1000);
  BASELQD("C7", "G1");
  EXPECT_DOUBLE_EQ(lib().MOD.BASE_B, 100);
}

// A member with nothing settled is an ordinary case: the base goes from 99 to 0 and no message
// appears, unlike a group that has no members.
TEST_F(BaselqdTest, MemberWithoutLinesAddsNothingAndIsNoError) {
  cad("G1", "A", "+");
  BASELQD("C7", "G1");
  EXPECT_DOUBLE_EQ(lib().MOD.BASE_B, 0);
  EXPECT_TRUE(rt.messages.empty());
}

// The group's own row has a blank concept and does not count as a member, so the line of 500 with
// a blank concept must not reach the base either.
TEST_F(BaselqdTest, GroupWithoutMemberConceptsIsReported) {
  cad("G2", "", "");
  line("E1", "2024-06-30", "", 500);
  BASELQD("C7", "G2");
  EXPECT_DOUBLE_EQ(lib().MOD.BASE_B, 0);
  ASSERT_EQ(rt.messages.size(), 1u);
  EXPECT_EQ(rt.messages[0].text, "Agrupacion G2 del C7 Sin Conceptos - Revise");
  EXPECT_EQ(rt.messages[0].caption, "");
  EXPECT_EQ(rt.messages[0].icon, Icon::None);
}

TEST_F(BaselqdTest, UnknownGroupIsReportedWithTheCodesAsPassed) {
  cad("G1", "A", "+");
  // The blanks after both codes must survive in the message, which is why the expected text has
  // three spaces after G9 and after C7: two from the code and one from the sentence.
  BASELQD("C7  ", "G9  ");
  EXPECT_DOUBLE_EQ(lib().MOD.BASE_B, 0);
  EXPECT_EQ(messageTexts(),
            std::vector<std::string>{"Agrupacion G9   del C7   Sin Conceptos - Revise"});
}

// --- LD007 ------------------------------------------------------------------

// Concept "C7" on table "R1" for the members of group GRP with value "SI";
// its base is group "B1", whose member C1 has a kept line of 1,000 on the
// termination date. R1: up to 600 pays 9 percent, 601 to 5,000 pays 2.
class LD007Test : public DbTest {
 protected:
  // Everything but the kept line, the membership and the queue entry is set here, so a test can
  // leave one of those out or vary it. The last variable ties concept C7 to its base group B1.
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    row("CAD", {{"Grupo", "B1"}, {"Concepto", ""}, {"Signo", ""}});
    row("CAD", {{"Grupo", "B1"}, {"Concepto", "C1"}, {"Signo", "+"}});
    row("TIM", {{"Tabla", "R1"}, {"Desde", 0.0}, {"Hasta", 600.0}, {"Valor", 9.0}});
    row("TIM", {{"Tabla", "R1"}, {"Desde", 601.0}, {"Hasta", 5000.0}, {"Valor", 2.0}});
    var("C7", "Ldf:Agrup_Cpt_BA", "B1");
  }
  // Writes the line of C1 that forms the base of C7. It has to be in the table before the
  // settlement runs, and its date must be the termination date to be counted.
  void settledBase(double amount) {
    row("LQD", {{"Empleado", "E1"},
                {"Fecha", "2024-06-30"},
                {"Concepto", "C1"},
                {"Valor1", amount},
                {"Marca", "M"}});
  }
  // The value "SI" has to equal the last argument given to queue(); another value under the same
  // code does not make E1 a member.
  void member() { row("OGR", {{"Empleado", "E1"}, {"Codigo", "GRP"}, {"Valor", "SI"}}); }
  void vars(const Vars& v) {
    for (const auto& [name, value] : v) var("C7", name, value);
  }
  // The one line of C7 (the kept line of C1 is not one of them).
  void expectLine(double base, double amount) {
    expectOneLine("C7", {.base = base, .amount = amount});
  }
};

// One settlement of C7 on a base of 1000. An empty systemVariable5 means that no VRBSYS row is
// written, which is a different case from a row holding 0; both must leave the base uncapped.
struct RateCase {
  const char* name;
  Vars vars;
  std::optional<int> systemVariable5;  // value of system variable 5
  double base;                         // on the line
  double amount;                       // 0: no line
};

// The amount is the table's rate / divisor x base / 100, rounded to a whole number, and a result
// of 0 writes no line. The rate is looked up with the full base before the cap applies: with a cap
// of 500 the rate stays 2 and pays 10, where a lookup with 500 would find 9 and pay 45.
TEST_F(LD007Test, PaysTheTableRateOnTheBase) {
  const std::vector<RateCase> cases = {
      // 2 / 1 x 1000 / 100
      {"no cap", {{"Ldf:Vlr_2", "1"}}, std::nullopt, 1000, 20},
      // the row is chosen with 1,000 (2 percent, not 9) and paid on 500
      {"cap below the base", {{"Ldf:Vlr_2", "1"}, {"Ldf:N_Var_Sys", "5"}}, 500, 500, 10},
      {"cap equal to the base", {{"Ldf:Vlr_2", "1"}, {"Ldf:N_Var_Sys", "5"}}, 1000, 1000, 20},
      {"cap above the base", {{"Ldf:Vlr_2", "1"}, {"Ldf:N_Var_Sys", "5"}}, 1500, 1000, 20},
      {"cap of zero", {{"Ldf:Vlr_2", "1"}, {"Ldf:N_Var_Sys", "5"}}, 0, 1000, 20},
      {"cap variable without value",
       {{"Ldf:Vlr_2", "1"}, {"Ldf:N_Var_Sys", "5"}},
       std::nullopt,
       1000,
       20},
      {"no cap variable number", {{"Ldf:Vlr_2", "1"}}, 500, 1000, 20},
      // the low 8 bits of 261 name variable 5
      {"cap variable number kept to a byte",
       {{"Ldf:Vlr_2", "1"}, {"Ldf:N_Var_Sys", "261"}},
       500,
       500,
       10},
      {"rate divisor", {{"Ldf:Vlr_2", "4"}}, std::nullopt, 1000, 5},
      // 2 / 8 x 1000 / 100 = 2.5, held as 3
      {"amount rounded half away from zero", {{"Ldf:Vlr_2", "8"}}, std::nullopt, 1000, 3},
      // the divisor 1.5 is held as 2: 2 / 2 x 1000 / 100
      {"rate divisor held as a whole number", {{"Ldf:Vlr_2", "1.5"}}, std::nullopt, 1000, 10},
      // 0.4 is held as 0, which becomes 100: 0.2, no line
      {"rate divisor below a half becomes 100", {{"Ldf:Vlr_2", "0.4"}}, std::nullopt, 1000, 0},
      // 0 becomes 100: 2 / 100 x 1000 / 100 = 0.2, no line
      {"zero divisor becomes 100", {}, std::nullopt, 1000, 0},
  };
  forEachCase(cases, [&](const RateCase& c) {
    // Has to come first, because each case adds its own rows; a system variable 5 left from the
    // case before would cap the next one.
    restart();
    member();
    settledBase(1000);
    queue(1, "C7", "LD007", "R1", "GRP", "SI");
    vars(c.vars);
    if (c.systemVariable5) row("VRBSYS", {{"Numero", 5}, {"Valor", *c.systemVariable5}});
    settleParticular("E1");
    if (c.amount == 0)
      expectNoLine("C7");
    else
      expectLine(c.base, c.amount);
  });
}

// With no Ldf:Vlr_2 the divisor becomes 100. A base of 5000 is also the upper end of the second
// range, so the test shows that this end is included, and that an amount of 1 is enough for a
// line.
TEST_F(LD007Test, DivisorOf100OnALargerBase) {
  member();
  settledBase(5000);
  queue(1, "C7", "LD007", "R1", "GRP", "SI");
  settleParticular("E1");
  expectLine(5000, 1);  // 2 / 100 x 5000 / 100
}

// Each OGR row matches on one half, the code or the employee. Everything else would pay 20, so a
// missing line can come from the membership test alone.
TEST_F(LD007Test, NotAMemberOfTheGroup) {
  settledBase(1000);
  var("C7", "Ldf:Vlr_2", "1");
  queue(1, "C7", "LD007", "R1", "GRP", "SI");
  row("OGR", {{"Empleado", "E2"}, {"Codigo", "GRP"}, {"Valor", "SI"}});
  row("OGR", {{"Empleado", "E1"}, {"Codigo", "OTRO"}, {"Valor", "SI"}});
  settleParticular("E1");
  expectNoLine("C7");
}

TEST_F(LD007Test, MembershipWithAnotherValue) {
  settledBase(1000);
  var("C7", "Ldf:Vlr_2", "1");
  queue(1, "C7", "LD007", "R1", "GRP", "SI");
  row("OGR", {{"Empleado", "E1"}, {"Codigo", "GRP"}, {"Valor", "NO"}});
  settleParticular("E1");
  expectNoLine("C7");
}

class LD007AffiliationTest : public LD007Test {
 protected:
  // E1 is tied to the ESE rows through the affiliation id AF1, and EP is the entity looked for.
  // The service is left unset, so a test that wants a match has to add Ldf:EssSrv itself.
  void SetUp() override {
    LD007Test::SetUp();
    settledBase(1000);
    sql("UPDATE EMP SET IdAfiliacion = 'AF1'");
    var("C7", "Ldf:Vlr_2", "1");
    var("C7", "Ldf:EssEpr", "EP");
    queue(1, "C7", "LD007", "R1");  // no group test: the affiliation decides
  }
  void ese(const char* id, const char* service, const char* entity) {
    row("ESE", {{"IdAfiliacion", id}, {"TipoServicio", service}, {"Entidad", entity}});
  }
};

// The row that matches stands between two that do not, so a lookup that stopped at the first row,
// or kept just the last, would write no line.
TEST_F(LD007AffiliationTest, AnyRowOfTheServiceWithTheEntityQualifies) {
  var("C7", "Ldf:EssSrv", "SS");
  ese("AF1", "SS", "AA");
  ese("AF1", "SS", "EP");
  ese("AF1", "SS", "ZZ");
  settleParticular("E1");
  expectLine(1000, 20);
}

// Each row misses in one field: the entity, then the service, then the affiliation id. All three
// must agree within a single row.
TEST_F(LD007AffiliationTest, EntityUnderAnotherServiceOrEmployeeDoesNotQualify) {
  var("C7", "Ldf:EssSrv", "SS");
  ese("AF1", "SS", "AA");
  ese("AF1", "XX", "EP");
  ese("AF2", "SS", "EP");
  settleParticular("E1");
  expectNoLine("C7");
}

// Ldf:EssSrv is not set here, and the blank is not used as a search value: even the row with a
// blank service and the right entity does not qualify.
TEST_F(LD007AffiliationTest, BlankServiceMeansNoLine) {
  ese("AF1", "", "EP");
  ese("AF1", "SS", "EP");
  settleParticular("E1");
  expectNoLine("C7");
}

class LD007WindowTest : public LD007Test {
 protected:
  void SetUp() override {
    LD007Test::SetUp();
    member();
    settledBase(1000);
    queue(1, "C7", "LD007", "R1", "GRP", "SI");
    vars({{"Ldf:Vlr_2", "1"}, {"Ldf:Pm1Ps1", "C"}, {"Ldf:Vlr_1", "2"}});
    // Last payment 2024-06-15; 2 periods of 30 days: the window is
    // 2024-04-16 to 2024-06-15, both included.
    pago("2024-04-15", 7000);
    // These two payments fall on the first and last day of the window and add 500. Their
    // neighbours one day outside are large, so a bound that is off by one changes the result
    // plainly.
    pago("2024-04-16", 300);
    pago("2024-06-15", 200);
    pago("2024-06-16", 9000);
  }
  void pago(const char* date, double amount) {
    row("PAGOS", {{"Empleado", "E1"},
                  {"Concepto", "C1"},
                  {"Fecha", date},
                  {"Valor", amount},
                  {"Horas", 0.0}});
  }
};

// The base is 1000 + 300 + 200 = 1500, still in the range that pays 2, and 2 / 1 x 1500 / 100 =
// 30.
TEST_F(LD007WindowTest, TheWindowSalaryIsAddedToTheBase) {
  settleParticular("E1");
  expectLine(1500, 30);
}

// Condition number 3 reads "S", so the payments of the window are left out and the result falls
// back to the kept line: 1000 and 20.
TEST_F(LD007WindowTest, NotWhenThePeriodConditionHolds) {
  var("C7", "Ldf:N_Con_Per", "3");
  row("CNDPRD", {{"Numero", 3}, {"Valor", "S"}});
  settleParticular("E1");
  expectLine(1000, 20);
}

// Naming a condition is not enough to drop the window salary; with a blank value the 500 is added
// as if no condition were named.
TEST_F(LD007WindowTest, APeriodConditionThatDoesNotHold) {
  var("C7", "Ldf:N_Con_Per", "3");
  row("CNDPRD", {{"Numero", 3}, {"Valor", ""}});
  settleParticular("E1");
  expectLine(1500, 30);
}

// A group member with a rate divisor of 1, settled on table `table`.
class LD007NoLineTest : public LD007Test {
 protected:
  // Runs the settlement itself, so the base lines must be written before the call. With a base of
  // 1000 and table R1 the same setup would pay 20, which leaves the detail varied by the test as
  // the reason for no line.
  void settleMember(const char* table) {
    member();
    var("C7", "Ldf:Vlr_2", "1");
    queue(1, "C7", "LD007", table, "GRP", "SI");
    settleParticular("E1");
  }
};

// The second member is subtracted, so the base is 1000 - 1200 = -200.
TEST_F(LD007NoLineTest, BaseNotPositive) {
  row("CAD", {{"Grupo", "B1"}, {"Concepto", "C2"}, {"Signo", "-"}});
  settledBase(1000);
  row("LQD", {{"Empleado", "E1"},
              {"Fecha", "2024-06-30"},
              {"Concepto", "C2"},
              {"Valor1", 1200.0},
              {"Marca", "M"}});
  settleMember("R1");
  expectNoLine("C7");
}

// The code must not be shortened to fit: cut to "R1" it would find the table and pay 20.
TEST_F(LD007NoLineTest, TableCodeLongerThanTheFieldFindsNoRow) {
  settledBase(1000);
  settleMember("R1X");
  expectNoLine("C7");
}

// 6000 lies past the last range, which ends at 5000, and the lookup does not fall back on that
// range; its rate would have paid 120.
TEST_F(LD007NoLineTest, BaseAboveEveryRange) {
  settledBase(6000);
  settleMember("R1");
  expectNoLine("C7");
}

// --- LD015 ------------------------------------------------------------------

// Concept "DED" of policy LD015 for E1, whose header salary is 2,000; rows of
// type "D" are paid on group "G1", whose member C1 has a kept line of 1,000.
class LD015Test : public DbTest {
 protected:
  // The header salary of 2000 and the group base of 1000 differ on purpose of the checks: 10
  // percent gives 200 on one and 100 on the other, so a mix-up of the two bases shows in the
  // amount.
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    sql("UPDATE HSL SET Salario = 2000");
    queue(1, "DED", "LD015");
    var("DED", "Ldf:Agrup_Cpt_BA", "G1");
    row("CAD", {{"Grupo", "G1"}, {"Concepto", "C1"}, {"Signo", "+"}});
    row("LQD", {{"Empleado", "E1"},
                {"Fecha", "2024-06-30"},
                {"Concepto", "C1"},
                {"Valor1", 1000.0},
                {"Marca", "M"}});
  }
  // The defaults describe an active fixed-value row of E1 that started before the termination. A
  // test changes the fields it is about, and must set valor, since 0 pays nothing. A total of 0
  // means no limit.
  struct Ebe {
    const char* numero = "N1";
    const char* concepto = "DED";
    const char* fecha = "2024-01-01";
    double valor = 0;
    const char* tipo = "V";
    double total = 0;
    double pagado = 0;
    const char* estado = "A";
    const char* empleado = "E1";
  };
  void ebe(const Ebe& e) {
    row("EBE", {{"Empleado", e.empleado},
                {"Numero", e.numero},
                {"Concepto", e.concepto},
                {"Fecha", e.fecha},
                {"Valor", e.valor},
                {"Tipo", e.tipo},
                {"Total", e.total},
                {"Pagado", e.pagado},
                {"Estado", e.estado}});
  }
  // Leaves out the kept line of C1, which belongs to the same employee, and keeps the order in
  // which lines() returns the rest.
  std::vector<Line> dedLines() {
    std::vector<Line> r;
    for (const Line& l : lines("E1"))
      if (l.conceptCode == "DED") r.push_back(l);
    return r;
  }
};

struct DeductionCase {
  const char* name;
  const char* tipo;
  double valor, total, pagado;
  const char* fecha;
  const char* estado;
  const char* concepto;
  double amount;  // 0: no line
};

// Types V and P pay no more than total - pagado when there is a total: a value of 500 with 1200 -
// 900 pending pays 300. Type D ignores the total, so 10 percent of 1000 pays 100 although the
// total is 50. The result is held as a whole number, and 0 writes no line.
TEST_F(LD015Test, SettlesTheDeduction) {
  const std::vector<DeductionCase> cases = {
      {"fixed value limited to what is pending", "V", 500, 1200, 900, "2024-01-01", "A", "DED",
       300},
      {"fixed value without total", "V", 500, 0, 0, "2024-01-01", "A", "DED", 500},
      {"fixed value pending above the value", "V", 500, 1200, 100, "2024-01-01", "A", "DED", 500},
      {"fully paid", "V", 500, 1200, 1200, "2024-01-01", "A", "DED", 0},
      {"fixed value rounded half away from zero", "V", 2.5, 0, 0, "2024-01-01", "A", "DED", 3},
      {"pending rounded half away from zero", "V", 500, 100.5, 0, "2024-01-01", "A", "DED", 101},
      // 0.4 pending is held as 0: no line
      {"pending below ahalf", "V", 500, 1200.4, 1200, "2024-01-01", "A", "DED", 0},
      {"overpaid", "V", 500, 1200, 1300, "2024-01-01", "A", "DED", 0},
      // 10 percent of the header salary of 2,000
      {"percentage of the header salary", "P", 10, 0, 0, "2024-01-01", "A", "DED", 200},
      {"percentage of the header salary limited", "P", 10, 150, 0, "2024-01-01", "A", "DED", 150},
      // 10 percent of the group base of 1,000; the total is not applied
      {"percentage of the settlement base", "D", 10, 50, 0, "2024-01-01", "A", "DED", 100},
      {"starting on the termination date", "V", 500, 0, 0, "2024-06-30", "A", "DED", 500},
      {"starting the day after", "V", 500, 0, 0, "2024-07-01", "A", "DED", 0},
      {"inactive", "V", 500, 0, 0, "2024-01-01", "I", "DED", 0},
      {"another concept", "V", 500, 0, 0, "2024-01-01", "A", "OTR", 0},
  };
  forEachCase(cases, [&](const DeductionCase& c) {
    restart();
    Ebe e;
    e.tipo = c.tipo;
    e.valor = c.valor;
    e.total = c.total;
    e.pagado = c.pagado;
    e.fecha = c.fecha;
    e.estado = c.estado;
    e.concepto = c.concepto;
    ebe(e);
    settleParticular("E1");
    // The line shows the header salary of 2000 as its base for all types, even for type D, whose
    // amount is worked out on the group base. The note carries the number of the deduction.
    if (c.amount == 0)
      expectNoLine("DED");
    else
      expectOneLine("DED", {.base = 2000, .amount = c.amount, .note = "N1"});
  });
}

// N1 pays its fixed 500 and N2 pays 20 percent of the group base, 200. N3 belongs to another
// employee and N4 is not active, so neither gets a line.
TEST_F(LD015Test, EachActiveRowItsOwnLine) {
  Ebe a;
  a.numero = "N1";
  a.valor = 500;
  ebe(a);
  Ebe b;
  b.numero = "N2";
  b.tipo = "D";
  b.valor = 20;
  ebe(b);
  Ebe other;  // another employee's row
  other.numero = "N3";
  other.valor = 700;
  other.empleado = "E2";
  ebe(other);
  Ebe inactive;
  inactive.numero = "N4";
  inactive.valor = 900;
  inactive.estado = "X";
  ebe(inactive);
  settleParticular("E1");
  auto l = dedLines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].note, "N1");
  EXPECT_DOUBLE_EQ(l[0].amount, 500);
  EXPECT_EQ(l[1].note, "N2");
  EXPECT_DOUBLE_EQ(l[1].amount, 200);
  // The buffer keeps the number of the last deduction paid, filled with blanks; the inactive N4,
  // added later, must not replace it.
  EXPECT_EQ(lib().GLO.TBW.str(), "N2          ");
  EXPECT_TRUE(rt.messages.empty());
}

}  // namespace
}  // namespace finiquito::testing
