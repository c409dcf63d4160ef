// The services' quick paths give the answers of the plain ones: the paid
// amounts summed from memory inside a transaction equal the query's sum
// outside one; the salary-history statement prepared once and bound per
// employee reads each employee's own rows; concept variables of any length.
#include <gtest/gtest.h>

#include <cstring>

#include "finiquito/error.hpp"
#include "services/services.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class ServicePathsTest : public DbTest {
 protected:
  // O_SALPRO inside a transaction (from memory) and outside one (the query).
  std::pair<double, double> bothWays(const std::string& group, const std::string& employee,
                                     const char* from, const char* to, uint8_t kind) {
    SettlementServices& svc = lib().services();
    svc.beginRun();
    const double query =
        svc.O_SALPRO(group, employee, "01", "01", day(from).value(), day(to).value(), kind);
    lib().store().begin();
    const double memory =
        svc.O_SALPRO(group, employee, "01", "01", day(from).value(), day(to).value(), kind);
    const double again =
        svc.O_SALPRO(group, employee, "01", "01", day(from).value(), day(to).value(), kind);
    lib().store().rollback();
    EXPECT_EQ(std::memcmp(&query, &again, sizeof query), 0)
        << "the second answer from memory: " << again << ", the query's " << query;
    return {query, memory};
  }

  void pay(const char* employee, const char* cpt, const char* date, double value, double hours) {
    row("PAGOS", {{"Empleado", employee},
                  {"Concepto", cpt},
                  {"Fecha", date},
                  {"Valor", value},
                  {"Horas", hours}});
  }

  void expectSame(const std::string& group, const std::string& employee, const char* from,
                  const char* to) {
    for (uint8_t kind : {uint8_t{0}, uint8_t{1}}) {
      auto [query, memory] = bothWays(group, employee, from, to, kind);
      EXPECT_EQ(std::memcmp(&query, &memory, sizeof query), 0)
          << group << " " << employee << " kind " << int(kind) << ": query " << query << ", memory "
          << memory;
    }
  }
};

TEST_F(ServicePathsTest, PaidAmountsFromMemoryEqualTheQuery) {
  // Members with signs, a group's own row, a member written with trailing blanks.
  row("CAD", {{"Grupo", "G1"}, {"Concepto", ""}, {"Signo", ""}});
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "A"}, {"Signo", "+"}});
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "B  "}, {"Signo", "-"}});
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "C"}, {"Signo", "+ "}});
  row("CAD", {{"Grupo", "G2"}, {"Concepto", "A"}, {"Signo", nullptr}});
  // A member written twice (in a database without the unique key): the sign
  // of its first row.
  sql("DROP INDEX CAD_key");
  row("CAD", {{"Grupo", "G4"}, {"Concepto", "A"}, {"Signo", "-"}});
  row("CAD", {{"Grupo", "G4"}, {"Concepto", "A "}, {"Signo", "+"}});
  // Amounts whose sum depends on the order of the additions.
  pay("E1", "A", "2024-01-31", 1e16, 8);
  pay("E1", "A", "2024-01-31", 1.0, 0.1);
  pay("E1", "B", "2024-02-29", 0.3, 0.2);
  pay("E1", "C ", "2024-02-29", 1.0, 0.3);
  pay("E1", "A", "2024-03-31", 0.1, 1e-3);
  pay("E1", "D", "2024-03-31", 5000, 9);     // not a member
  pay("E1", "A", "2023-12-31", 77, 7);       // before the window
  pay("E1", "A", "2024-07-01", 88, 8);       // after it
  pay("E1 ", "A", "2024-03-15", 0.7, 0.25);  // the same employee, written with a blank
  pay("E2", "A", "2024-03-31", 123.25, 4);
  // Dates written with a trailing blank compare as texts: after the day
  // without it, so inside a window that starts on it, outside one that ends.
  pay("E1", "A", "2024-01-01 ", 0.5, 0.5);
  pay("E1", "A", "2024-06-30 ", 0.25, 0.75);
  row("PAGOS", {{"Empleado", "E1"},
                {"Concepto", "A"},
                {"Fecha", "2024-04-30"},
                {"Valor", nullptr},
                {"Horas", 2.5}});
  for (const char* group : {"G1", "G2", "G3", "G4"}) {
    expectSame(group, "E1", "2024-01-01", "2024-06-30");
    expectSame(group, "E1", "2024-02-29", "2024-02-29");
    expectSame(group, "E2", "2024-01-01", "2024-06-30");
    expectSame(group, "E9", "2024-01-01", "2024-06-30");
    // Blank bounds: a blank start is before every date, a blank end before them too.
    expectSame(group, "E1", "", "2024-06-30");
    expectSame(group, "E1", "2024-01-01", "");
    expectSame(group, "E1", "2024-06-30", "2024-06-30");
  }
  auto [query, memory] = bothWays("G1", "E1", "2024-01-01", "2024-06-30", 0);
  EXPECT_NE(query, 0.0);
  EXPECT_EQ(query, memory);
  // The payment of concept "C " counts for member "C".
  auto [c, cMemory] = bothWays("G1", "E1", "2024-02-29", "2024-02-29", 0);
  EXPECT_DOUBLE_EQ(c, 1.0 - 0.3);
  EXPECT_DOUBLE_EQ(bothWays("G4", "E2", "2024-01-01", "2024-06-30", 0).first, -123.25);
}

