// End-to-end checks of what a payroll department uses: import and export of
// tables, the demo payroll and its statements (table, CSV, JSON, HTML).
// Stopping a run with Ctrl-C is in tests/reliability/interrupt_test.cpp.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "records/tables.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Drives the program from outside: a test prepares a database with init or demo, feeds it CSV
// files or settles it, and then checks the exit status, the two output streams, the files written
// or the rows stored. The fixture adds the shared steps, which are writing an input file into the
// temporary folder, counting rows and settling the demo as JSON. They all work on the same
// database path, db, so init or demo has to run before rows are counted. Tests that need a second
// database make it in the same folder.
class CliProductTest : public TempDirTest {
 protected:
  using TempDirTest::file;
  // This overload would hide the base class's one-argument file() if the using declaration were
  // not there, and it calls that one for the path. It returns the path, ready to be passed to
  // import.
  std::string file(const std::string& name, const std::string& content) {
    std::string p = file(name);
    writeFile(p, content);
    return p;
  }
  // Opened read-only, so a database that does not exist throws instead of being created empty. A
  // count without GROUP BY gives exactly one row, even for an empty table, so one step is enough.
  // The condition goes into the SQL as it stands and must be a literal of the test.
  long count(const std::string& table, const std::string& where = "") {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    SQLite::Statement q(
        d, "SELECT count(*) FROM \"" + table + "\"" + (where.empty() ? "" : " WHERE " + where));
    q.executeStep();
    return static_cast<long>(q.getColumn(0).getInt64());
  }
  // ASSERT_ macros need a function returning void, so failures here are recorded and the code goes
  // on; output that is not JSON then makes parse() throw, which ends the test. The database is
  // left settled, and callers may settle it again.
  nlohmann::json settleDemoJson() {
    EXPECT_EQ(runCli({"demo", db}).exitCode, 0);
    CliResult r = runCli({"settle", db, "--global", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
};

// --- import / export ------------------------------------------------------

TEST_F(CliProductTest, ImportWithBadRowsLoadsNothingAndNamesEveryBadLine) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  std::string csv =
      file("emp.csv",
           "Empleado,Nombre,F_Ingreso,TipoNomina\n"
           "A1,Ana,2020-01-01,01\n"                         // line 2: good
           "A2,Bea,2020-02-30,01\n"                         // line 3: no such day
           "A3333333333333333333333,Carla,2020-01-01,01\n"  // line 4: 23 characters for 20
           "A4,Dora,2020-01-01\n"                           // line 5: a value missing
           "A5,Eva,,01\n");                                 // line 6: good (no date)
  CliResult r = runCli({"import", db, "EMP", csv});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("3 bad row(s), nothing was loaded into EMP"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3: column F_Ingreso (date): '2020-02-30' is not a date"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line 4: column Empleado (text(21)): text of 23 characters is longer than "
                       "the field (20 at most)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line 5: 3 values for 4 columns"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 2"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 6"), std::string::npos) << r.err;
  EXPECT_EQ(count("EMP"), 0) << "no row may be loaded when one is bad";
}

TEST_F(CliProductTest, ImportChecksNumbersAndWholeNumbers) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  // Each of the first three rows fails in its own way: a fraction, a text, and 3000000000, which
  // has no fraction but is above 2,147,483,647, the largest signed 32-bit number. The last gets
  // the same message as the fraction. The fourth row is good and still must not be loaded.
  std::string csv = file("tabc.csv",
                         "Posicion,Concepto,Politica\n"
                         "1.5,CES,LD001\n"
                         "x,INT,LD002\n"
                         "3000000000,VAC,LD003\n"
                         "4,PRI,LD004\n");
  CliResult r = runCli({"import", db, "TAB_C", csv});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("line 2: column Posicion (long): '1.5' is not a whole number"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line 3: column Posicion (long): 'x' is not a number"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line 4: column Posicion (long): '3000000000' is not a whole number"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count("TAB_C"), 0);
}

