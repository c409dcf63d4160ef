// Statements that tell the whole truth: the lines entered by hand on them
// and in their totals, one rounding rule for every figure, the description
// and kind of every line, texts a spreadsheet would run written inert, the
// employee of each message, and the summary of a Global run.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "support/cli.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

using StatementTruthTest = DemoDbTest;

// Hand-entered rows carry Marca 'M' and join the statement by employee and date together. The same
// database is settled three times here, as text, as JSON and to HTML. The rows must therefore
// outlive each run and count only once in it, or the last net pay would no longer be 9,889,852.
TEST_F(StatementTruthTest, LinesEnteredByHandAreOnTheStatementAndInItsTotals) {
  // Employee 1002's statement: 10,289,852 earned, 600,000 taken off. A bonus
  // and a deduction entered by hand on the termination date, and one of
  // another date, which is not this settlement's.
  exec(
      "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
      "VALUES "
      "('1002', '2024-05-15', 'BON', 0, 250000, 0, 0, 'acuerdo', 'M'), "
      "('1002', '2024-05-15', 'DED', 0, 50000, 0, 0, 'multa', 'M'), "
      "('1002', '2024-04-30', 'BON', 0, 999999, 0, 0, '', 'M')");
  CliResult r = runCli({"settle", db, "--employee", "1002"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("* BON (acuerdo)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("* entered by hand, kept by the settlement"), std::string::npos) << r.out;
  // 10,289,852 + 250,000 = 10,539,852 earned, 600,000 + 50,000 = 650,000 taken off, and the
  // difference is 9,889,852. Label and figure are matched with the spaces between them, so a
  // change of column width breaks these checks too.
  EXPECT_NE(r.out.find("Earnings       10,539,852"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Deductions          650,000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total to pay        9,889,852"), std::string::npos) << r.out;
  // Had the row of 2024-04-30 been taken in, its own line would show this amount and the earnings
  // would read 11,539,851.
  EXPECT_EQ(r.out.find("999,999"), std::string::npos)
      << "a line of another date is not this statement's";

  r = runCli({"settle", db, "--employee", "1002", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  // The ten lines of the run and the two kept ones are in separate lists, so a reader of the JSON
  // has to add both to reach the totals.
  EXPECT_EQ(j["lines"].size(), 10u) << "\"lines\" stays the lines written by this run";
  // This one stops the test on failure, because the second element is read by its index below.
  ASSERT_EQ(j["kept"].size(), 2u);
  for (const auto& k : j["kept"]) {
    EXPECT_EQ(k["mark"], "M");
    EXPECT_EQ(k["employee"], "1002");
    EXPECT_EQ(k["date"], "2024-05-15");
    for (const char* key :
         {"concept", "base", "amount", "rate", "quantity", "note", "description", "kind"})
      EXPECT_TRUE(k.contains(key)) << key;
  }
  // DED comes after BON both in order of entry and by code. Its amount was entered as a positive
  // 50,000, so it is the kind, not a sign, that tells a reader to subtract it.
  EXPECT_EQ(j["kept"][1]["kind"], "deduction");

  const std::string html = (dir / "s.html").string();
  ASSERT_EQ(runCli({"settle", db, "--employee", "1002", "--html", html}).exitCode, 0);
  const std::string page = readFile(html);
  EXPECT_NE(page.find("(entered by hand)"), std::string::npos);
  EXPECT_NE(page.find("9,889,852"), std::string::npos);
}

// Halves go away from zero on both sides: 2.5 gives 3, where rounding half to even would give 2,
// and -27312.5 gives -27,313. The decimal reading of the value counts, not its binary one: the
// double nearest to 1.005 lies just below it, yet 1.01 is expected. A negative that rounds to zero
// loses its sign, and 1e20 is beyond a 64-bit integer, so the digits cannot be produced through
// one.
TEST(StatementRounding, EveryFigureIsRoundedByTheConversionRule) {
  // A value that the line rounds to 27,313 reads 27,313 in the header too
  // (the binary rounding of printf gave 27,312).
  struct Case {
    double value;
    int decimals;
    const char* shown;
  } cases[] = {
      {27312.5, 0, "27,313"},
      {-27312.5, 0, "-27,313"},
      {0.5, 0, "1"},
      {2.5, 0, "3"},
      {1.005, 2, "1.01"},
      {1234567.125, 2, "1,234,567.13"},
      {-0.004, 2, "0.00"},
      {879188.8888888, 0, "879,189"},
      {1e20, 0, "100,000,000,000,000,000,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::formatAmount(c.value, c.decimals), c.shown) << c.value;
}

// Three leading characters are tried, '=', '@' and '-', in two different columns. In the CSV such
// a text gets an apostrophe in front, which makes a spreadsheet take the cell as text.
TEST_F(StatementTruthTest,
       CsvAndJsonLinesCarryTheirDescriptionAndKindAndNoFormulaReachesASpreadsheet) {
  // This description also holds commas and double quotes, so the apostrophe and the ordinary CSV
  // quoting have to work on the same field.
  exec(
      "UPDATE CONCEPTO SET Descripcion = '=HYPERLINK(\"http://example.com\",\"x\")' WHERE Concepto "
      "= 'CES'");
  // The loan's number reaches the statement as the note of its line, so the note column needs the
  // same treatment as the description.
  exec("UPDATE MSP SET Numero = '@SUM(A1)' WHERE Empleado = '1002'");
  exec("UPDATE CONCEPTO SET Descripcion = '-2+3' WHERE Concepto = 'INT'");
  CliResult r = runCli({"settle", db, "--employee", "1002", "--csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "employee,date,concept,base,amount,rate,quantity,note,description,kind");
  // A set drops duplicates, so a size of ten means ten different rows.
  std::set<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.insert(line);
  EXPECT_EQ(rows.size(), 10u);
  auto has = [&](const std::string& part) {
    for (const std::string& row : rows)
      if (row.find(part) != std::string::npos) return true;
    return false;
  };
  // The apostrophe stands inside the quotes: a spreadsheet removes the CSV quoting first and only
  // then looks at how the text begins.
  EXPECT_TRUE(has(",\"'=HYPERLINK(\"\"http://example.com\"\",\"\"x\"\")\",earning")) << r.out;
  EXPECT_TRUE(has(",'-2+3,earning")) << r.out;
  EXPECT_TRUE(has(",'@SUM(A1),Préstamos y anticipos,deduction")) << r.out;
  EXPECT_FALSE(has(",=HYPERLINK")) << r.out;

  // The JSON and the export keep the texts as they are.
  r = runCli({"settle", db, "--employee", "1002", "--json"});
  nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["lines"][0]["description"], "=HYPERLINK(\"http://example.com\",\"x\")");
  EXPECT_EQ(j["lines"][0]["kind"], "earning");
  for (const auto& l : j["lines"])
    EXPECT_EQ(l["kind"], l["concept"] == "PRE" || l["concept"] == "DED" ? "deduction" : "earning")
        << l.dump();
  // The export still quotes the field and doubles its inner quotes, as CSV needs, but adds no
  // apostrophe, so the value read back equals the one in the table.
  CliResult e = runCli({"export", db, "CONCEPTO"});
  EXPECT_NE(e.out.find("CES,\"=HYPERLINK(\"\"http://example.com\"\",\"\"x\"\")\""),
            std::string::npos)
      << e.out;
}

// The summary is checked against the lists of the same JSON document, then looked for in each of
// the other outputs. The hand-entered bonus makes sure that kept lines are counted apart from
// written ones and still enter the sums.
TEST_F(StatementTruthTest, AGlobalRunEndsWithItsSummaryAndMessagesNameTheirEmployee) {
  exec(
      "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
      "VALUES "
      "('1002', '2024-05-15', 'BON', 0, 250000, 0, 0, 'acuerdo', 'M')");
  CliResult r = runCli({"settle", db, "--global", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  const nlohmann::json& s = j["summary"];
  // Seven settled and two refused make up the nine headers of the demo. A refusal is not an error:
  // the run exits with 0 and the count of headers not settled for errors stays at 0.
  EXPECT_EQ(s["headers_settled"], 7);
  EXPECT_EQ(s["headers_refused"], 2);
  std::set<std::string> refused;
  for (const auto& f : s["refused"]) {
    refused.insert(f["employee"].get<std::string>());
    EXPECT_FALSE(f["reasons"].empty()) << f.dump();
  }
  EXPECT_EQ(refused, (std::set<std::string>{"1005", "1006"}));
  EXPECT_EQ(s["lines_written"], 64);
  EXPECT_EQ(s["lines_kept"], 1);
  EXPECT_EQ(s["headers_not_settled_for_errors"], 0);
  double earnings = 0, deductions = 0;
  // The totals are added up again from both lists, with the kind choosing the side. The comparison
  // below has no tolerance, so it relies on amounts whose sums are exact in a double, as whole
  // units are.
  for (const auto* list : {&j["lines"], &j["kept"]})
    for (const auto& l : *list)
      (l["kind"] == "deduction" ? deductions : earnings) += l["amount"].get<double>();
  EXPECT_EQ(s["earnings"].get<double>(), earnings);
  EXPECT_EQ(s["deductions"].get<double>(), deductions);
  EXPECT_EQ(s["net_pay"].get<double>(), earnings - deductions);
  // Each message names the employee it concerns.
  bool pensioner = false, vacation = false;
  // Both flags start false, so a message that never appears fails the test as well. The vacation
  // message may come for several employees, hence the "or" that keeps an earlier match; for the
  // pensioner the last such message decides.
  for (const auto& m : j["messages"]) {
    if (m["text"] == "Empleado JUBILADO - No se Liquida") pensioner = m["employee"] == "1005";
    if (m["text"] == "Empleado sin registro de vacaciones pagadas")
      vacation = vacation || m["employee"] == "1002";
    EXPECT_TRUE(m.contains("employee")) << m.dump();
  }
  EXPECT_TRUE(pensioner);
  EXPECT_TRUE(vacation);

  // The terminal table, and stderr with --csv (whose stdout stays the lines).
  r = runCli({"settle", db, "--global"});
  // The text runs over the line break, so it also fixes the order: the refused count directly
  // follows the settled one.
  EXPECT_NE(r.out.find("Summary\n  Headers settled                                         7\n  "
                       "Headers refused"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Empleado SALARIO INTEGRAL - No se Liquida"), std::string::npos);
  r = runCli({"settle", db, "--global", "--csv"});
  EXPECT_NE(r.err.find("Summary"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Net pay"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Summary"), std::string::npos);
  const std::string html = (dir / "g.html").string();
  ASSERT_EQ(runCli({"settle", db, "--global", "--html", html}).exitCode, 0);
  EXPECT_NE(readFile(html).find("Summary of the run"), std::string::npos);
}

}  // namespace
}  // namespace finiquito::testing
