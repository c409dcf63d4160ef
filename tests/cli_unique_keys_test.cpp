// Keys that identify one row, end to end: imports that repeat a key are
// refused, `import --update` replaces rows by their key, an older database
// gets its unique keys from the first command that writes it, a database
// holding a key twice is refused by the run, and a write that the database
// does not store as written stops the employee's settlement.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "finiquito/error.hpp"
#include "records/tables.hpp"
#include "services/file.hpp"
#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Runs the command line against a demo database and then checks what is stored through short
// connections of its own. Each test starts from the file that SetUp has the demo command write, so
// row counts, rowids and amounts can be stated as constants. Most tests spoil an import file or
// the database itself, run a command, and compare its exit code, its message and the tables before
// and after. The helpers that open the database close it again before they return, so the test
// holds no connection while a command runs. Tests that need an older or damaged database must
// change it before that command.
class UniqueKeysTest : public TempDirTest {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on against a database
  // that was not made.
  void SetUp() override { ASSERT_EQ(runCli({"demo", db}).exitCode, 0); }

  using TempDirTest::file;
  // Declaring this overload would hide the inherited one-argument file, which the using
  // declaration above brings back; it supplies the path. Writing the same name again is how tests
  // reuse rows.csv from case to case.
  std::string file(const std::string& name, const std::string& content) {
    std::string p = file(name);
    writeFile(p, content);
    return p;
  }
  // Opened without the create flag, so a wrong path throws instead of making an empty database.
  // The text may hold several statements separated by semicolons, which the table-rebuilding cases
  // rely on.
  void exec(const std::string& sql) {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(sql);
  }
  // Gives the first column of the first row as text. No row and a NULL both come back as "", so
  // callers that pass the result to std::stod or std::stol get an exception in either case.
  std::string value(const std::string& sql) {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    SQLite::Statement q(d, sql);
    if (!q.executeStep() || q.getColumn(0).isNull()) return "";
    return q.getColumn(0).getString();
  }
  long count(const std::string& table) { return std::stol(value("SELECT count(*) FROM " + table)); }
  // Every row of the settlement tables, to show that nothing changed.
  std::string settlementTables() {
    // Joins the cells as text, ordered by the first two columns. The implicit rowid is not part of
    // SELECT *, so two results are equal when the contents are, whatever rowids the rows have.
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    std::string s;
    for (const char* t : {"LQE", "LQD"}) {
      SQLite::Statement q(d, std::string("SELECT * FROM ") + t + " ORDER BY 1, 2");
      while (q.executeStep()) {
        for (int c = 0; c < q.getColumnCount(); ++c) s += q.getColumn(c).getString() + "|";
        s += "\n";
      }
    }
    return s;
  }
  // Sorting by name inside the subquery gives the definitions a repeatable order, so two calls can
  // be compared as strings to show that no table, index or trigger changed.
  std::string schema() {
    return value(
        "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
  }
  // The database as the versions before the unique keys made it: a plain
  // index on each key.
  void makeOlder() {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    for (const TableInfo* t : allTables()) {
      // A table without key columns has no key index to swap.
      if (t->key.empty()) continue;
      std::string cols;
      // The key holds positions in the table's column list. For LQE, keyed by Empleado and
      // F_Retiro, the first pass adds "Empleado" and the second puts a comma and a blank before
      // "F_Retiro".
      for (int k : t->key)
        cols += (cols.empty() ? "\"" : ", \"") + std::string(t->columns[k].name) + "\"";
      // The plain index takes over the name of the one dropped. DROP INDEX has no IF EXISTS, so a
      // keyed table lacking an index of that name makes this throw.
      d.exec(fmt::format("DROP INDEX \"{0}_key\"; CREATE INDEX \"{0}_key\" ON \"{0}\" ({1})",
                         t->name, cols));
    }
  }
  // Counts any unique index on the table, including one SQLite makes for a UNIQUE constraint. The
  // column name is quoted because unique is an SQL keyword.
  bool uniqueIndexOn(const std::string& table) {
    return value("SELECT count(*) FROM pragma_index_list('" + table + "') WHERE \"unique\" = 1") !=
           "0";
  }
};

// The document must contain "lines": operator[] on a const json cannot add a missing member. An
// empty list sums to 0.
double sumOfAmounts(const nlohmann::json& j) {
  double s = 0;
  for (const auto& l : j["lines"]) s += l["amount"].get<double>();
  return s;
}

TEST_F(UniqueKeysTest, ImportingTheHeadersOwnExportAgainIsRefusedAndTheRunCountsEachLineOnce) {
  CliResult exported = runCli({"export", db, "LQE"});
  ASSERT_EQ(exported.exitCode, 0);
  const std::string csv = file("lqe.csv", exported.out);
  CliResult again = runCli({"import", db, "LQE", csv});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(
      again.err.find(
          "line 2: table LQE already holds the key Empleado '1001', F_Retiro 2024-06-30 (row 1)"),
      std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("line 10: "), std::string::npos)
      << "every repeated line is named: " << again.err;
  EXPECT_EQ(count("LQE"), 9) << "nothing was loaded";

  CliResult run = runCli({"settle", db, "--global", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["lines"].size(), 64u);
  // The lines reported are compared with the table by number here and by sum below. A header
  // loaded twice would show up as extra lines or a larger total, even if the report and the table
  // agreed with each other.
  EXPECT_EQ(static_cast<long>(j["lines"].size()), count("LQD"));
  EXPECT_DOUBLE_EQ(sumOfAmounts(j), 433792939.0);
  EXPECT_DOUBLE_EQ(sumOfAmounts(j), std::stod(value("SELECT sum(Valor1) FROM LQD")));

  // Settling one employee again after the global run must still find a single header for that code
  // and date.
  CliResult one = runCli({"settle", db, "--employee", "1002", "--date", "2024-05-15", "--json"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_FALSE(nlohmann::json::parse(one.out)["lines"].empty());
}

TEST_F(UniqueKeysTest, ARowRepeatingAKeyOfTheFileIsRefusedNamingItsLine) {
  struct Case {
    const char* table;
    std::string csv, expected;
  } cases[] = {
      {"EMP", "Empleado,Nombre\n2001,A\n2002,B\n2001  ,C\n",
       "line 4: the key Empleado '2001' is also that of line 2"},
      {"LQE", "Empleado,F_Retiro\n2001,2024-01-31\n2001,2024-02-29\n2001,2024-01-31\n",
       "line 4: the key Empleado '2001', F_Retiro 2024-01-31 is also that of line 2"},
      {"VARCPT",
       "Concepto,Nivel,Clave,Variable,Valor\nCES,No,No,Ldf:X,1\nCES,No,No,Ldf:X,2\nCES,No,No,ldf:x,"
       "3\n",
       "line 3: the key Concepto 'CES', Nivel 'No', Clave 'No', Variable 'Ldf:X' is also that of "
       "line 2"},
      {"TNM", "Codigo,HorasMes\n09,240\n09 ,230\n",
       "line 3: the key Codigo '09' is also that of line 2"},
      {"VAC", "Empleado,Secuencia,Dias\n2001,1,15\n2001,1.0,3\n",
       "line 3: the key Empleado '2001', Secuencia 1 is also that of line 2"},
      {"TAB_C", "Posicion,Concepto,Politica\n20,XX1,LD002\n21,XX2,LD002\n20,XX3,LD002\n",
       "line 4: the key Posicion 20 is also that of line 2"},
  };
  forEachCase(cases, [&](const Case& c) {
    // Taken before the import because the demo tables may already hold rows; the check is that the
    // number does not move.
    const long before = count(c.table);
    CliResult r = runCli({"import", db, c.table, file("rows.csv", c.csv)});
    EXPECT_EQ(r.exitCode, 1) << c.table;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.table << ": " << r.err;
    EXPECT_EQ(count(c.table), before) << c.table << ": nothing is loaded";
  });
  // Keys that differ in a blank before the end, in case, or in a component are not repeated.
  EXPECT_EQ(
      runCli({"import", db, "EMP", file("rows.csv", "Empleado\n2001\n 2001\n2001a\n")}).exitCode,
      0);
  // 2001,G and 2001,g differ in case alone, while 2001,G and 2002,G share only the second
  // component. All three rows must load.
  EXPECT_EQ(
      runCli({"import", db, "OGR", file("rows.csv", "Empleado,Codigo\n2001,G\n2001,g\n2002,G\n")})
          .exitCode,
      0);
}

TEST_F(UniqueKeysTest, UpdateReplacesTheRowsWhoseKeyIsInTheFileAndAddsTheOthers) {
  // Settling first stores DiasServicio computed from the uncorrected hire date, the figure the
  // later run is measured against.
  ASSERT_EQ(runCli({"settle", db, "--employee", "1002", "--quiet"}).exitCode, 0);
  const double days = std::stod(value("SELECT DiasServicio FROM LQE WHERE Empleado = '1002'"));
  const std::string rowid = value("SELECT rowid FROM EMP WHERE Empleado = '1002'");
  const std::string name = value("SELECT Nombre FROM EMP WHERE Empleado = '1002'");
  // A corrected hire date for 1002, and a new employee.
  CliResult exported = runCli({"export", db, "EMP"});
  ASSERT_EQ(exported.exitCode, 0);
  // Keeps the column line with its newline, so the rows added below use the export's own column
  // order.
  std::string corrected = exported.out.substr(0, exported.out.find('\n') + 1);
  {
    // The search includes the newline before the code, so 1002 matches only at the start of a row;
    // adding 1 then steps over that newline.
    const size_t at = exported.out.find("\n1002,") + 1;
    std::string row = exported.out.substr(at, exported.out.find('\n', at) - at);
    const size_t date = row.find("2023-08-01");
    ASSERT_NE(date, std::string::npos) << row;
    // replace changes row in place, so the line for 2001 built next carries the corrected date
    // too. An ISO date is 10 characters, the length replaced.
    corrected += row.replace(date, 10, "2022-02-01") + "\n";
    // Everything from the first comma on is kept, so the new employee differs from 1002 in the
    // code only.
    corrected += "2001" + row.substr(row.find(',')) + "\n";
  }
  const std::string csv = file("emp.csv", corrected);
  CliResult appended = runCli({"import", db, "EMP", csv});
  EXPECT_EQ(appended.exitCode, 1) << "without --update the stored 1002 is a repeated key";
  EXPECT_NE(appended.err.find("line 2: table EMP already holds the key Empleado '1002'"),
            std::string::npos)
      << appended.err;
  // The file also held the new employee 2001. Still nine rows means that one repeated key kept the
  // whole file out.
  EXPECT_EQ(count("EMP"), 9);

  CliResult r = runCli({"import", db, "EMP", csv, "--update"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("loaded 2 row(s) into EMP (1 replacing a row of the same key, 1 added)"),
            std::string::npos)
      << r.err;
  // One row replaced and one added: 9 + 1 = 10.
  EXPECT_EQ(count("EMP"), 10);
  EXPECT_EQ(value("SELECT count(*) FROM EMP WHERE Empleado = '1002'"), "1");
  // An update done as a deletion and a fresh insertion could give the row another rowid.
  EXPECT_EQ(value("SELECT rowid FROM EMP WHERE Empleado = '1002'"), rowid)
      << "the row keeps its place";
  EXPECT_EQ(value("SELECT F_Ingreso FROM EMP WHERE Empleado = '1002'"), "2022-02-01");

  // The run uses the corrected row: 18 months more of service.
  CliResult run = runCli({"settle", db, "--employee", "1002", "--date", "2024-05-15", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The header holds its own copy of the hire date, so this shows that the run read the corrected
  // EMP row and wrote it through.
  EXPECT_EQ(value("SELECT F_Ingreso FROM LQE WHERE Empleado = '1002'"), "2022-02-01");
  // From 2022-02-01 to 2023-08-01 is 18 months, counted as 30 days each: 540 more days than
  // before.
  EXPECT_DOUBLE_EQ(std::stod(value("SELECT DiasServicio FROM LQE WHERE Empleado = '1002'")),
                   days + 18 * 30);

  // Columns the file does not name keep their values.
  ASSERT_EQ(runCli({"import", db, "EMP",
                    file("name.csv", "Empleado,Nombre\n1002  ,Carlos A. Rojas\n"), "--update"})
                .exitCode,
            0);
  // One string compares three columns at once. The key in the file had blanks at its end and still
  // found the row. In SQL a NULL joined with || makes the whole result NULL, so a column wiped by
  // the update would give "" here.
  EXPECT_EQ(value("SELECT Nombre || '|' || F_Ingreso || '|' || TipoSalario FROM EMP WHERE Empleado "
                  "= '1002'"),
            "Carlos A. Rojas|2022-02-01|CORTE");
  // Guards the check above: the name stored at first was a different one, so the update really
  // changed it.
  EXPECT_NE(name, "Carlos A. Rojas");

  // All or nothing: one bad row, and no row is replaced or added.
  CliResult bad =
      runCli({"import", db, "EMP",
              file("bad.csv", "Empleado,Nombre,F_Ingreso\n1001,X,2020-01-01\n2002,Y,31/01/2020\n"),
              "--update"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("line 3"), std::string::npos) << bad.err;
  EXPECT_EQ(value("SELECT F_Ingreso FROM EMP WHERE Empleado = '1001'"), "2016-03-01");
  EXPECT_EQ(count("EMP"), 10);

  // A one-row table: the columns named take their values, the others stay.
  ASSERT_EQ(runCli({"import", db, "PCE", file("pce.csv", "DiasAno\n365\n"), "--update"}).exitCode,
            0);
  // PCE is updated without naming a key in the file, so the single stored row is the one to change
  // and no second row may appear.
  EXPECT_EQ(count("PCE"), 1);
  EXPECT_EQ(value("SELECT DiasAno FROM PCE"), "365");
  EXPECT_NE(value("SELECT F_Corte FROM PCE"), "");

  // The key must be in the file to find the rows to replace.
  CliResult noKey = runCli({"import", db, "EMP", file("nokey.csv", "Nombre\nZ\n"), "--update"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_NE(noKey.err.find("does not name column Empleado"), std::string::npos) << noKey.err;
}

TEST_F(UniqueKeysTest, UpdateIsAUsageErrorOnTheHistoriesAndWithReplace) {
  const std::string csv = file("any.csv", "Empleado\n1001\n");
  // The lower-case lqd shows that the refusal does not depend on how the table name is typed.
  const std::vector<const char*> histories = {"LQD", "CES", "APE", "PAGOS", "TAG", "TIM", "lqd"};
  forEachCase(histories, [&](const char* history) {
    CliResult r = runCli({"import", db, history, csv, "--update"});
    // Exit code 2 marks a wrong command, unlike the 1 given when the data is refused.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("may share a key"), std::string::npos) << r.err;
  });
  EXPECT_EQ(runCli({"import", db, "EMP", csv, "--update", "--replace"}).exitCode, 2);
  // Rows of a history are added as before, their keys repeated or not.
  const long ces = count("CES");
  CliResult exported = runCli({"export", db, "CES"});
  ASSERT_EQ(runCli({"import", db, "CES", file("ces.csv", exported.out)}).exitCode, 0);
  // The file was the table's own export, so every row goes in a second time.
  EXPECT_EQ(count("CES"), 2 * ces);
}

TEST_F(UniqueKeysTest, AnOlderDatabaseGetsItsUniqueKeysFromTheFirstCommandThatWrites) {
  makeOlder();
  const std::string older = schema();
  ASSERT_FALSE(uniqueIndexOn("EMP"));
  // Commands that only read leave the database as it is.
  ASSERT_EQ(runCli({"export", db, "EMP"}).exitCode, 0);
  // Compares all the definitions, so an index rebuilt by a mere export would be noticed.
  EXPECT_EQ(schema(), older);
  // The first that writes gives every table whose key identifies one row its unique key.
  ASSERT_EQ(runCli({"import", db, "CES",
                    file("ces.csv", "Empleado,Fecha,Valor,Tipo\n1001,2024-01-31,5,3\n")})
                .exitCode,
            0);
  // The histories, whose rows may share a key, keep their plain index.
  const std::set<std::string> histories{"LQD", "CES", "APE", "PAGOS", "TAG", "TIM"};
  for (const TableInfo* t : allTables())
    if (!t->key.empty()) {
      // The import wrote only to CES, yet every other keyed table is checked too: the upgrade
      // covers the whole database, and the histories are the exception.
      EXPECT_EQ(uniqueIndexOn(t->name), histories.count(t->name) == 0) << t->name;
    }
  long keyed = 0;
  for (const TableInfo* t : allTables())
    if (!t->key.empty()) ++keyed;
  // Had the old index stayed beside the new one, the count would exceed the number of keyed
  // tables.
  EXPECT_EQ(value("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE '%key%'"),
            std::to_string(keyed))
      << "one index per key: the plain index gave way to the unique one";
  EXPECT_EQ(runCli({"settle", db, "--global", "--quiet"}).exitCode, 0);
}

TEST_F(UniqueKeysTest, ARunRefusesADatabaseHoldingAKeyTwiceNamingTheTableAndTheKey) {
  struct Case {
    const char* table;
    // A query rather than a number; it is set into the INSERT below as a subquery.
    const char* duplicate;  // the rowid of the row to copy
    std::string expected;
  } cases[] = {
      {"EMP", "SELECT rowid FROM EMP WHERE Empleado = '1002'",
       "table EMP: 2 rows hold the key Empleado '1002' (rows 2 and 10)"},
      {"LQE", "SELECT rowid FROM LQE WHERE Empleado = '1002'",
       "table LQE: 2 rows hold the key Empleado '1002', F_Retiro 2024-05-15 (rows 2 and 10)"},
      {"TNM", "SELECT min(rowid) FROM TNM", "table TNM: 2 rows hold the key Codigo '01'"},
      {"VARCPT", "SELECT min(rowid) FROM VARCPT", "table VARCPT: 2 rows hold the key Concepto "},
      {"TAB_C", "SELECT min(rowid) FROM TAB_C", "table TAB_C: 2 rows hold the key Posicion 1"},
      {"VSY", "SELECT min(rowid) FROM VSY", "table VSY holds 2 rows; it holds one"},
  };
  // The copy is made once, before any case, so that each case can start again from undamaged data.
  const std::string clean = (dir / "clean.db").string();
  std::filesystem::copy_file(db, clean);
  forEachCase(cases, [&](const Case& c) {
    std::filesystem::copy_file(clean, db, std::filesystem::copy_options::overwrite_existing);
    // Must come before the INSERT: a unique index would refuse the copied row.
    makeOlder();
    // The copy gets the next free rowid, which is why the nine-row EMP and LQE are reported as
    // holding the key in rows 2 and 10.
    exec(
        fmt::format("INSERT INTO {0} SELECT * FROM {0} WHERE rowid = ({1})", c.table, c.duplicate));
    // Taken after the duplicate is in, since in the LQE case the extra header is part of these
    // tables.
    const std::string before = settlementTables();
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"--global", "--json"},
          std::vector<std::string>{"--employee", "1002", "--date", "2024-05-15", "--json"}}) {
      std::vector<std::string> args{"settle", db};
      args.insert(args.end(), how.begin(), how.end());
      CliResult r = runCli(args);
      EXPECT_EQ(r.exitCode, 1) << c.table << " " << how[0];
      EXPECT_NE(r.err.find(c.expected), std::string::npos)
          << c.table << " " << how[0] << ": " << r.err;
      EXPECT_NE(r.err.find("nothing was settled"), std::string::npos) << r.err;
      // Two headers with the same key cannot be told apart by date, so the run must not answer
      // with the advice it gives for several dates.
      EXPECT_EQ(r.err.find("say which with --date"), std::string::npos) << r.err;
      EXPECT_EQ(settlementTables(), before) << c.table << " " << how[0];
    }
    // Left as it is: no unique key where the rows share one; the others got theirs.
    if (std::string(c.table) != "VSY") {
      EXPECT_FALSE(uniqueIndexOn(c.table)) << c.table;
    }
    // Looks at a table other than the damaged one: LQE when EMP holds the duplicate, otherwise
    // EMP.
    EXPECT_TRUE(uniqueIndexOn(std::string(c.table) == "EMP" ? "LQE" : "EMP")) << c.table;
    // An import into that table cannot tell its rows apart; --replace loads it whole.
    if (std::string(c.table) == "EMP") {
      // Exported from the clean copy, so the file repeats no key and the refusal below can only
      // come from the rows already stored.
      CliResult exported = runCli({"export", clean, "EMP"});
      const std::string csv = file("emp.csv", exported.out);
      CliResult in = runCli({"import", db, "EMP", csv, "--update"});
      EXPECT_EQ(in.exitCode, 1);
      EXPECT_NE(in.err.find("table EMP already holds rows that share a key"), std::string::npos)
          << in.err;
      ASSERT_EQ(runCli({"import", db, "EMP", csv, "--replace"}).exitCode, 0);
      // Once --replace has removed the duplicate, the unique key can be made and the run goes
      // through.
      EXPECT_TRUE(uniqueIndexOn("EMP"));
      EXPECT_EQ(runCli({"settle", db, "--global", "--quiet"}).exitCode, 0);
    }
  });
}

// Writes the database does not store as written: each stops the employee's
// settlement, which is rolled back, and nothing is reported that is not stored.
TEST_F(UniqueKeysTest, AWriteThatIsNotStoredAsWrittenStopsTheEmployeesSettlement) {
  // A settlement of 1002 before, whose lines the next run deletes.
  ASSERT_EQ(runCli({"settle", db, "--employee", "1002", "--quiet"}).exitCode, 0);
  struct Case {
    const char* name;
    // RAISE(IGNORE) drops a write without an error, so only the number of changed rows reveals it.
    // In the rowid case a real column of that name hides SQLite's own, so WHERE rowid = 7 matches
    // every copied row. In the INT case the CES line is stored correctly and removed by a later
    // insertion, so a check made right after each write would miss it.
    std::string sql, expected;
  } cases[] = {
      {"a trigger ignores the header's rewrite",
       "CREATE TRIGGER t BEFORE UPDATE ON LQE BEGIN SELECT RAISE(IGNORE); END",
       "table LQE: rewriting row 2 changed 0 rows instead of one"},
      {"a trigger ignores the new lines",
       "CREATE TRIGGER t BEFORE INSERT ON LQD BEGIN SELECT RAISE(IGNORE); END",
       "table LQD: adding a row changed 0 rows instead of one"},
      {"a trigger ignores the deletion of the earlier lines",
       "CREATE TRIGGER t BEFORE DELETE ON LQD BEGIN SELECT RAISE(IGNORE); END",
       "changed 0 rows instead of one"},
      {"a column named rowid makes the deletion of one line reach several",
       "CREATE TABLE x AS SELECT 7 AS rowid, * FROM LQD; DROP TABLE LQD; ALTER TABLE x RENAME TO "
       "LQD",
       "table LQD: deleting row 7 changed"},
      {"a trigger changes the amount written",
       "CREATE TRIGGER t AFTER INSERT ON LQD BEGIN UPDATE LQD SET Valor1 = 0 WHERE rowid = "
       "NEW.rowid; END",
       "column Valor1 holds 0 where the settlement wrote"},
      {"a trigger removes a line written before",
       "CREATE TRIGGER t AFTER INSERT ON LQD WHEN NEW.Concepto = 'INT' BEGIN DELETE FROM LQD WHERE "
       "Concepto = 'CES' "
       "AND Marca = ''; END",
       "table LQD: the line of concept CES written as row"},
      {"a trigger changes the header written",
       "CREATE TRIGGER t AFTER UPDATE ON LQE BEGIN UPDATE LQE SET SalarioBase = 1 WHERE rowid = "
       "NEW.rowid; END",
       "table LQE, row 2: column SalarioBase holds 1 where the settlement wrote"},
      {"a column type stores the quantity in 15 digits",
       "CREATE TABLE x (Empleado TEXT, Fecha TEXT, Concepto TEXT, Base REAL, Valor1 REAL, Tasa "
       "REAL, Cantidad TEXT, "
       "Nota TEXT, Marca TEXT); INSERT INTO x SELECT * FROM LQD; DROP TABLE LQD; ALTER TABLE x "
       "RENAME TO LQD",
       "column Cantidad holds"},
  };
  const std::string clean = (dir / "clean.db").string();
  {
    // The braces close this connection before the file is copied.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // In WAL mode, recent commits can sit in a separate file. The checkpoint moves them into the
    // main one, so the copy includes the settlement just made.
    d.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::filesystem::copy_file(db, clean);
  forEachCase(cases, [&](const Case& c) {
    // Restoring the copy also removes the previous case's trigger, so every case can call its own
    // t.
    std::filesystem::copy_file(clean, db, std::filesystem::copy_options::overwrite_existing);
    exec(c.sql);
    // Read after the case's SQL, because two cases rebuild LQD and one of them gives it an extra
    // column.
    const std::string before = settlementTables();
    CliResult r = runCli({"settle", db, "--employee", "1002", "--json"});
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_NE(r.err.find("employee 1002: "), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("rolled back"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(settlementTables(), before) << c.name << ": the employee's settlement is rolled back";
  });

  // A Global run reports only lines that are stored, whatever it does at the
  // employee whose header cannot be rewritten.
  std::filesystem::copy_file(clean, db, std::filesystem::copy_options::overwrite_existing);
  // The condition limits the trigger to one employee, so the other headers can still be rewritten.
  exec(
      "CREATE TRIGGER t BEFORE UPDATE ON LQE WHEN OLD.Empleado = '1003' BEGIN SELECT "
      "RAISE(IGNORE); END");
  CliResult r = runCli({"settle", db, "--global", "--json"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("employee 1003: table LQE: rewriting row 3 changed 0 rows instead of one"),
            std::string::npos)
      << r.err;
  // The lines of 1003 must go when its header fails, or the table would hold lines without a
  // matching header.
  EXPECT_EQ(value("SELECT count(*) FROM LQD WHERE Empleado = '1003'"), "0");
  // The document is kept while its lines are read (a range over a member of
  // the temporary would read freed memory).
  const nlohmann::json printed =
      r.out.empty() ? nlohmann::json::object() : nlohmann::json::parse(r.out);
  if (printed.contains("lines"))
    for (const auto& l : printed["lines"]) {
      SQLite::Database d(db, SQLite::OPEN_READONLY);
      SQLite::Statement q(
          d, "SELECT count(*) FROM LQD WHERE Empleado = ? AND Concepto = ? AND Valor1 = ?");
      q.bind(1, l["employee"].get<std::string>());
      q.bind(2, l["concept"].get<std::string>());
      q.bind(3, l["amount"].get<double>());
      q.executeStep();
      // Exactly one stored row must match employee, concept and amount: 0 means a line reported
      // but not stored, 2 a line stored twice.
      EXPECT_EQ(q.getColumn(0).getInt(), 1) << l.dump();
    }
}

TEST(UniqueKeysLibrary, ARewriteOrDeletionWithoutARecordReadIsAnError) {
  TempDir tmp;
  const auto path = tmp.path / "keys.db";
  DataLibrary::create(path.string());
  {
    // Only the key is assigned in memory and no record is read, so there is no current row to
    // rewrite or delete. LQD is not touched at all before erase. The inner scope closes the
    // library before the temporary directory goes.
    DataLibrary lib(path.string());
    lib.LQE.clear();
    lib.LQE.Empleado = "1001";
    EXPECT_THROW(lib.LQE.rewrite(), Error);
    EXPECT_THROW(lib.LQD.erase(), Error);
  }
}

}  // namespace
}  // namespace finiquito::testing