TEST_F(CliProductTest, ImportRefusesUnknownTablesAndColumnsBeforeTouchingTheDatabase) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  std::string csv = file("x.csv", "Empleado,Nombre\nA1,Ana\n");
  // The whole argument must come back quoted as an unknown name, which shows it was looked up as a
  // table and not run as SQL.
  CliResult r = runCli({"import", db, "EMP; DROP TABLE EMP", csv});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("unknown table 'EMP; DROP TABLE EMP'"), std::string::npos) << r.err;

  // Inside a quoted CSV value a doubled quote stands for one, so the second column name is read as
  // Nombre" FROM EMP; -- and must be refused as a column.
  std::string badColumn = file("y.csv", "Empleado,\"Nombre\"\" FROM EMP; --\"\nA1,Ana\n");
  r = runCli({"import", db, "EMP", badColumn});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("table EMP has no column"), std::string::npos) << r.err;

  std::string twice = file("z.csv", "Empleado,Empleado\nA1,A2\n");
  r = runCli({"import", db, "EMP", twice});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("column Empleado is named twice"), std::string::npos) << r.err;

  r = runCli({"import", db, "EMP", (dir / "missing.csv").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;

  // Status 2 is for a command line that is wrong in itself; the failures above, found in the table
  // name or the file, give 1.
  EXPECT_EQ(runCli({"import", db, "EMP"}).exitCode, 2) << "the file is required";
  EXPECT_TRUE(runCli({"export", db, "NOPE"}).err.find("unknown table 'NOPE'") != std::string::npos);
  // Besides showing that nothing was loaded, this query would throw if the table had been dropped.
  EXPECT_EQ(count("EMP"), 0);
}

TEST_F(CliProductTest, ImportReadsQuotedValuesAndCountsTheirLines) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  // A value over two lines moves the line numbers of the rows after it.
  std::string csv = file("emp.csv",
                         "\xEF\xBB\xBF"
                         "Empleado,Nombre\r\n"
                         "A1,\"Perez, \"\"Juan\"\"\"\r\n"
                         "A2,\"two\nlines\"\r\n"
                         "A3333333333333333333333,x\r\n");
  CliResult r = runCli({"import", db, "EMP", csv});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("line 5: column Empleado"), std::string::npos) << r.err;

  // The same values with plain line feeds and without the bad row. The empty line at the end is
  // not a row, so the count stays at 2.
  csv = file("emp2.csv", "Empleado,Nombre\nA1,\"Perez, \"\"Juan\"\"\"\nA2,\"two\nlines\"\n\n");
  r = runCli({"import", db, "EMP", csv});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("loaded 2 row(s) into EMP"), std::string::npos) << r.err;
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  EXPECT_EQ(d.execAndGet("SELECT Nombre FROM EMP WHERE Empleado = 'A1'").getString(),
            "Perez, \"Juan\"");
  EXPECT_EQ(d.execAndGet("SELECT Nombre FROM EMP WHERE Empleado = 'A2'").getString(), "two\nlines");

  std::string open = file("open.csv", "Empleado,Nombre\nA9,\"never closed\n");
  r = runCli({"import", db, "EMP", open});
  EXPECT_EQ(r.exitCode, 1);
  // The value runs on to the end of the file, but the error names the line where its quote was
  // opened.
  EXPECT_NE(r.err.find("line 2: a quoted value is not closed"), std::string::npos) << r.err;
}

