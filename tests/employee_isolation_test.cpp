// Each employee is settled on their own data: settling a payroll in file
// order gives every employee exactly what settling that employee alone gives
// (every line, every header column, every message), whatever the employees
// settled before left in the globals, buffers and working values.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "finiquito/module_globals.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

class EmployeeIsolationTest : public TempDirTest {
 protected:
  // One employee's header and lines, every column, as text.
  static std::string settlementOf(SQLite::Database& d, const std::string& employee) {
    std::string out;
    for (const char* sql : {"SELECT * FROM LQE WHERE Empleado = ?1 ORDER BY rowid",
                            "SELECT * FROM LQD WHERE Empleado = ?1 ORDER BY rowid"}) {
      SQLite::Statement q(d, sql);
      q.bind(1, employee);
      while (q.executeStep()) {
        for (int c = 0; c < q.getColumnCount(); ++c) {
          SQLite::Column v = q.getColumn(c);
          // Numbers in their shortest exact form: one ulp apart is a difference.
          out += v.isFloat() ? fmt::format("{}", v.getDouble()) : v.getString();
          out += "|";
        }
        out += "\n";
      }
    }
    return out;
  }

  static std::vector<std::string> employees(const std::string& path) {
    SQLite::Database d(path, SQLite::OPEN_READONLY);
    SQLite::Statement q(d, "SELECT Empleado FROM LQE ORDER BY rowid");
    std::vector<std::string> r;
    while (q.executeStep()) r.push_back(q.getColumn(0).getString());
    return r;
  }

  static long count(const std::string& path, const std::string& sql) {
    SQLite::Database d(path, SQLite::OPEN_READONLY);
    return static_cast<long>(d.execAndGet(sql).getInt64());
  }
};

TEST_F(EmployeeIsolationTest, FileOrderGivesEachEmployeeWhatSettlingItAloneGives) {
  // The generated payroll uses every policy. Its payroll class 03 leaves the
  // vacation concept (LD003) out by a concept condition while the indemnity
  // of the pending vacation days (LD016, Ldf:DiasVac = "S") runs for it.
  const std::string generated = file("generated.db");
  app::generatePayroll(generated, 300, 13);
  ASSERT_EQ(count(generated,
                  "SELECT count(*) FROM VARCPT WHERE Concepto = 'IVA' AND Variable = 'Ldf:DiasVac' "
                  "AND Valor = 'S'"),
            1);
  ASSERT_EQ(count(generated,
                  "SELECT count(*) FROM VARCPT WHERE Concepto = 'VAC' AND Variable = 'Ldf:Origen'"),
            1);
  const std::string inOrder = file("in-order.db"), alone = file("alone.db");
  std::filesystem::copy_file(generated, inOrder);
  std::filesystem::copy_file(generated, alone);

  // In file order, in one run.
  app::SettleOptions all;
  all.database = inOrder;
  all.global = true;
  const app::SettleOutcome inOrderRun = app::settle(all, nullptr);

  // Each employee alone: a run of its own on a freshly opened library, with
  // the module globals as a freshly opened library has them (its own).
  std::vector<Message> aloneMessages;
  const std::vector<std::string> codes = employees(alone);
  for (const std::string& code : codes) {
    app::SettleOptions one;
    one.database = alone;
    one.employee = code;
    const app::SettleOutcome r = app::settle(one, nullptr);
    aloneMessages.insert(aloneMessages.end(), r.messages.begin(), r.messages.end());
  }

  SQLite::Database a(inOrder, SQLite::OPEN_READONLY), b(alone, SQLite::OPEN_READONLY);
  int differing = 0;
  for (const std::string& code : codes) {
    const std::string got = settlementOf(a, code), want = settlementOf(b, code);
    if (got != want && ++differing <= 5)
      ADD_FAILURE() << code << " in file order:\n" << got << "alone:\n" << want;
  }
  EXPECT_EQ(differing, 0) << "of " << codes.size() << " employees";
  ASSERT_EQ(inOrderRun.messages.size(), aloneMessages.size());
  for (size_t i = 0; i < aloneMessages.size(); ++i) {
    EXPECT_EQ(inOrderRun.messages[i].text, aloneMessages[i].text) << i;
    EXPECT_EQ(inOrderRun.messages[i].icon, aloneMessages[i].icon) << i;
  }

  // The payroll can show a leak: employees of class 03 settled right after
  // one whose vacation concept left pending days.
  EXPECT_GE(count(inOrder, R"sql(
    SELECT count(*) FROM LQE h JOIN EMP e ON e.Empleado = h.Empleado
    WHERE e.ClaseNomina = '03' AND h.SalarioBase > 0 AND EXISTS (
      SELECT 1 FROM LQD l WHERE l.Concepto = 'VAC' AND l.Cantidad > 0 AND l.Empleado = (
        SELECT p.Empleado FROM LQE p WHERE p.rowid < h.rowid AND p.SalarioBase > 0 ORDER BY p.rowid DESC LIMIT 1)))sql"),
            3);
  // Their indemnity of pending days pays nothing: they have none.
  EXPECT_EQ(count(inOrder,
                  "SELECT count(*) FROM LQD l JOIN EMP e ON e.Empleado = l.Empleado "
                  "WHERE e.ClaseNomina = '03' AND l.Concepto IN ('VAC', 'IVA')"),
            0);
  EXPECT_GT(count(inOrder, "SELECT count(*) FROM LQD WHERE Concepto = 'IVA'"), 0);
}

}  // namespace
}  // namespace finiquito::testing
