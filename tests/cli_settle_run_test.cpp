// End to end: a settlement run through the command line shows the
// eligibility messages and rewrites the headers.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Each test starts from the same small database, runs the settle command on it, and then reads the
// LQE headers and LQD lines directly through SQLite instead of trusting the program's own output.
// E1 is the one employee whose headers can be settled; the others are there to be passed over.
// Tests that need more headers, or a missing parameter row, change the database before the run and
// close that connection first.
class CliSettleRunTest : public CliDbTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, because the inserts below need its database and tables.
    CliDbTest::SetUp();
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // E2 has the TipoSalario that the VSY row also holds, INTEG. E3 has a retirement date and a
    // ClaseNomina, ZZ, with no row in CNM. E4 has a header but no EMP row. E1's two lines differ
    // in Marca, so that a run removes one and keeps the other.
    d.exec(R"sql(
      INSERT INTO TNM VALUES ('01', 240, 8, 30);
      INSERT INTO CNM VALUES ('01', 15);
      INSERT INTO VSY VALUES (1000, 'CORTE', 'INTEG');
      INSERT INTO VLD VALUES ('N');
      INSERT INTO PCE VALUES ('S', '2023-12-31', 360);
      INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario)
        VALUES ('E1', 'Ana', '2021-02-01', '01', '01', 'BASICO'),
               ('E2', 'Bea', '2020-01-01', '01', '01', 'INTEG'),
               ('E3', 'Cid', '2020-01-01', '01', '01', 'BASICO');
      UPDATE EMP SET F_Jubilacion = '2022-01-01', ClaseNomina = 'ZZ' WHERE Empleado = 'E3';
      INSERT INTO HSL VALUES ('E1', '2021-02-01', 2400);
      INSERT INTO CES (Empleado, Fecha, Valor, Tipo) VALUES ('E1', '2021-12-31', 150, '3');
      INSERT INTO LQE (Empleado, F_Retiro, Estado) VALUES ('E1', '2021-02-28', '0'), ('E2', '2024-01-31', ''),
        ('E3', '2024-01-31', '1'), ('E4', '2024-01-31', '2');
      INSERT INTO LQD (Empleado, Fecha, Concepto, Valor1, Marca) VALUES
        ('E1', '2021-02-28', 'OLD', 1, ''), ('E1', '2021-02-28', 'KEEP', 2, 'M');
    )sql");
  }
};