TEST_F(CliProductTest, ImportAppendsOrReplacesAndKeepsOneRowTablesToOneRow) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  // Import adds to what is there: F1 and then F2 make two rows. With --replace the old rows go
  // first, so loading F2 again leaves one row and not three.
  std::string a = file("a.csv", "Codigo,Valor\nF1,1.5\n");
  std::string b = file("b.csv", "Codigo,Valor\nF2,2\n");
  ASSERT_EQ(runCli({"import", db, "FACTOR", a}).exitCode, 0);
  ASSERT_EQ(runCli({"import", db, "factor", b}).exitCode, 0) << "table names in any case";
  EXPECT_EQ(count("FACTOR"), 2);
  ASSERT_EQ(runCli({"import", db, "FACTOR", b, "--replace"}).exitCode, 0);
  EXPECT_EQ(count("FACTOR"), 1);

  // VLD holds a single row, so a second import takes the place of the first without --replace: S,
  // then N, leaves N. A file with two rows is refused, and the N loaded before stays.
  std::string vld1 = file("vld1.csv", "DiaAdicional\nS\n");
  std::string vld2 = file("vld2.csv", "DiaAdicional\nN\n");
  std::string vldBoth = file("vld3.csv", "DiaAdicional\nS\nN\n");
  ASSERT_EQ(runCli({"import", db, "VLD", vld1}).exitCode, 0);
  ASSERT_EQ(runCli({"import", db, "VLD", vld2}).exitCode, 0);
  EXPECT_EQ(count("VLD"), 1);
  EXPECT_EQ(count("VLD", "DiaAdicional = 'N'"), 1);
  CliResult r = runCli({"import", db, "VLD", vldBoth});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("holds one row"), std::string::npos) << r.err;
  EXPECT_EQ(count("VLD", "DiaAdicional = 'N'"), 1);
}

TEST_F(CliProductTest, ExportThenImportGivesTheSameTables) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  // Settled lines and rewritten headers carry fractions, dates and notes.
  ASSERT_EQ(runCli({"settle", db, "--global", "--quiet"}).exitCode, 0);
  std::string copy = (dir / "copy.db").string();
  ASSERT_EQ(runCli({"init", copy}).exitCode, 0);
  for (const TableInfo* t : allTables()) {
    // The round trip is judged on the exported text: database to CSV, CSV into the copy, and the
    // copy to CSV again. A value rounded, cut or changed in type on the way in shows up as a
    // difference between the two exports.
    CliResult out = runCli({"export", db, t->name});
    ASSERT_EQ(out.exitCode, 0) << t->name << ": " << out.err;
    std::string csv = file(std::string(t->name) + ".csv", out.out);
    CliResult in = runCli({"import", copy, t->name, csv});
    ASSERT_EQ(in.exitCode, 0) << t->name << ": " << in.err;
    CliResult again = runCli({"export", copy, t->name});
    EXPECT_EQ(again.out, out.out) << t->name;
  }
  // The copy settles to the same lines.
  CliResult a = runCli({"settle", db, "--global", "--json"});
  CliResult b = runCli({"settle", copy, "--global", "--json"});
  EXPECT_EQ(a.exitCode, 0);
  EXPECT_EQ(b.out, a.out);
  // Two empty results would also be equal, so this makes sure there were lines to compare.
  EXPECT_GT(count("LQD"), 0);
}

// --- the demo and its statements --------------------------------------------

