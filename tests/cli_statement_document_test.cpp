// The statement as the document a company issues, end to end: the demo's
// statements in Spanish on the terminal, in HTML and in PDF (read back with
// poppler's tools), the language chosen by --lang or the locale variables,
// the machine forms of JSON and CSV kept, databases without the company table
// or the identity document, and a statement longer than a page.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "finiquito/day_number.hpp"
#include "i18n/translate.hpp"
#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Produces final settlement statements on the terminal, in HTML, PDF, JSON and CSV, and checks the
// text a reader would find in each. Most tests create the demo payroll, run settle through the
// command line and read the written files back, PDFs through poppler's tools. LongStatementTest
// instead builds a settlement in memory and hands it to the HTML and PDF writers, to control how
// many lines it has. Language is covered along the way: the option, the locale variables, and a
// translation catalogue compiled during the test. The poppler and msgfmt programs have to be
// installed for the tests that run them.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

class StatementDocumentTest : public TempDirTest {
 protected:
  std::string path(const std::string& name) const { return file(name); }
  // The connection closes when the call returns, before the next command opens the database.
  void sql(const std::string& statement) {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(statement);
  }
  // The text of each page of a PDF, by pdftotext (pages end with a form feed).
  static std::vector<std::string> pdfPages(const std::string& pdf) {
    // The final "-" sends the text to standard output, and -layout keeps labels and amounts side
    // by side as on the page.
    CliResult r = runProgram("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> pages;
    std::string page;
    // A page is added only at its form feed, so the number of entries is the number of pages, and
    // an empty page still counts.
    for (char c : r.out) {
      if (c == '\f') {
        pages.push_back(page);
        page.clear();
      } else {
        page.push_back(c);
      }
    }
    return pages;
  }
  // Renders one page with pdftoppm as a grey map and returns the share of
  // its pixels that are ink.
  double inkOnPage(const std::string& pdf, int page) {
    const std::string base = path("page");
    // With -singlefile the image is named after the base alone, without a page number, so the path
    // opened next is known.
    CliResult r = runProgram("pdftoppm", {"-gray", "-r", "40", "-f", std::to_string(page), "-l",
                                          std::to_string(page), "-singlefile", pdf, base});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Left unread, it would be
    // counted as a pixel and the size check would fail.
    in.get();
    EXPECT_EQ(magic, "P5");
    // A4 at 40 dots an inch.
    EXPECT_NEAR(width, 331, 2);
    // An A4 sheet is about 8.27 by 11.69 inches, which at 40 dots an inch gives 331 by 468.
    EXPECT_NEAR(height, 468, 2);
    std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    size_t ink = 0;
    // Values run from 0 for black to 255 for white, and anything darker than 160 counts as ink.
    // The cast matters where char is signed: white would be -1 and count as ink.
    for (char p : pixels) ink += static_cast<unsigned char>(p) < 160;
    // An image without pixels gives 0 instead of a division by zero.
    return pixels.empty() ? 0 : static_cast<double>(ink) / pixels.size();
  }
};

TEST_F(StatementDocumentTest, SpanishStatementsOfTheDemoOnTheTerminalInHtmlAndInPdf) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  const std::string html = path("liquidaciones.html"), pdf = path("liquidaciones.pdf");
  // One run writes all three forms, so they show the same settlement. In the severance row below,
  // 2,362,000 / 30 x 11.1667 = 879,189; the quantity is printed as 11,17.
  CliResult r = runCli({"settle", db, "--global", "--lang", "es", "--html", html, "--pdf", pdf});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The terminal: Spanish labels, amounts with a decimal comma, dd/mm/yyyy.
  for (const char* expected :
       {"Empleado 1002  Carlos Rojas\n  Ingreso 01/08/2023   retiro 15/05/2024   motivo TAN\n"
        "  Días de servicio 284   salario base 2.200.000,00\n",
        "  CES   Cesantías                                    2.362.000,00      11,17     0,00     "
        "     879.189\n",
        "                                                                         Neto a pagar     "
        "   "
        "9.689.852\n",
        "7 liquidación(es) hecha(s), 64 línea(s) escrita(s)\n"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  // The messages of the settlement rules stay as the rules word them.
  EXPECT_NE(r.err.find("Empleado JUBILADO - No se Liquida\n"), std::string::npos) << r.err;
  // The notice about the written file goes to the error stream, which keeps standard output for
  // the statements.
  EXPECT_NE(r.err.find("se escribieron 7 liquidación(es) en " + pdf), std::string::npos) << r.err;

  // The HTML: the company, the identity document, the amount in words, the
  // approval block; the totals once per statement.
  const std::string page = readFile(html);
  EXPECT_NE(page.find("<html lang=\"es\">"), std::string::npos);
  for (const char* expected :
       {"Textiles del Valle S.A.S.", "NIT 900.482.117-3", "Carrera 8 # 12-45 \xC2\xB7 Cali",
        "Liquidación final del contrato de trabajo",
        "Carlos Rojas &middot; documento de identidad CC 80.264.517",
        "Son: nueve millones seiscientos ochenta y nueve mil ochocientos cincuenta y dos pesos",
        "Son: cincuenta y cuatro millones veintiún mil ochenta y cuatro pesos", "Elaboró", "Aprobó",
        "Recibí conforme", "Documento de identidad: CC 80.264.517", "Indemnización por terminación",
        "<td>15/05/2024</td>", "2.200.000,00"})
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  // Seven statements and one total each; a total repeated inside a statement would raise the
  // count.
  EXPECT_EQ(occurrences(page, "Neto a pagar"), 7u);
  EXPECT_EQ(page.find("<tfoot"), std::string::npos) << "a table foot repeats on every printed page";

  // The PDF: one page per demo statement here, each with the same document.
  const std::vector<std::string> pages = pdfPages(pdf);
  // Fatal, because the second page is indexed next.
  ASSERT_EQ(pages.size(), 7u);
  const std::string& carlos = pages[1];
  for (const char* expected :
       {"Carlos Rojas (empleado 1002)", "Página 1 de 1", "Textiles del Valle S.A.S.",
        "NIT 900.482.117-3", "Liquidación final del contrato de trabajo", "CC 80.264.517",
        "Cesantías", "Préstamos y anticipos", "2.362.000,00", "15/05/2024", "Neto a pagar",
        "9.689.852", "Elaboró", "Aprobó", "Recibí conforme", "Impreso el "})
    EXPECT_NE(carlos.find(expected), std::string::npos) << expected << "\n" << carlos;
  // The amount in words may wrap; its words come in order.
  std::string flat;
  // Line breaks and runs of spaces become one space, and leading ones are dropped, so "ocho  \n
  // mil" becomes "ocho mil" and a sentence can be found however it wraps.
  for (char c : carlos)
    flat += (c == '\n' || c == ' ') ? (flat.empty() || flat.back() == ' ' ? "" : " ")
                                    : std::string(1, c);
  EXPECT_NE(
      flat.find(
          "Son: nueve millones seiscientos ochenta y nueve mil ochocientos cincuenta y dos pesos"),
      std::string::npos)
      << flat;
  // Extracted text does not prove that anything is drawn. The page is rendered, and its ink must
  // be more than 1 % and less than half of the surface, which rules out a blank or a blackened
  // page.
  const double ink = inkOnPage(pdf, 2);
  EXPECT_GT(ink, 0.01) << "page 2 renders with text on it";
  EXPECT_LT(ink, 0.5);
}

TEST_F(StatementDocumentTest,
       EnglishStatementsCarryTheSameDocumentAndJsonAndCsvKeepTheirMachineForms) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  const std::string pdf = path("s.pdf"), html = path("s.html");
  // No language is given, so this run also shows that English is the default.
  CliResult en = runCli({"settle", db, "--employee", "1002", "--pdf", pdf, "--html", html});
  ASSERT_EQ(en.exitCode, 0) << en.err;
  EXPECT_NE(en.out.find("  Days of service 284   salary base 2,200,000.00\n"), std::string::npos)
      << en.out;
  // at(0) throws if the PDF has no page, which fails the test cleanly where plain indexing would
  // be undefined.
  const std::string text = pdfPages(pdf).at(0);
  for (const char* expected :
       {"Final settlement statement", "Tax id 900.482.117-3", "2,362,000.00", "2024-05-15",
        "Prepared by", "Approved by", "Received by", "Identity document: CC 80.264.517",
        "In words: nine million six hundred eighty-nine thousand eight hundred fifty-two"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_NE(
      readFile(html).find(
          "In words: nine million six hundred eighty-nine thousand eight hundred fifty-two pesos"),
      std::string::npos);

  // JSON and CSV are for programs: the same bytes in either language.
  forEachCase(std::vector<const char*>{"--json", "--csv"}, [&](const char* form) {
    CliResult e = runCli({"settle", db, "--global", form, "--lang", "en"});
    // The same database is settled a second time, so equal output also requires that settling
    // again gives the same result.
    CliResult s = runCli({"settle", db, "--global", form, "--lang", "es"});
    ASSERT_EQ(e.exitCode, 0);
    ASSERT_EQ(s.exitCode, 0);
    EXPECT_EQ(e.out, s.out) << form;
    // Numbers carry no thousands separators and dates stay in ISO form, even with Spanish asked
    // for.
    EXPECT_NE(s.out.find("2362000"), std::string::npos) << form;
    EXPECT_NE(s.out.find("2024-05-15"), std::string::npos) << form;
  });
}

TEST_F(StatementDocumentTest, LanguageFromLangOrTheLocaleVariables) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  struct Case {
    Env env;
    std::vector<std::string> options;
    bool spanish;
  };
  // The cases fix the order of precedence: --lang wins over LC_ALL, LC_ALL over LANG, and
  // LC_MESSAGES over LANG. With nothing set, the text is English. LC_ALL=C.UTF-8 gives English
  // although LANG asks for Spanish.
  const Case cases[] = {
      {{}, {}, false},
      {{{"LANG", "es_CO.UTF-8"}}, {}, true},
      {{{"LANG", "en_US.UTF-8"}}, {}, false},
      {{{"LC_MESSAGES", "es_ES.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {}, true},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "es_CO.UTF-8"}}, {}, false},
      {{{"LC_ALL", "es_MX.UTF-8"}}, {}, true},
      {{{"LANG", "es_CO.UTF-8"}}, {"--lang", "en"}, false},
      {{{"LANG", "es_CO.UTF-8"}}, {"--lang=en"}, false},
      {{}, {"--lang", "es"}, true},
  };
  forEachCase(cases, [&](const Case& c) {
    std::vector<std::string> args = {"settle", db, "--employee", "1002"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliResult r = runCli(args, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Names the failing case by its first variable and first option only, which is enough to tell
    // the cases apart.
    const std::string label =
        (c.env.empty() ? "" : c.env.front().first + "=" + c.env.front().second) + " " +
        (c.options.empty() ? "" : c.options.front());
    // Both totals are looked for, so a statement mixing the two languages fails as well as one in
    // the wrong language.
    EXPECT_EQ(r.out.find("Neto a pagar") != std::string::npos, c.spanish) << label;
    EXPECT_EQ(r.out.find("Total to pay") != std::string::npos, !c.spanish) << label;
  });
  // --lang before the command too, and the command line's own texts.
  CliResult help = runCli({"--lang", "es", "settle", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("liquida todas las liquidaciones pendientes"), std::string::npos)
      << help.out;
  CliResult missing = runCli({"settle", path("no-such.db"), "--global"}, {{"LANG", "es_CO.UTF-8"}});
  // A missing database is a failure of the run, code 1; the missing choice of employees below is
  // an error of the command line, code 2.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "finiquito: la base de datos " + path("no-such.db") + " no existe\n");
  CliResult usage = runCli({"settle", db}, {{"LANG", "es_CO.UTF-8"}});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("indique --global o --employee"), std::string::npos) << usage.err;
  // An unknown language is refused and not quietly replaced by English.
  CliResult other = runCli({"settle", db, "--global", "--lang", "fr"});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_NE(other.err.find("--lang"), std::string::npos) << other.err;
}

TEST_F(StatementDocumentTest, TranslationWhosePlaceholdersDoNotFitFallsBackToEnglish) {
  // A catalogue of its own, found first through FINIQUITO_LOCALEDIR, with a
  // translation that asks for more values than the text has.
  const auto folder = dir / "locale" / "es" / "LC_MESSAGES";
  // gettext looks for a catalogue under language/LC_MESSAGES in the locale folder, so this layout
  // and the file name finiquito.mo are both needed.
  std::filesystem::create_directories(folder);
  // The entry with the empty msgid is the catalogue's header and declares its encoding. The first
  // translation has two placeholders for one value, the second has the right number.
  std::ofstream(path("bad.po"))
      << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
         "msgid \"created {}\"\nmsgstr \"se creó {} con {}\"\n\n"
         "msgid \"created the demo payroll in {}\"\nmsgstr \"nómina creada en {}\"\n";
  CliResult compiled =
      runProgram(FINIQUITO_MSGFMT, {"-o", (folder / "finiquito.mo").string(), path("bad.po")});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
  const Env env = {{"FINIQUITO_LOCALEDIR", (dir / "locale").string()}, {"LANG", "es_CO.UTF-8"}};
  CliResult init = runCli({"init", db}, env);
  EXPECT_EQ(init.exitCode, 0);
  // The value still appears in the English text; the faulty translation costs neither the message
  // nor the exit code.
  EXPECT_EQ(init.err, "created " + db + "\n");
  CliResult demo = runCli({"demo", path("d.db")}, env);
  // A translation from the same catalogue is used here, which proves that the catalogue was found.
  // Otherwise the English text above could simply mean that nothing was loaded.
  EXPECT_EQ(demo.err, "nómina creada en " + path("d.db") + "\n");
}

TEST_F(StatementDocumentTest, DatabaseWithoutCompanyTableOrIdentityDocumentKeepsWorking) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  // Turns the demo into a database that lacks the company table and the column with the identity
  // document.
  sql("DROP TABLE EMPRESA");
  sql("ALTER TABLE EMP DROP COLUMN Documento");
  const std::string html = path("s.html"), pdf = path("s.pdf");
  CliResult r = runCli({"settle", db, "--employee", "1002", "--html", html, "--pdf", pdf});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Total to pay        9,689,852"), std::string::npos) << r.out;
  const std::string page = readFile(html);
  EXPECT_EQ(page.find("class=\"company\""), std::string::npos);
  EXPECT_EQ(page.find("Identity document CC"), std::string::npos);
  // A ruled blank takes the place of the missing number, so the document can be completed by hand.
  EXPECT_NE(page.find("Identity document: ______"), std::string::npos);
  EXPECT_NE(page.find("In words: nine million"), std::string::npos);
  const std::string text = pdfPages(pdf).at(0);
  EXPECT_EQ(text.find("Tax id"), std::string::npos) << text;
  EXPECT_NE(text.find("Carlos Rojas"), std::string::npos) << text;

  // Export writes the identity document blank; a load that names it adds the
  // column to the older database, and the statement shows it.
  CliResult exported = runCli({"export", db, "EMP"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // Documento is in the header although the table has no such column at this point.
  EXPECT_NE(exported.out.find(",F_CorteCes,Documento\n"), std::string::npos)
      << exported.out.substr(0, 300);
  std::ofstream(path("company.csv"))
      << "Nombre,NIT,Ciudad\nPanadería La Espiga Ltda.,800.111.222-1,Medellín\n";
  // The table was dropped above, so the import has to create it before loading the row.
  CliResult company = runCli({"import", db, "EMPRESA", path("company.csv")});
  ASSERT_EQ(company.exitCode, 0) << company.err;
  std::ofstream(path("emp.csv")) << "Empleado,Nombre,F_Ingreso,TipoNomina,ClaseNomina,Documento\n"
                                    "2001,Ana Ríos,2020-01-01,01,01,CC 43.210.987\n";
  // Loaded without --replace, so employee 1002 stays in the table and can be settled again below.
  CliResult loaded = runCli({"import", db, "EMP", path("emp.csv")});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  EXPECT_EQ(d.execAndGet("SELECT Documento FROM EMP WHERE Empleado = '2001'").getString(),
            "CC 43.210.987");
  // Employees who were there before the column was added read as blank.
  EXPECT_EQ(d.execAndGet("SELECT Documento FROM EMP WHERE Empleado = '1002'").getString(), "");
  // Settles the same employee again after the imports; the company block must now appear where it
  // was missing.
  CliResult again = runCli({"settle", db, "--employee", "1002", "--html", html});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string withCompany = readFile(html);
  EXPECT_NE(withCompany.find("Panadería La Espiga Ltda."), std::string::npos);
  EXPECT_NE(withCompany.find("Tax id 800.111.222-1"), std::string::npos);
  EXPECT_NE(withCompany.find("Medellín"), std::string::npos);
}

// A statement of many lines, written by the library's writers.
class LongStatementTest : public StatementDocumentTest {
 protected:
  app::SettleOutcome outcome(int lines) {
    app::SettleOutcome r;
    LqeRecord h;
    h.Empleado = "1001";
    h.F_Retiro = *DayNumber::parseIso("2024-06-30");
    h.F_Ingreso = *DayNumber::parseIso("2016-03-01");
    h.MotRetiro = "DSJ";
    h.SalarioBase = 3000000;
    r.headers.push_back(h);
    for (int i = 0; i < lines; ++i) {
      WrittenLine l;
      l.employee = "1001";
      l.date = h.F_Retiro;
      l.conceptCode = i % 2 ? "PRE" : "CES";  // a deduction every other line
      l.base = 3000000;
      l.amount = 1000 * (i + 1);
      // The numbered note makes each line unique in the output, which lets the test follow them
      // across pages.
      l.note = "N-" + std::to_string(i + 1);
      r.lines.push_back(l);
    }
    return r;
  }
};

TEST_F(LongStatementTest, NameAndCodeOnEveryPageTotalsOnceAtTheEnd) {
  // The demo supplies what the outcome lacks, such as the name of employee 1001.
  app::createDemo(db);
  const app::SettleOutcome r = outcome(120);
  const std::string pdf = path("long.pdf"), html = path("long.html");
  {
    // The block closes both streams, so the files are complete before pdftotext and the HTML
    // checks read them.
    std::ofstream pdfFile(pdf, std::ios::binary), htmlFile(html, std::ios::binary);
    app::writePdf(pdfFile, pdf, db, r);
    app::writeHtml(htmlFile, db, r);
  }

  const std::vector<std::string> pages = pdfPages(pdf);
  // With at least three pages there is one in the middle, neither first nor last.
  ASSERT_GE(pages.size(), 3u);
  const std::string count = std::to_string(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::string& text = pages[p];
    EXPECT_NE(text.find("Lucia Mendez (employee 1001)"), std::string::npos) << "page " << p + 1;
    EXPECT_NE(text.find("Page " + std::to_string(p + 1) + " of " + count), std::string::npos)
        << text;
    // A page that holds only the totals and signatures needs no column headings.
    if (text.find("(N-") != std::string::npos) {
      EXPECT_NE(text.find("Description"), std::string::npos)
          << "the headings above the lines of page " << p + 1;
    }
    // Comparing the two truth values checks both sides at once: the total is on the last page and
    // on no other.
    EXPECT_EQ(text.find("Total to pay") != std::string::npos, p + 1 == pages.size())
        << "page " << p + 1;
    EXPECT_EQ(text.find("Received by") != std::string::npos, p + 1 == pages.size())
        << "page " << p + 1;
  }
  // Every line once, in order, across the pages.
  std::string all;
  for (const std::string& p : pages) all += p;
  size_t at = 0;
  // Each search starts where the last one ended, so a line out of order is not found. The closing
  // bracket keeps N-1 from matching N-10.
  for (int i = 1; i <= 120; ++i) {
    const size_t found = all.find("(N-" + std::to_string(i) + ")", at);
    ASSERT_NE(found, std::string::npos) << "line " << i;
    at = found;
  }
  // 60 earnings 1,000 + 3,000 + ... + 119,000; 60 deductions 2,000 + ... + 120,000.
  EXPECT_NE(pages.back().find("3,600,000"), std::string::npos) << pages.back();
  // The earnings average 60,000 and the deductions 61,000, so 60 of each make 3,600,000 and
  // 3,660,000. The net is -60,000, which also tests a negative amount in figures and in words.
  EXPECT_NE(pages.back().find("3,660,000"), std::string::npos) << pages.back();
  EXPECT_NE(pages.back().find("-60,000"), std::string::npos) << pages.back();
  EXPECT_NE(pages.back().find("minus sixty thousand pesos"), std::string::npos) << pages.back();
  EXPECT_GT(inkOnPage(pdf, 2), 0.01);

  // The printed HTML: the name and code in the heading rows that repeat on
  // every page, the totals once after the lines.
  const std::string page = readFile(html);
  const size_t head = page.find("<thead>");
  ASSERT_NE(head, std::string::npos);
  // The search starts at the table's head, so the same words in a title further up cannot satisfy
  // it.
  EXPECT_LT(page.find("Final settlement statement of Lucia Mendez (employee 1001)", head),
            page.find("</thead>"));
  EXPECT_EQ(occurrences(page, "Total to pay"), 1u);
  // N-120 is the note of the last line, so the total has to come after all of them.
  EXPECT_GT(page.find("Total to pay"), page.find(">N-120<"));
  EXPECT_EQ(page.find("<tfoot"), std::string::npos);
}

TEST_F(StatementDocumentTest, PdfThatCannotBeWrittenIsAnErrorAndNoEmployeeGivesOnePage) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  // The folder does not exist, so the file cannot be created; the run must end with an error that
  // names the path.
  CliResult bad = runCli({"settle", db, "--employee", "1002", "--pdf", path("no/such/dir.pdf")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("cannot create " + path("no/such/dir.pdf")), std::string::npos) << bad.err;
  // A run that settles nobody still writes a document that says so.
  const std::string pdf = path("none.pdf");
  CliResult none = runCli({"settle", db, "--employee", "1005", "--pdf", pdf, "--lang", "es"});
  // Settling nobody is not an error: the run ends with 0 and still writes its one page.
  ASSERT_EQ(none.exitCode, 0) << none.err;
  const std::vector<std::string> pages = pdfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("No se liquidó ningún empleado."), std::string::npos) << pages[0];
}

}  // namespace
}  // namespace finiquito::testing
