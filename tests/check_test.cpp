// `finiquito check`: the demo, a generated payroll and the starter
// configuration pass; a database with each kind of problem is reported with
// its table and row key, and the run of such a database indeed goes wrong
// where the check says it would.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "support/cli.hpp"

namespace finiquito::testing {
namespace {

// Gives each test a directory of its own. A test builds databases there with demo or the app
// calls, spoils them through exec, has them checked, and reads the report back with find; listing
// prints the whole report when an expectation fails.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart, and the test name keeps the
    // tests of one process apart.
    dir = std::filesystem::temp_directory_path() /
          ("finiquito-check-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that died before TearDown may have left this very
    // directory; without the removal its old databases would still be there.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  // GoogleTest calls this also after a failed ASSERT, so the databases go away whichever way the
  // test body ends.
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The path comes back as a string because both app::checkDatabase and the command line of runCli
  // are given one. A test that keeps several databases passes a name for each.
  std::string demo(const std::string& name = "demo.db") {
    std::string p = (dir / name).string();
    app::createDemo(p);
    return p;
  }
  // Runs one or several statements separated by semicolons. A statement that SQLite refuses throws
  // and fails the test, but an UPDATE whose WHERE matches no row passes silently; the test then
  // fails later, when the expected finding is absent.
  static void exec(const std::string& db, const std::string& sql) {
    // Without OPEN_CREATE a mistyped path throws instead of making an empty database. The
    // connection closes when the function returns, so the check that follows meets no open handle
    // or lock from here.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(sql);
  }
  static std::string listing(const app::CheckReport& r) {
    std::string s;
    for (const app::CheckFinding& f : r.findings)
      s += (f.problem ? "problem " : "note ") + f.check + " | " + f.table + " | " + f.key + " | " +
           f.text + "\n";
    return s;
  }
  // Check and table must match exactly, while key needs only to occur in the finding's key: "1003"
  // finds "1003 2023-02-01", and an empty key accepts any row. The first match wins. The result
  // points into r.findings, so the report must outlive it; callers keep the report in a local
  // variable.
  static const app::CheckFinding* find(const app::CheckReport& r, const std::string& check,
                                       const std::string& table, const std::string& key) {
    // Iterates by reference, since the address returned must be that of the element in the report
    // and not of a loop copy.
    for (const app::CheckFinding& f : r.findings)
      if (f.check == check && f.table == table && f.key.find(key) != std::string::npos) return &f;
    return nullptr;
  }

  std::filesystem::path dir;
};

TEST_F(CheckTest, TheDemoAGeneratedPayrollAndTheStarterPass) {
  const app::CheckReport d = app::checkDatabase(demo());
  // Only problems must be absent here. Notes do not enter problems(), which is why the two refused
  // employees looked up next can stand in a report that passes.
  EXPECT_EQ(d.problems(), 0u) << listing(d);
  // The pensioner and the integral salary are refused by rule: notes.
  EXPECT_NE(find(d, "refused", "EMP", "1005"), nullptr) << listing(d);
  EXPECT_NE(find(d, "refused", "EMP", "1006"), nullptr) << listing(d);

  const std::string gen = (dir / "gen.db").string();
  app::generatePayroll(gen, 400, 7);
  const app::CheckReport g = app::checkDatabase(gen);
  EXPECT_EQ(g.problems(), 0u) << listing(g);

  const std::string starter = (dir / "starter.db").string();
  // The date literal is a valid one, so the result of parseIso can be dereferenced without a test.
  app::createStarter(starter, *DayNumber::parseIso("2024-03-31"));
  const app::CheckReport s = app::checkDatabase(starter);
  // Stricter than for the other two databases: the starter may not produce even a note, so the
  // findings themselves are counted and not just the problems.
  EXPECT_EQ(s.findings.size(), 0u) << listing(s);
}

// Each kind of problem, planted alone in the demo payroll: the finding names
// the table and the row.
TEST_F(CheckTest, EachKindOfProblemIsFoundWithItsTableAndKey) {
  // One planted fault and the finding it must cause. Other findings caused by the same statement
  // are tolerated, because the loop looks only for the one described.
  struct Case {
    // May hold more than one statement. The duplicate-key cases first drop the unique index, as
    // SQLite would otherwise refuse the second row.
    const char* sql;
    const char* check;
    // The table the finding names, which need not be the one the statement changes: pointing the
    // DED variable in VARCPT at group SBAS is reported under CAD, where that group has no rows,
    // and a wrong range code in TAB_C is reported under TAG.
    const char* table;
    // A part of the key is enough. For range gaps it is the range after the hole: when the range
    // from 0 ends at 0.99 and the next starts at 1, the finding is keyed "IN 1 to 99".
    const char* key;
    // Entries that stop after the key leave this empty, and an empty string is found in any text,
    // so the comparison of the text then passes.
    const char* text = "";  // a part of the text
  };
  // The statements rely on the rows of the demo payroll, such as employee 1002 or concept CES.
  // When the demo data changes, a WHERE here may stop matching and the case then fails for want of
  // a finding. Each entry starts from an unspoiled copy, so the order of entries does not matter
  // and no entry may count on an earlier one.
  const Case cases[] = {
      // One-row tables.
      {"DELETE FROM VSY", "missing-row", "VSY", ""},
      {"DELETE FROM VLD", "missing-row", "VLD", ""},
      {"DELETE FROM PCE", "missing-row", "PCE", ""},
      {"INSERT INTO PCE VALUES ('N', '2022-12-31', 365)", "several-rows", "PCE", ""},
      {"UPDATE PCE SET DiasAno = 0", "zero-divisor", "PCE", "", "DiasAno"},
      {"UPDATE PCE SET F_Corte = ''", "no-cut-off", "PCE", ""},
      // Payroll types.
      {"UPDATE TNM SET HorasDia = 0", "zero-divisor", "TNM", "01", "HorasDia"},
      {"UPDATE TNM SET HorasMes = 0", "zero-divisor", "TNM", "01", "HorasMes"},
      {"UPDATE TNM SET DiasPeriodo = -30", "zero-divisor", "TNM", "01", "DiasPeriodo"},
      {"UPDATE CNM SET DiasVacAno = 0", "zero-divisor", "CNM", "01", "DiasVacAno"},
      // Values that no payroll has: the wages come out wrong or too large.
      {"UPDATE TNM SET HorasDia = 0.08", "implausible-value", "TNM", "01", "HorasDia"},
      {"UPDATE TNM SET HorasMes = 2400", "implausible-value", "TNM", "01", "HorasMes"},
      {"UPDATE PCE SET DiasAno = 300", "implausible-value", "PCE", "", "360 or 365"},
      {"INSERT INTO FACTOR VALUES ('F0', 0); UPDATE EMP SET CodFactor = 'F0' WHERE Empleado = "
       "'1002'",
       "implausible-value", "FACTOR", "F0"},
      {"UPDATE HSL SET Salario = 3e12 WHERE Empleado = '1003' AND F_AUMENTO = '2023-02-01'",
       "salary-too-large", "HSL", "1003 2023-02-01"},
      {"UPDATE AHE SET Saldo = 4e14 WHERE Empleado = '1003'", "amount-too-large", "AHE", "1003",
       "Saldo"},
      {"UPDATE PAGOS SET Valor = -9223372036854775808 WHERE rowid = 3", "amount-too-large", "PAGOS",
       "(row 3)"},
      {"UPDATE VARCPT SET Valor = '150000' WHERE Concepto = 'PRI' AND Variable = 'LdfDfs:Dias_Pag'",
       "out-of-range", "VARCPT", "PRI RS/GEN LdfDfs:Dias_Pag"},
      {"UPDATE VARCPT SET Valor = '-90' WHERE Concepto = 'VAC' AND Variable = 'Ldf:Dias_CH_Sal'",
       "out-of-range", "VARCPT", "VAC No/No Ldf:Dias_CH_Sal"},
      // Employees and headers.
      {"UPDATE EMP SET TipoNomina = '02' WHERE Empleado = '1001'", "unknown-payroll-type", "EMP",
       "1001"},
      {"UPDATE EMP SET ClaseNomina = '09' WHERE Empleado = '1001'", "unknown-payroll-class", "EMP",
       "1001"},
      {"UPDATE EMP SET CodCtb = 'INDF' WHERE Empleado = '1003'", "unknown-contract-type", "EMP",
       "1003"},
      {"UPDATE LQE SET MotRetiro = 'DJS' WHERE Empleado = '1001'", "unknown-termination-reason",
       "LQE", "1001 2024-06-30", "DJS"},
      {"UPDATE LQE SET MotRetiro = '' WHERE Empleado = '1001'", "unknown-termination-reason", "LQE",
       "1001"},
      {"INSERT INTO LQE (Empleado, F_Retiro) VALUES ('1010', '2024-06-30')", "unknown-employee",
       "LQE", "1010"},
      {"UPDATE LQE SET F_Retiro = '' WHERE Empleado = '1003'", "no-termination-date", "LQE",
       "1003"},
      {"UPDATE LQE SET F_Retiro = '2015-01-31' WHERE Empleado = '1001'", "ends-before-hire", "LQE",
       "1001"},
      {"UPDATE EMP SET F_Ingreso = '' WHERE Empleado = '1001'", "no-hire-date", "EMP", "1001"},
      {"UPDATE EMP SET F_FinContrato = '' WHERE Empleado = '1002'", "no-contract-end", "EMP",
       "1002"},
      {"UPDATE LQE SET Fecha_Ult_Pago = '' WHERE Empleado = '1009'", "no-last-payment", "LQE",
       "1009"},
      // Salary history.
      {"DELETE FROM HSL WHERE Empleado = '1002'", "no-salary", "HSL", "1002 2024-05-15"},
      {"UPDATE HSL SET F_AUMENTO = '2024-06-01' WHERE Empleado = '1002'", "no-salary", "HSL",
       "1002"},
      {"UPDATE HSL SET Salario = 0 WHERE Empleado = '1002'", "salary-not-positive", "HSL",
       "1002 2023-08-01"},
      {"UPDATE HSL SET Salario = -5 WHERE Empleado = '1003' AND F_AUMENTO = '2023-02-01'",
       "salary-not-positive", "HSL", "1003 2023-02-01"},
      {"UPDATE HSL SET Salario = 'dos millones' WHERE Empleado = '1002'", "bad-value", "HSL",
       "1002", "is not a number"},
      // Dates that are not dates, values the data library refuses.
      {"UPDATE EMP SET F_Ingreso = '2016-02-30' WHERE Empleado = '1001'", "bad-value", "EMP",
       "1001", "F_Ingreso: '2016-02-30' is not a date"},
      {"UPDATE LQE SET F_Retiro = '30/06/2024' WHERE Empleado = '1009'", "bad-value", "LQE", "1009",
       "F_Retiro"},
      {"UPDATE APE SET F_Inicio = 45321 WHERE Empleado = '1008' AND TipoAusencia = 'IN'",
       "bad-value", "APE", "1008", "'45321' is not a date"},
      {"UPDATE EMP SET Nombre = 'Lucia Mendez de la Torre Castellanos y Villamizar Rodriguez "
       "Pinzon' "
       "WHERE Empleado = '1001'",
       "bad-value", "EMP", "1001", "longer than the field"},
      // Duplicate keys, as a database made without the unique keys may hold them.
      {"DROP INDEX EMP_key; INSERT INTO EMP (Empleado, Nombre, TipoNomina, ClaseNomina) "
       "VALUES ('1003 ', 'Sofia H.', '01', '01')",
       "duplicate-key", "EMP", "1003", "the run refuses the database"},
      {"DROP INDEX VARCPT_key; INSERT INTO VARCPT VALUES ('CES', 'No', 'No', 'Ldf:Dias_Sal_Pro', "
       "'180')",
       "duplicate-key", "VARCPT", "CES No No Ldf:Dias_Sal_Pro"},
      {"DROP INDEX HSL_key; INSERT INTO HSL VALUES ('1002', '2023-08-01', 2300000)",
       "duplicate-key", "HSL", "1002 2023-08-01"},
      {"DROP INDEX TAB_C_key; INSERT INTO TAB_C VALUES (3, 'VCX', 'LD016', '', '', '')",
       "duplicate-key", "TAB_C", "3"},
      // The queue.
      {"DELETE FROM TAB_C", "empty-queue", "TAB_C", ""},
      {"UPDATE TAB_C SET Politica = 'LD05' WHERE Concepto = 'IND'", "unknown-policy", "TAB_C",
       "IND", "LD05"},
      {"INSERT INTO TAB_C VALUES (13, 'VAC', 'LD003', '', '', '')", "concept-twice", "TAB_C",
       "VAC"},
      {"UPDATE TAB_C SET Posicion = 0 WHERE Concepto = 'INT'", "queue-order", "TAB_C", "INT",
       "CES"},
      {"UPDATE TAB_C SET Posicion = 0 WHERE Concepto = 'DED'", "queue-order", "TAB_C", "DED",
       "member CES"},
      {"UPDATE TAB_C SET CodOGR = '' WHERE Concepto = 'BRE'", "no-membership", "TAB_C", "BRE"},
      // Concept variables.
      {"UPDATE VARCPT SET Valor = '360 dias' WHERE Concepto = 'CES' AND Variable = "
       "'Ldf:Dias_Sal_Pro'",
       "not-a-number", "VARCPT", "CES No/No Ldf:Dias_Sal_Pro"},
      {"UPDATE VARCPT SET Valor = '2024-01-01' WHERE Concepto = 'PRI' AND Variable = 'Ldf:Fecha'",
       "date-not-day-number", "VARCPT", "PRI No/No Ldf:Fecha", "is a date"},
      {"UPDATE VARCPT SET Valor = '99999999' WHERE Concepto = 'PRO' AND Variable = 'Ldf:Fecha'",
       "not-a-day-number", "VARCPT", "PRO No/No Ldf:Fecha"},
      {"UPDATE VARCPT SET Valor = '360.5' WHERE Concepto = 'VAC' AND Variable = 'Ldf:Dias_Sal_Pro'",
       "fraction", "VARCPT", "VAC No/No Ldf:Dias_Sal_Pro"},
      {"UPDATE VARCPT SET Valor = '257' WHERE Concepto = 'CES' AND Variable = 'Ldf:N_Var_Sys'",
       "out-of-range", "VARCPT", "CES No/No Ldf:N_Var_Sys", "(1)"},
      {"UPDATE VARCPT SET Valor = '16200000' WHERE Concepto = 'CES' AND Variable = 'Ldf:Vlr_1'",
       "out-of-range", "VARCPT", "CES No/No Ldf:Vlr_1"},
      {"UPDATE VARCPT SET Valor = 'a' WHERE Concepto = 'VAC' AND Variable = 'Ldf:Pm1Ps2'",
       "switch-value", "VARCPT", "VAC No/No Ldf:Pm1Ps2"},
      {"UPDATE VARCPT SET Valor = 'SBAS' WHERE Concepto = 'DED'", "empty-group", "CAD", "SBAS"},
      {"UPDATE VARCPT SET Valor = 'EMBARGO' WHERE Concepto = 'DED'", "code-too-long", "VARCPT",
       "DED Ag/Ag"},
      {"UPDATE VARCPT SET Variable = 'Ldf:Dias_Sal_pro' WHERE Concepto = 'CES' AND Variable = "
       "'Ldf:Dias_Sal_Pro'",
       "unused-variable", "VARCPT", "CES No/No Ldf:Dias_Sal_pro", ""},
      {"UPDATE VARCPT SET Variable = 'Ldf:Dias_Sal_Pro' WHERE Concepto = 'VCI' AND Variable = "
       "'Ldf:Dias_sal_pro'",
       "unused-variable", "VARCPT", "VCI No/No Ldf:Dias_Sal_Pro"},
      {"UPDATE VARCPT SET Nivel = 'no' WHERE Concepto = 'CES' AND Variable = 'Ldf:DiaInt'",
       "unknown-level", "VARCPT", "CES no/No Ldf:DiaInt"},
      {"UPDATE VARCPT SET Clave = 'Gen' WHERE Concepto = 'CES' AND Variable = 'Ldf:DiaInt'",
       "level-key", "VARCPT", "CES No/Gen"},
      {"UPDATE VARCPT SET Nivel = 'Ag', Clave = 'Ag' WHERE Concepto = 'CES' AND Variable = "
       "'Ldf:DiaInt'",
       "level-not-read", "VARCPT", "CES Ag/Ag Ldf:DiaInt"},
      {"DELETE FROM VARCPT WHERE Concepto = 'PRI' AND Variable = 'Ldf:Fecha'", "required-variable",
       "VARCPT", "PRI", "Ldf:Fecha"},
      {"DELETE FROM VARCPT WHERE Concepto = 'PRO' AND Variable = 'LdfDfs:Dias_Pag'",
       "required-variable", "VARCPT", "PRO", "LdfDfs:Dias_Pag"},
      {"UPDATE EMP SET CodRS = 'ADM' WHERE Empleado = '1003'", "required-variable", "VARCPT", "PRI",
       "1 of the 9 employee(s) with a header: 1003"},
      {"DELETE FROM VARCPT WHERE Concepto = 'IND' AND Variable = 'LdfDfr:Mot_Retiro'",
       "no-termination-reason", "VARCPT", "IND"},
      {"DELETE FROM VARCPT WHERE Concepto = 'DED'", "required-variable", "VARCPT", "DED", "type D"},
      // Groups, range tables, system variables.
      {"DELETE FROM CAD WHERE Grupo = 'EM'", "empty-group", "CAD", "EM", "DED"},
      {"UPDATE CAD SET Signo = '' WHERE Grupo = 'BR' AND Concepto = 'VAC'", "group-sign", "CAD",
       "BR VAC"},
      {"DELETE FROM TAG WHERE Tabla = 'IN'", "empty-range-table", "TAG", "IN", "IND"},
      {"DELETE FROM TIM", "empty-range-table", "TIM", "BR", "BRE"},
      {"UPDATE TAB_C SET Tabla = 'INDEM' WHERE Concepto = 'IND'", "range-code", "TAG", "INDEM"},
      {"INSERT INTO TAG VALUES ('IN', 0.5, 3, 25)", "range-overlap", "TAG", "IN 0.5 to 3"},
      {"UPDATE TAG SET Desde = 2 WHERE Tabla = 'IN' AND Desde = 1", "range-gap", "TAG",
       "IN 2 to 99"},
      {"UPDATE TAG SET Hasta = 0.99 WHERE Tabla = 'IN' AND Desde = 0", "range-gap", "TAG",
       "IN 1 to 99"},
      {"UPDATE TAG SET Desde = 150, Hasta = 100 WHERE Tabla = 'AD'", "range-reversed", "TAG",
       "AD 150 to 100"},
      {"UPDATE TIM SET Desde = 10000001 WHERE Tabla = 'BR' AND Valor = 5", "range-gap", "TIM",
       "BR 10000001 to", "such as 10000000.01"},
      {"DELETE FROM VRBSYS WHERE Numero = 2", "missing-system-variable", "VRBSYS", "2", "BRE"},
      // Employee records that name an unknown code, or that nothing settles.
      {"UPDATE APE SET TipoAusencia = 'LNR' WHERE Empleado = '1008' AND F_Inicio = '2024-03-04'",
       "unknown-absence-type", "APE", "1008 2024-03-04"},
      {"UPDATE MSP SET Clase = 'LIB' WHERE Empleado = '1002'", "unknown-loan-class", "MSP",
       "1002 L-2023-114"},
      {"UPDATE EBE SET Concepto = 'DES' WHERE Empleado = '1002'", "deduction-not-settled", "EBE",
       "1002 COOP-17"},
      {"UPDATE AHE SET Concepto = 'AHV' WHERE Empleado = '1003'", "saving-not-settled", "AHE",
       "1003 AHV"},
  };
  // The demo is built once and then only copied, so no planted fault reaches the next case and the
  // building is not repeated for every entry.
  const std::string clean = demo("clean.db");
  for (const Case& c : cases) {
    // Adds the statement to any failure message inside the loop; otherwise a failure would not
    // tell which entry it belongs to.
    SCOPED_TRACE(c.sql);
    const std::string db = (dir / "case.db").string();
    // All cases use the same file name, and copy_file without options throws when the target
    // exists. On the first pass there is nothing to remove, which is not an error.
    std::filesystem::remove(db);
    std::filesystem::copy_file(clean, db);
    exec(db, c.sql);
    const app::CheckReport r = app::checkDatabase(db);
    const app::CheckFinding* f = find(r, c.check, c.table, c.key);
    // Must be an ASSERT because f is dereferenced below. It ends the whole test, so the entries
    // after the first missing finding are not tried.
    ASSERT_NE(f, nullptr) << listing(r);
    // A finding of the right kind that was graded as a note would not fail the check command, so
    // the grade is tested as well.
    EXPECT_TRUE(f->problem) << listing(r);
    EXPECT_NE(f->text.find(c.text), std::string::npos) << f->text;
    // Every problem must also come with advice; the command prints it after "what to do: ".
    EXPECT_FALSE(f->fix.empty());
  }
}

// What the check reports is what the run does: hours a day of 0 makes most
// lines disappear without a word from the run.
TEST_F(CheckTest, HoursADayOfZeroIsFoundAndTheRunIndeedLosesLines) {
  const std::string db = demo();
  exec(db, "UPDATE TNM SET HorasDia = 0");
  CliResult check = runCli({"check", db});
  // Exit code 1 means that problems were found; the findings go to standard output, not to the
  // error stream.
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_NE(check.out.find("TNM 01: the hours of a day (HorasDia) is 0"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("what to do: "), std::string::npos) << check.out;
  CliResult run = runCli({"settle", db, "--global", "--json"});
  // The run reports success in spite of the spoiled table, which is the reason for the check.
  // Being an ASSERT, it also keeps the parser below from being fed the output of a failed run.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t lines = nlohmann::json::parse(run.out)["lines"].size();
  EXPECT_LT(lines, 64u);
  // Some lines must survive: the case is a partial loss that is easy to overlook, not a run that
  // yields nothing.
  EXPECT_GT(lines, 0u);
}

TEST_F(CheckTest, NotesAloneDoNotFailTheCheck) {
  const std::string db = demo();
  // Plants one oddity for each of two notes: a salary dated 2025-01-01, after the employee has
  // left, and a variable of concept XYZ, which the queue does not contain.
  exec(db,
       "INSERT INTO HSL VALUES ('1009', '2025-01-01', 16000000); "
       "INSERT INTO VARCPT VALUES ('XYZ', 'No', 'No', 'Ldf:Pm1Ps1', 'J')");
  const app::CheckReport r = app::checkDatabase(db);
  EXPECT_EQ(r.problems(), 0u) << listing(r);
  // The date in the key is 2024-06-30, not the 2025-01-01 of the planted salary row, so a search
  // by the row's own date would miss the finding.
  EXPECT_NE(find(r, "salary-after-termination", "HSL", "1009 2024-06-30"), nullptr) << listing(r);
  EXPECT_NE(find(r, "concept-not-in-queue", "VARCPT", "XYZ"), nullptr) << listing(r);
  // The command's exit code follows the problems alone; notes leave it at 0.
  EXPECT_EQ(runCli({"check", db}).exitCode, 0);
}

TEST_F(CheckTest, CommandLine) {
  const std::string db = demo();
  CliResult ok = runCli({"check", db});
  EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
  // The two notes are the refusals of employees 1005 and 1006 that the untouched demo already
  // carries.
  EXPECT_NE(ok.out.find("check: no problems in " + db + " (2 note(s))"), std::string::npos)
      << ok.out;

  // Adds exactly two problems to those two notes, which gives the four findings counted below. The
  // notes must still appear although PCE has lost its row.
  exec(db, "DELETE FROM PCE; UPDATE TNM SET HorasMes = 0");
  CliResult bad = runCli({"check", db, "--json"});
  EXPECT_EQ(bad.exitCode, 1);
  const nlohmann::json j = nlohmann::json::parse(bad.out);
  EXPECT_EQ(j["problems"], 2);
  EXPECT_EQ(j["notes"], 2);
  // The lines below index into the array, and on a const JSON value an index past the end is
  // undefined behaviour, so a wrong size has to stop the test here.
  ASSERT_EQ(j["findings"].size(), 4u);
  EXPECT_EQ(j["findings"][0]["severity"], "problem");
  EXPECT_EQ(j["findings"][0]["check"], "missing-row");
  EXPECT_EQ(j["findings"][0]["table"], "PCE");
  EXPECT_EQ(j["findings"][1]["key"], "01");
  // Problems come before notes: indexes 0 and 1 hold the two problems, and the last of the four is
  // a note.
  EXPECT_EQ(j["findings"][3]["severity"], "note");
  for (const char* field : {"severity", "check", "table", "key", "text", "fix"})
    EXPECT_TRUE(j["findings"][1].contains(field)) << field;

  // An empty database: the one-row tables and the queue are missing.
  const std::string empty = (dir / "empty.db").string();
  // init makes the tables but leaves these four without rows, and the check must then report four
  // problems and not a further one for each thing that depends on them.
  ASSERT_EQ(runCli({"init", empty}).exitCode, 0);
  CliResult e = runCli({"check", empty});
  EXPECT_EQ(e.exitCode, 1);
  for (const char* line :
       {"VSY: the table has no row", "VLD: the table has no row", "PCE: the table has no row",
        "TAB_C: the concept queue is empty", "check: 4 problem(s) in"})
    EXPECT_NE(e.out.find(line), std::string::npos) << line << "\n" << e.out;

  // Not a database of ours, or no database: exit 1 with the reason.
  const std::string text = (dir / "notes.txt").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(text) << "not a database";
  CliResult notOurs = runCli({"check", text});
  EXPECT_EQ(notOurs.exitCode, 1);
  EXPECT_NE(notOurs.err.find("not a finiquito database"), std::string::npos) << notOurs.err;
  CliResult missing = runCli({"check", (dir / "none.db").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
  // SQLite can create a file on opening it, so a mistyped path could leave an empty database
  // behind; the check must not do that.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));
}

TEST_F(CheckTest, WritesNothing) {
  const std::string db = demo();
  // With a rollback journal the committed data is in the main file itself and not in a separate
  // write-ahead log, so comparing that one file covers the whole database.
  exec(db, "PRAGMA journal_mode=DELETE");
  // Reads the file anew at each call, in binary mode so that no byte is translated.
  auto bytes = [&] {
    std::ifstream f(db, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string before = bytes();
  const auto stamp = std::filesystem::last_write_time(db);
  const app::CheckReport r = app::checkDatabase(db);
  EXPECT_EQ(r.problems(), 0u) << listing(r);
  EXPECT_EQ(bytes(), before);
  // Catches a write that puts back the same bytes, which the comparison of contents would let
  // through.
  EXPECT_EQ(std::filesystem::last_write_time(db), stamp);
}

// Many findings of one kind: the terminal shows the first ones and says how
// many more there are; JSON lists every one.
TEST_F(CheckTest, ManyFindingsOfOneKindAreCutOnTheTerminal) {
  const std::string db = (dir / "gen.db").string();
  app::generatePayroll(db, 60, 3);
  // No WHERE: every header loses its last payment date, so each of the 60 yields one finding of
  // the same kind.
  exec(db, "UPDATE LQE SET Fecha_Ult_Pago = ''");
  CliResult t = runCli({"check", db});
  EXPECT_EQ(t.exitCode, 1);
  // 60 findings less the 40 announced here leaves 20 printed in full. A change of that limit
  // changes this number.
  EXPECT_NE(t.out.find("... and 40 more of the kind 'no-last-payment'"), std::string::npos)
      << t.out;
  CliResult j = runCli({"check", db, "--json"});
  const nlohmann::json parsed = nlohmann::json::parse(j.out);
  size_t n = 0;
  // Counts this kind alone, as the generated payroll may carry other findings such as notes.
  for (const auto& f : parsed["findings"]) n += f["check"] == "no-last-payment" ? 1 : 0;
  EXPECT_EQ(n, 60u);
}

}  // namespace
}  // namespace finiquito::testing