TEST_F(CliSettleRunTest, GlobalRunMessagesAndHeaders) {
  CliResult r = runCli({"settle", db, "--global", "--json", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  std::vector<std::pair<std::string, std::string>> messages;
  for (const auto& m : j["messages"]) messages.emplace_back(m["text"], m["icon"]);
  // The comparison covers order and number as well as text. The first message is for E2 and the
  // other two are for E3, so one finding does not suppress the next; E4 gives none.
  EXPECT_EQ(messages, (std::vector<std::pair<std::string, std::string>>{
                          {"Empleado SALARIO INTEGRAL - No se Liquida", "information"},
                          {"Empleado JUBILADO - No se Liquida", "information"},
                          {"Empleado Sin Clase Definida E3 Cid", "information"}}));
  // The message reaches the error output even with --quiet.
  EXPECT_NE(r.err.find("Empleado Sin Clase Definida E3 Cid"), std::string::npos) << r.err;

  SQLite::Database d(db, SQLite::OPEN_READONLY);
  SQLite::Statement h(
      d, "SELECT F_Ingreso, DiasServicio, SalarioBase, PagosCes FROM LQE WHERE Empleado = 'E1'");
  ASSERT_TRUE(h.executeStep());
  EXPECT_EQ(h.getColumn(0).getString(), "2021-02-01");
  // From 2021-02-01 to 2021-02-28 is 28 - 1 = 27 days: the first day is not counted, and the end
  // of February is not stretched to day 30.
  EXPECT_DOUBLE_EQ(h.getColumn(1).getDouble(), 27);
  EXPECT_DOUBLE_EQ(h.getColumn(2).getDouble(), 2400);
  // The CES payment counts although it is dated 2021-12-31, after the termination.
  EXPECT_DOUBLE_EQ(h.getColumn(3).getDouble(), 150);
  SQLite::Statement l(d, "SELECT group_concat(Concepto) FROM LQD WHERE Empleado = 'E1'");
  ASSERT_TRUE(l.executeStep());
  // OLD, with an empty Marca, is gone, and KEEP, marked M, has survived.
  EXPECT_EQ(l.getColumn(0).getString(), "KEEP");
  // These headers were inserted without a SalarioBase, which reads as 0, so any other figure would
  // mean that a run had settled them.
  SQLite::Statement other(d, "SELECT SalarioBase FROM LQE WHERE Empleado <> 'E1'");
  while (other.executeStep()) EXPECT_DOUBLE_EQ(other.getColumn(0).getDouble(), 0);
}

TEST_F(CliSettleRunTest, ParticularRunAndHeaderChoice) {
  {
    // A second header for E1 makes the employee alone ambiguous, so the run without a date must
    // fail and point to --date.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("INSERT INTO LQE (Empleado, F_Retiro, Estado) VALUES ('E1', '2021-03-31', '0')");
  }
  CliResult r = runCli({"settle", db, "--employee", "E1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--date"), std::string::npos) << r.err;
  r = runCli({"settle", db, "--employee", "E1", "--date", "2021-03-31", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  SQLite::Statement h(
      d, "SELECT F_Retiro, DiasServicio FROM LQE WHERE Empleado = 'E1' ORDER BY F_Retiro");
  // Sorted by date, the first row is the 2021-02-28 header that was not chosen, and the second is
  // the one of 2021-03-31.
  ASSERT_TRUE(h.executeStep());
  EXPECT_DOUBLE_EQ(h.getColumn(1).getDouble(), 0) << "the other header is untouched";
  ASSERT_TRUE(h.executeStep());
  // Months count as 30 days: one month from February to March plus 31 - 1 days gives 60, where the
  // calendar would give 58.
  EXPECT_DOUBLE_EQ(h.getColumn(1).getDouble(), 60);
  // No header has this date, and the run refuses it instead of making one.
  EXPECT_EQ(runCli({"settle", db, "--employee", "E1", "--date", "2021-04-30"}).exitCode, 1);
}

TEST_F(CliSettleRunTest, AMissingParameterRowStopsTheRunBeforeAnyoneIsSettled) {
  const struct {
    const char* table;
    const char* error;
  } cases[] = {
      {"VSY",
       "table VSY (the system values) has no row: it must hold one row; nothing was settled"},
      {"VLD",
       "table VLD (the settlement options) has no row: it must hold one row; nothing was settled"},
      {"PCE",
       "table PCE (the period parameters) has no row: it must hold one row; nothing was settled"}};
  // Reads the two tables that a run writes. The rowid order matters: a line deleted and inserted
  // again can come back in another place, which shows as a change even when its values are the
  // same.
  auto dump = [](const std::string& path) {
    SQLite::Database d(path, SQLite::OPEN_READONLY);
    std::string out;
    for (const char* t : {"LQE", "LQD"}) {
      SQLite::Statement q(d, std::string("SELECT * FROM ") + t + " ORDER BY rowid");
      while (q.executeStep())
        for (int c = 0; c < q.getColumnCount(); ++c) out += q.getColumn(c).getString() + "|";
      out += "\n";
    }
    return out;
  };
  forEachCase(cases, [&](const auto& c) {
    // A fresh copy for each case, so that just one table is empty and its own message is the one
    // reported.
    const std::string copy = (dir / (std::string(c.table) + ".db")).string();
    std::filesystem::copy_file(db, copy);
    {
      SQLite::Database d(copy, SQLite::OPEN_READWRITE);
      d.exec(std::string("DELETE FROM ") + c.table);
    }
    const std::string before = dump(copy);
    // Both modes use the same copy, which works because the first must leave it unchanged. E1 has
    // a single header here, so the run without --date cannot fail for being ambiguous. The vector
    // types are spelled out because a loop over nested braces could not deduce them.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--global"}, std::vector<std::string>{"--employee", "E1"}}) {
      std::vector<std::string> args{"settle", copy, "--json"};
      args.insert(args.end(), mode.begin(), mode.end());
      CliResult r = runCli(args);
      EXPECT_EQ(r.exitCode, 1) << mode[0];
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      // The eligibility messages for E2 and E3 begin with this word, so its absence shows that the
      // run stopped before checking them.
      EXPECT_EQ(r.err.find("Empleado"), std::string::npos) << "no employee is looked at: " << r.err;
      EXPECT_EQ(dump(copy), before) << "nothing is written";
    }
  });
}

TEST_F(CliSettleRunTest, HeadersWithoutATerminationDateOrEndingBeforeHireAreSkipped) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // The hire date is 2021-02-01, so 2021-01-31 lies one day before it. The value 777 marks the
    // headers to be skipped: settling one would replace it with the salary of 2400.
    d.exec(R"sql(
      DELETE FROM LQE WHERE Empleado <> 'E1';
      INSERT INTO LQE (Empleado, F_Retiro, Estado, SalarioBase) VALUES ('E1', '', '0', 777),
        ('E1', '2021-01-31', '0', 777), ('E1', '2021-03-31', '0', 0);
      INSERT INTO LQD (Empleado, Fecha, Concepto, Valor1, Marca) VALUES
        ('E1', '', 'NODATE', 5, ''), ('E1', '2021-01-31', 'EARLY', 6, '');
    )sql");
  }
  CliResult r = runCli({"settle", db, "--global", "--json", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["messages"].size(), 2u) << r.out;
  EXPECT_EQ(j["messages"][0]["text"], "Empleado sin fecha de retiro - No se Liquida");
  EXPECT_EQ(j["messages"][1]["text"], "Fecha de retiro anterior al ingreso - No se Liquida");
  // Unlike the messages about E2 and E3 in the global run above, which carry the information icon,
  // these two have none.
  for (const auto& m : j["messages"]) {
    EXPECT_EQ(m["caption"], "");
    EXPECT_EQ(m["icon"], "none");
  }
  EXPECT_NE(r.err.find("Empleado sin fecha de retiro - No se Liquida"), std::string::npos) << r.err;

  SQLite::Database d(db, SQLite::OPEN_READONLY);
  // In rowid order the two skipped headers lie between the settled ones, so the last row shows
  // that the run goes on after a skip. Read as text, a real number keeps its decimal, hence
  // 2400.0.
  SQLite::Statement h(d, "SELECT F_Retiro, SalarioBase, DiasServicio FROM LQE ORDER BY rowid");
  std::vector<std::string> headers;
  while (h.executeStep())
    headers.push_back(h.getColumn(0).getString() + " " + h.getColumn(1).getString() + " " +
                      h.getColumn(2).getString());
  // Both skipped headers as they were; the headers before and after them settled.
  EXPECT_EQ(headers, (std::vector<std::string>{"2021-02-28 2400.0 27.0", " 777.0 0.0",
                                               "2021-01-31 777.0 0.0", "2021-03-31 2400.0 60.0"}));
  // The order in which group_concat joins rows is not fixed by itself, so the inner query supplies
  // them sorted.
  SQLite::Statement l(
      d, "SELECT group_concat(Concepto) FROM (SELECT Concepto FROM LQD ORDER BY rowid)");
  ASSERT_TRUE(l.executeStep());
  // NODATE and EARLY have an empty Marca just like OLD, which was removed; they stay because their
  // headers were skipped.
  EXPECT_EQ(l.getColumn(0).getString(), "KEEP,NODATE,EARLY");
}

}  // namespace
}  // namespace finiquito::testing