TEST_F(ServicePathsTest, PaidAmountsThatAreNotNumbersOrDatesAreRefusedBothWays) {
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "A"}, {"Signo", "+"}});
  pay("E1", "A", "2024-01-31", 100, 8);
  // A blank amount is 0, as a NULL is, both ways.
  sql("INSERT INTO PAGOS (Empleado, Concepto, Fecha, Valor, Horas) VALUES ('E1', 'A', "
      "'2024-02-29', '', NULL)");
  pay("E1", "A", "2024-03-31", 50, 4);
  expectSame("G1", "E1", "2024-01-01", "2024-12-31");
  struct Case {
    const char* values;
    const char* expected;
  } cases[] = {
      {"'2024-02-29', 'abc', 1", "table PAGOS, column Valor, row 4: 'abc' is not a number"},
      {"'2024-02-29', 1, '7x'", "table PAGOS, column Horas, row 4: '7x' is not a number"},
      {"20240101, 10, 1", "table PAGOS, column Fecha, row 4: '20240101' is not a date"},
      {"'2024-02-30', 10, 1", "table PAGOS, column Fecha, row 4: '2024-02-30' is not a date"},
  };
  SettlementServices& svc = lib().services();
  const int32_t from = day("2024-01-01").value(), to = day("2024-12-31").value();
  for (const Case& c : cases) {
    sql("DELETE FROM PAGOS WHERE rowid = 4");
    sql(std::string("INSERT INTO PAGOS (rowid, Empleado, Concepto, Fecha, Valor, Horas) VALUES (4, "
                    "'E1', 'A', ") +
        c.values + ")");
    for (bool inTransaction : {false, true}) {
      svc.beginRun();
      if (inTransaction) lib().store().begin();
      try {
        svc.O_SALPRO("G1", "E1", "01", "01", from, to, 0);
        ADD_FAILURE() << c.values << ": no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      }
      if (inTransaction) lib().store().rollback();
    }
  }
}

TEST_F(ServicePathsTest, PaidAmountsFollowChangesMadeBetweenTransactions) {
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "A"}, {"Signo", "+"}});
  pay("E1", "A", "2024-01-31", 100, 8);
  SettlementServices& svc = lib().services();
  svc.beginRun();
  const int32_t from = day("2024-01-01").value(), to = day("2024-12-31").value();
  lib().store().begin();
  EXPECT_EQ(svc.O_SALPRO("G1", "E1", "", "", from, to, 0), 100);
  lib().store().commit();
  // Another connection adds a payment and a member.
  pay("E1", "B", "2024-02-29", 40, 2);
  row("CAD", {{"Grupo", "G1"}, {"Concepto", "B"}, {"Signo", "-"}});
  lib().store().begin();
  EXPECT_EQ(svc.O_SALPRO("G1", "E1", "", "", from, to, 0), 60);
  lib().store().commit();
}

TEST_F(ServicePathsTest, SalaryHistoryOfEachEmployeeWithTheStatementPreparedOnce) {
  basicPayroll();
  const char* codes[] = {"E2", "O'Neil", "E''3", "X'41'"};
  double salary = 4000;
  for (const char* code : codes) {
    row("EMP", {{"Empleado", code},
                {"Nombre", "Otro"},
                {"F_Ingreso", "2021-01-01"},
                {"TipoNomina", "01"},
                {"ClaseNomina", "01"},
                {"TipoSalario", "BASICO"},
                {"CodCtb", "IND"},
                {"F_UltAumento", "2021-01-01"}});
    row("HSL", {{"Empleado", code}, {"F_AUMENTO", "2021-01-01"}, {"Salario", salary}});
    row("LQE", {{"Empleado", code},
                {"F_Retiro", "2024-06-30"},
                {"Estado", "0"},
                {"Fecha_Ult_Pago", "2024-06-15"}});
    salary += 1000;
  }
  settleGlobal();
  EXPECT_DOUBLE_EQ(header("E1").SalarioBase, 3000);
  salary = 4000;
  for (const char* code : codes) {
    EXPECT_DOUBLE_EQ(header(code).SalarioBase, salary) << code;
    salary += 1000;
  }
}

TEST_F(ServicePathsTest, ConceptVariablesOfAnyLength) {
  const std::string longKey(300, 'k');
  var("C1", "No", "No", "Ldf:Vlr_1", "12");
  var("C1", "RS", longKey, "Ldf:Vlr_1", "34");
  var("C1  ", "No", "No", "Ldf:Vlr_2", "56");
  SettlementServices& svc = lib().services();
  svc.beginRun();
  EXPECT_EQ(svc.O_VARCPT("C1", "No", "No", "Ldf:Vlr_1"), "12");
  EXPECT_EQ(svc.O_VARCPT("C1  ", "No ", "No", "Ldf:Vlr_1  "), "12");
  EXPECT_EQ(svc.O_VARCPT("C1", "RS", longKey + "  ", "Ldf:Vlr_1"), "34");
  EXPECT_EQ(svc.O_VARCPT("C1", "RS", longKey.substr(1), "Ldf:Vlr_1"), "");
  EXPECT_EQ(svc.O_VARCPT("C1", "No", "No", "Ldf:Vlr_2"), "56");
  EXPECT_EQ(svc.O_VARCPT("C1", "No", "No", "Ldf:Vlr_3"), "");
  EXPECT_EQ(svc.O_VARCPT("", "", "", ""), "");
}

}  // namespace
}  // namespace finiquito::testing
