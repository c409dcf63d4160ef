// Concept variables resolved once and kept for the run: an answer kept for
// one employee is never given to another whose payroll fields differ.
#include "services/services.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

// Checks that configuration lookups made through VARCPTDEF, which may be kept during a run, stay
// tied to the payroll fields they depend on. Two tests fill the EMP and LQE buffers directly and
// call the lookup themselves, with beginRun marking where kept answers must be dropped. The last
// goes through a whole global settlement, where a mixed-up answer would show as a wrong amount on
// a settlement line. Buffers belong to the shared library object, so they must be set before each
// group of lookups.
class ResolutionMemoTest : public DbTest {
 protected:
  // Both records are cleared first, so a field not set here cannot carry over from the previous
  // case. Nothing is written to the database; the lookup sees these values only through the
  // buffers.
  void employeeBuffers(const char* tipo, const char* clase, const char* rs, const char* ctb,
                       const char* mot, const char* salario, const char* ho) {
    auto& EMP = lib().EMP;
    EMP.clear();
    EMP.Empleado = "E1";
    EMP.TipoNomina = tipo;
    EMP.ClaseNomina = clase;
    EMP.CodRS = rs;
    EMP.CodCtb = ctb;
    EMP.TipoSalario = salario;
    EMP.CodHO = ho;
    lib().LQE.clear();
    lib().LQE.MotRetiro = mot;
  }
};

TEST_F(ResolutionMemoTest, EachBufferFieldOfTheCascadeChangesTheAnswerWithinOneRun) {
  var("CES", "NM", "01A", "Ldf:DiaInt", "payroll 01A");
  var("CES", "NM", "02A", "Ldf:DiaInt", "payroll 02A");
  var("CES", "RS", "RS2", "Ldf:DiaInt", "rs RS2");
  var("CES", "CT", "FIJ", "Ldf:DiaInt", "ct FIJ");
  var("CES", "MT", "RNV", "Ldf:DiaInt", "mt RNV");
  var("CES", "RL", "INT", "Ldf:DiaInt", "rl INT");
  var("CES", "HO", "H2", "Ldf:DiaInt", "ho H2");
  var("CES", "No", "No", "Ldf:DiaInt", "general");
  var("CES", "Ag", "Ag", "Ldf:Otro", "caller Ag");
  lib().services().beginRun();  // one run for every lookup below
  // Each case matches at most one specific row besides the general one, so the expected text shows
  // which field decided. The payroll key joins tipo and clase: "01" and "A" give "01A", while "02"
  // with "A" and "0" with "2A" both give "02A".
  struct Case {
    const char *tipo, *clase, *rs, *ctb, *mot, *salario, *ho, *expected;
  } cases[] = {
      {"01", "A", "RS1", "IND", "DSJ", "BAS", "H1", "payroll 01A"},
      {"02", "A", "RS1", "IND", "DSJ", "BAS", "H1", "payroll 02A"},
      {"0", "2A", "RS1", "IND", "DSJ", "BAS", "H1",
       "payroll 02A"},  // the same payroll key, other fields
      {"01", "B", "RS2", "IND", "DSJ", "BAS", "H1", "rs RS2"},
      {"01", "B", "RS1", "FIJ", "DSJ", "BAS", "H1", "ct FIJ"},
      {"01", "B", "RS1", "IND", "RNV", "BAS", "H1", "mt RNV"},
      {"01", "B", "RS1", "IND", "DSJ", "INT", "H1", "rl INT"},
      {"01", "B", "RS1", "IND", "DSJ", "BAS", "H2", "ho H2"},
      {"01", "B", "RS1", "IND", "DSJ", "BAS", "H1", "general"},
      {"01", "A", "RS1", "IND", "DSJ", "BAS", "H1", "payroll 01A"},  // back to the first employee
  };
  // The second round repeats the questions without a new beginRun, when answers to all the other
  // cases may already be kept.
  for (int round = 0; round < 2; ++round) {
    forEachCase(cases, [&](const Case& c) {
      employeeBuffers(c.tipo, c.clase, c.rs, c.ctb, c.mot, c.salario, c.ho);
      // The trailing blank in "CES " must still find the rows stored under "CES".
      EXPECT_EQ(VARCPTDEF("CES ", "No", "No", "Ldf:DiaInt", 0), c.expected)
          << c.tipo << "|" << c.clase << "|" << c.rs << "|" << c.ctb << "|" << c.mot << "|"
          << c.salario << "|" << c.ho << " round " << round;
    });
  }
  // The caller's own level and key are part of the question too.
  employeeBuffers("01", "B", "RS1", "IND", "DSJ", "BAS", "H1");
  EXPECT_EQ(VARCPTDEF("CES", "Ag", "Ag", "Ldf:Otro", 0), "caller Ag");
  // No row answers this level and key, so the result is empty. Asked between two identical
  // questions, it must neither receive their answer nor replace it.
  EXPECT_EQ(VARCPTDEF("CES", "No", "No", "Ldf:Otro", 0), "");
  EXPECT_EQ(VARCPTDEF("CES", "Ag", "Ag", "Ldf:Otro", 0), "caller Ag");
}