TEST_F(CliProductTest, DemoSettlesEveryConceptAndRefusesThePensionerAndTheIntegralSalary) {
  nlohmann::json j = settleDemoJson();
  std::set<std::string> concepts, employees;
  for (const auto& l : j["lines"]) {
    concepts.insert(l["concept"].get<std::string>());
    employees.insert(l["employee"].get<std::string>());
    EXPECT_GT(l["amount"].get<double>(), 0) << l.dump();
  }
  // The sets drop repeats, and equality works both ways: a concept that is missing and one that is
  // not expected both fail. The same holds for the employees, where 1005 and 1006 are absent
  // because they are refused.
  EXPECT_EQ(concepts, (std::set<std::string>{"CES", "INT", "VAC", "PRI", "IND", "SAL", "VCI", "PRO",
                                             "BRE", "AHO", "PRE", "DED"}));
  EXPECT_EQ(employees,
            (std::set<std::string>{"1001", "1002", "1003", "1004", "1007", "1008", "1009"}));

  std::vector<std::string> texts;
  for (const auto& m : j["messages"]) texts.push_back(m["text"].get<std::string>());
  // Compares whole texts, so a message with anything added before or after does not count.
  auto has = [&](const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  EXPECT_TRUE(has("Empleado JUBILADO - No se Liquida"));
  EXPECT_TRUE(has("Empleado SALARIO INTEGRAL - No se Liquida"));
  EXPECT_TRUE(has("Empleado no activo"))
      << "the inactive employee is told about, and settled all the same";
  // Refusals and the notice of inactivity are information and not errors. Here the start or a part
  // of the text is enough, so variants with more text are checked as well.
  for (const auto& m : j["messages"])
    if (m["text"].get<std::string>().rfind("Empleado no activo", 0) == 0 ||
        m["text"].get<std::string>().find("No se Liquida") != std::string::npos) {
      EXPECT_EQ(m["icon"], "information") << m.dump();
      EXPECT_EQ(m["caption"], "") << m.dump();
    }

  // The resignation gets no indemnity; the fixed-term contract is paid its days to the end.
  int indemnitiesOf1002 = 0;
  for (const auto& l : j["lines"]) {
    if (l["employee"] == "1003") {
      EXPECT_NE(l["concept"], "IND");
    }
    if (l["employee"] == "1002" && l["concept"] == "IND") {
      ++indemnitiesOf1002;
      // From 2024-05-15 to the contract's end on 2024-07-31: 2 months and 16
      // days, 76 commercial days, and the day itself: 77 days of 2,200,000 / 30.
      EXPECT_EQ(l["quantity"].get<double>(), 77);
      // 77 times 2,200,000 / 30 is 5,646,666.67, which is rounded to the whole amount 5,646,667.
      EXPECT_EQ(l["amount"].get<double>(), 5646667);
    }
    if (l["concept"] == "PRE" || l["concept"] == "DED") {
      EXPECT_NE(l["note"], "") << l.dump();
    }
  }
  // The quantity and amount are checked inside the loop, so they would pass unseen if the line
  // were missing. The counter makes a missing line fail, and a doubled one too.
  EXPECT_EQ(indemnitiesOf1002, 1) << "the fixed-term contract ended early is paid its days";
}

TEST_F(CliProductTest, RefusedEmployeeAloneGivesItsMessageAndNoLines) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  CliResult r = runCli({"settle", db, "--employee", "1006"});
  EXPECT_EQ(r.exitCode, 0) << "a refused employee is reported by its message, not by the status";
  // The reason goes to stderr, while stdout still carries the table's closing count, with zeros.
  EXPECT_NE(r.err.find("Empleado SALARIO INTEGRAL - No se Liquida"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("0 header(s) settled, 0 line(s) written"), std::string::npos) << r.out;
  EXPECT_EQ(count("LQD"), 0);
}

TEST_F(CliProductTest, TableGroupsTheLinesByEmployeeWithDescriptionsAndTotals) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  CliResult r = runCli({"settle", db, "--global"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("settling:"), std::string::npos)
      << "no progress display when stderr is not a terminal";
  size_t lucia = r.out.find("Employee 1001  Lucia Mendez");
  size_t carlos = r.out.find("Employee 1002  Carlos Rojas");
  // The positions must be real before they are used: substr throws when it starts at npos.
  ASSERT_NE(lucia, std::string::npos) << r.out;
  ASSERT_NE(carlos, std::string::npos) << r.out;
  // The text from one heading to the next is one employee's statement, so what is found in it
  // cannot come from another. This relies on 1001 being printed before 1002.
  std::string first = r.out.substr(lucia, carlos - lucia);
  EXPECT_NE(first.find("Cesantías"), std::string::npos) << first;
  EXPECT_NE(first.find("Devolución de ahorros (AH-1001-01)"), std::string::npos) << first;
  EXPECT_NE(first.find("Days of service 2,999"), std::string::npos) << first;
  EXPECT_NE(first.find("Total to pay"), std::string::npos) << first;
  // Carlos owes a loan and a cooperative instalment: 600,000 is taken off.
  std::string second = r.out.substr(carlos, r.out.find("Employee 1003") - carlos);
  // The blanks are part of the match, so a change in the column width fails here as well as a
  // wrong sum.
  EXPECT_NE(second.find("Deductions          600,000"), std::string::npos) << second;
  EXPECT_EQ(r.out.find("Employee 1005"), std::string::npos)
      << "refused employees have no statement";
  // The 7 headers are the seven employees that are not refused.
  EXPECT_NE(r.out.find("7 header(s) settled, 64 line(s) written"), std::string::npos) << r.out;
}

TEST_F(CliProductTest, StatementOfOneEmployeeNamesItFromItsOwnRow) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  {
    // The employee's own row stored with trailing blanks in its code, and
    // the row after it with a name that must not be shown.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // The code on the command line has no trailing blanks, so finding this row depends on a
    // comparison that ignores them. A search that missed it and took the next row would print the
    // name set below.
    d.exec("UPDATE EMP SET Empleado = '1002   ' WHERE Empleado = '1002'");
    d.exec("UPDATE EMP SET Nombre = 'Not Carlos' WHERE Empleado = '1003'");
  }
  CliResult r = runCli({"settle", db, "--employee", "1002"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The code is expected without its stored blanks, and the line break shows that nothing follows
  // the name.
  EXPECT_NE(r.out.find("Employee 1002  Carlos Rojas\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Not Carlos"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 header(s) settled"), std::string::npos) << r.out;
}

TEST_F(CliProductTest, CsvHoldsTheSameLinesAsJson) {
  // The demo is settled here for the JSON and once more for the CSV, so the test also needs a
  // second run to give the same lines in the same order.
  nlohmann::json j = settleDemoJson();
  CliResult r = runCli({"settle", db, "--global", "--csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "employee,date,concept,base,amount,rate,quantity,note,description,kind");
  size_t n = 0;
  while (std::getline(in, line)) {
    // This has to stop the test before the index is used. Reading a non-const JSON array one past
    // its end adds a null element, and the size check after the loop would then agree with the
    // longer array.
    ASSERT_LT(n, j["lines"].size());
    const auto& l = j["lines"][n];
    // The demo's texts hold no comma or quote: the fields are the text between commas.
    std::vector<std::string> fields;
    // Splits at each comma and keeps empty fields: "a,,b" gives "a", "" and "b". At the last field
    // no comma is found; the length then becomes very large and substr cuts it to the end of the
    // line.
    for (size_t at = 0;;) {
      const size_t comma = line.find(',', at);
      fields.push_back(line.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // One field for each name in the header. It must hold before the fields are read by index.
    ASSERT_EQ(fields.size(), 10u) << line;
    EXPECT_EQ(fields[0], l["employee"].get<std::string>()) << line;
    EXPECT_EQ(fields[1], l["date"].get<std::string>()) << line;
    EXPECT_EQ(fields[2], l["concept"].get<std::string>()) << line;
    // Numbers in their shortest exact form: read back, the same double.
    EXPECT_EQ(std::stod(fields[3]), l["base"].get<double>()) << line;
    EXPECT_EQ(std::stod(fields[4]), l["amount"].get<double>()) << line;
    EXPECT_EQ(std::stod(fields[5]), l["rate"].get<double>()) << line;
    EXPECT_EQ(std::stod(fields[6]), l["quantity"].get<double>()) << line;
    EXPECT_EQ(fields[7], l["note"].get<std::string>()) << line;
    EXPECT_EQ(fields[8], l["description"].get<std::string>()) << line;
    EXPECT_EQ(fields[9], l["kind"].get<std::string>()) << line;
    ++n;
  }
  // Lines beyond those in the JSON stop the loop above; this catches a CSV that ends too early.
  EXPECT_EQ(n, j["lines"].size());
}

TEST_F(CliProductTest, HtmlHasOnePrintablePagePerSettledEmployeeAndNothingFromOutside) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  std::string html = (dir / "statements.html").string();
  CliResult r = runCli({"settle", db, "--global", "--json", "--html", html});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_NO_THROW(nlohmann::json::parse(r.out)) << "--json stays one JSON object with --html";
  std::string page = readFile(html);
  // rfind from position 0 can match only at the start, so nothing may come before the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  size_t sheets = 0;
  // Each settled employee has one section of this class, so the count must be the 7 headers the
  // table reports for the same demo.
  for (size_t p = page.find("<section class=\"sheet\">"); p != std::string::npos;
       p = page.find("<section class=\"sheet\">", p + 1))
    ++sheets;
  EXPECT_EQ(sheets, 7u);
  EXPECT_NE(page.find("@media print"), std::string::npos);
  EXPECT_NE(page.find("page-break-after: always"), std::string::npos);
  // Each of these is a way for a page to load or run something from elsewhere. The search covers
  // the whole text, so even an address written out in a statement would fail.
  for (const char* outside : {"http:", "https:", "<script", "<link", "src=", "@import", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  EXPECT_NE(page.find("Lucia Mendez"), std::string::npos);
  EXPECT_NE(page.find("Préstamos y anticipos"), std::string::npos);
  EXPECT_EQ(page.find("Maria Gomez"), std::string::npos);

  CliResult bad =
      runCli({"settle", db, "--global", "--html", (dir / "no" / "such" / "dir.html").string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("cannot create"), std::string::npos) << bad.err;
}

TEST_F(CliProductTest, HtmlEscapesWhatThePayrollHolds) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  {
    // The block closes this connection before the program opens the database.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // One name holds the angle brackets, the ampersand and the double quotes together.
    d.exec("UPDATE EMP SET Nombre = '<b>Lucia</b> & \"Co\"' WHERE Empleado = '1001'");
  }
  std::string html = (dir / "s.html").string();
  ASSERT_EQ(runCli({"settle", db, "--employee", "1001", "--html", html}).exitCode, 0);
  std::string page = readFile(html);
  EXPECT_EQ(page.find("<b>Lucia</b>"), std::string::npos);
  // The escaped name is matched as a whole, so a character escaped twice fails just like one left
  // as it was.
  EXPECT_NE(page.find("&lt;b&gt;Lucia&lt;/b&gt; &amp; &quot;Co&quot;"), std::string::npos);
}

// A concept variable that holds a day number may be loaded as a date, and
// shown again as one: the day numbers stored are those of the dates.
TEST_F(CliProductTest, VarcptDatesOfDayNumberVariablesRoundTrip) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  std::string csv = file("varcpt.csv",
                         "Concepto,Nivel,Clave,Variable,Valor\n"
                         "PRI,No,No,Ldf:Fecha,2024-01-01\n"     // ISO
                         "PRI,No,No,Ldf:Fecha_2,01/07/2024\n"   // dd/mm/yyyy
                         "PRO,No,No,Ldf:Fecha,1/7/2024\n"       // one digit
                         "CES,No,No,Ldf:Fecha,81453\n"          // a day number stays
                         "CES,No,No,Ldf:Dias_Sal_Pro,360\n"     // not a day-number variable
                         "BRE,No,No,Ldf:Origen,2024-01-01\n");  // a text stays a text
  CliResult in = runCli({"import", db, "VARCPT", csv});
  ASSERT_EQ(in.exitCode, 0) << in.err;
  CliResult plain = runCli({"export", db, "VARCPT"});
  // The stored form is the day number. From 1 January to 1 July 2024 is 182 days, and 81453 + 182
  // = 81635. The second row also settles the order of day and month: 01/07/2024 read month first
  // would be 7 January, 81459.
  EXPECT_EQ(plain.out,
            "Concepto,Nivel,Clave,Variable,Valor\n"
            "PRI,No,No,Ldf:Fecha,81453\n"
            "PRI,No,No,Ldf:Fecha_2,81635\n"
            "PRO,No,No,Ldf:Fecha,81635\n"
            "CES,No,No,Ldf:Fecha,81453\n"
            "CES,No,No,Ldf:Dias_Sal_Pro,360\n"
            "BRE,No,No,Ldf:Origen,2024-01-01\n");
  CliResult dates = runCli({"export", db, "VARCPT", "--dates"});
  ASSERT_EQ(dates.exitCode, 0) << dates.err;
  // The variable decides what is shown as a date, not how the value was typed: the CES row loaded
  // as 81453 comes out as 2024-01-01, while 360 stays a number.
  EXPECT_EQ(dates.out,
            "Concepto,Nivel,Clave,Variable,Valor\n"
            "PRI,No,No,Ldf:Fecha,2024-01-01\n"
            "PRI,No,No,Ldf:Fecha_2,2024-07-01\n"
            "PRO,No,No,Ldf:Fecha,2024-07-01\n"
            "CES,No,No,Ldf:Fecha,2024-01-01\n"
            "CES,No,No,Ldf:Dias_Sal_Pro,360\n"
            "BRE,No,No,Ldf:Origen,2024-01-01\n");
  // The dates written back load as the same day numbers.
  std::string copy = (dir / "copy.db").string();
  ASSERT_EQ(runCli({"init", copy}).exitCode, 0);
  ASSERT_EQ(runCli({"import", copy, "VARCPT", file("dates.csv", dates.out)}).exitCode, 0);
  // Compared without --dates, so it is the stored numbers that must agree and not just the way
  // they are shown.
  EXPECT_EQ(runCli({"export", copy, "VARCPT"}).out, plain.out);
  // The day number is the one the settlement counts with: the semester
  // bonus of the starter configuration starts there.
  std::string starter = (dir / "starter.db").string();
  // With 15 July as the date of the configuration, the expected start is 1 July, the first day of
  // the half-year that contains it.
  ASSERT_EQ(runCli({"init", starter, "--starter", "--as-of", "2024-07-15"}).exitCode, 0);
  EXPECT_NE(
      runCli({"export", starter, "VARCPT", "--dates"}).out.find("PRI,No,No,Ldf:Fecha,2024-07-01\n"),
      std::string::npos);

  // A date that is not one is refused with its line; nothing is loaded.
  CliResult bad = runCli({"import", copy, "VARCPT",
                          file("bad.csv",
                               "Concepto,Nivel,Clave,Variable,Valor\n"
                               "PRI,No,No,Ldf:Fecha,2024-01-01\n"
                               "PRI,No,No,Ldf:Fecha_2,31/06/2024\n"
                               "PRO,No,No,Ldf:Fecha,1700-01-01\n")});
  // The first row is good. June has no 31st day, and 1700-01-01 is a real date but too early to be
  // stored as a day number, so the two messages differ.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("line 3: column Valor of the day-number variable Ldf:Fecha_2: "
                         "'31/06/2024' is not a date"),
            std::string::npos)
      << bad.err;
  EXPECT_NE(
      bad.err.find(
          "line 4: column Valor of the day-number variable Ldf:Fecha: '1700-01-01' is earlier"),
      std::string::npos)
      << bad.err;
  EXPECT_EQ(count("VARCPT"), 6);
  // `check` points a date stored by other means at its day number.
  {
    SQLite::Database d(copy, SQLite::OPEN_READWRITE);
    // Writing with SQL goes round the conversion that import makes, so the variable now holds the
    // text of the date instead of 81453.
    d.exec(
        "UPDATE VARCPT SET Valor = '2024-01-01' WHERE Concepto = 'PRI' AND Variable = 'Ldf:Fecha';"
        "INSERT INTO TAB_C (Posicion, Concepto, Politica) VALUES (1, 'PRI', 'LD004')");
  }
  CliResult check = runCli({"check", copy});
  // The advice must give the number to write, the same one that import stored for this date above.
  EXPECT_NE(check.out.find("write the day number 81453"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace finiquito::testing