TEST_F(ResolutionMemoTest, AnswersAreReadAgainAtTheNextRun) {
  employeeBuffers("01", "A", "RS1", "IND", "DSJ", "BAS", "H1");
  var("CES", "No", "No", "Ldf:DiaInt", "first");
  lib().services().beginRun();
  EXPECT_EQ(VARCPTDEF("CES", "No", "No", "Ldf:DiaInt", 0), "first");
  sql("UPDATE VARCPT SET Valor = 'second'");
  // Without this second beginRun the kept "first" could still be given, since the UPDATE goes
  // straight to the table.
  lib().services().beginRun();
  EXPECT_EQ(VARCPTDEF("CES", "No", "No", "Ldf:DiaInt", 0), "second");
}

TEST_F(ResolutionMemoTest, GlobalRunEmployeesWithDifferentPayrollKeysGetTheirOwnGroups) {
  basicPayroll();
  row("TNM", {{"Codigo", "02"}, {"HorasMes", 240.0}, {"HorasDia", 8.0}, {"DiasPeriodo", 30.0}});
  for (const char* e : {"E2", "E3"}) {
    // E2 gets payroll key 0201 and E3 gets 0101, so the walk changes key and then changes back.
    const bool second = std::string(e) == "E2";
    row("EMP", {{"Empleado", e},
                {"Nombre", e},
                {"F_Ingreso", "2020-01-01"},
                {"TipoNomina", second ? "02" : "01"},
                {"ClaseNomina", "01"},
                {"TipoSalario", "BASICO"},
                {"CodCtb", "IND"},
                {"F_UltAumento", "2020-01-01"}});
    row("HSL", {{"Empleado", e}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 3000.0}});
    row("LQE", {{"Empleado", e},
                {"F_Retiro", "2024-06-30"},
                {"Estado", "0"},
                {"Fecha_Ult_Pago", "2024-06-15"}});
  }
  // The savings concept sums the members of the group that the payroll key names.
  var("AHO", "NM", "0101", "Ldf:Agrup_Cpt_BA", "G1");
  var("AHO", "NM", "0201", "Ldf:Agrup_Cpt_BA", "G2");
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "S1"}, {"Signo", "+"}});
  row("CAD", {{"Grupo", "G2"}, {"Concepto", "S2"}, {"Signo", "+"}});
  // Everyone holds both balances, so a group taken from another employee gives a wrong amount
  // rather than a missing line: E2 with G1 would get 100 instead of 250.
  for (const char* e : {"E1", "E2", "E3"}) {
    row("AHE", {{"Empleado", e}, {"Concepto", "S1"}, {"Numero", "N1"}, {"Saldo", 100.0}});
    row("AHE", {{"Empleado", e}, {"Concepto", "S2"}, {"Numero", "N2"}, {"Saldo", 250.0}});
  }
  queue(1, "AHO", "LD009");
  settleGlobal();
  const std::pair<const char*, double> expected[] = {{"E1", 100.0}, {"E2", 250.0}, {"E3", 100.0}};
  for (const auto& [e, amount] : expected) {
    auto l = lines(e);
    ASSERT_EQ(l.size(), 1u) << e;
    EXPECT_EQ(l[0].amount, amount) << e;
  }
}

}  // namespace
}  // namespace finiquito::testing
