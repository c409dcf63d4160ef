// End-to-end checks of the command line's contract: exit statuses and errors.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

using CliTest = TempDirTest;

// A new database has its tables but no parameter rows, and settling needs one row in each of three
// of them. The first run must fail and name all three at once, so that a user can fill them in one
// go; with the rows there, an empty payroll is a success with no lines.
TEST_F(CliTest, InitThenGlobalOnEmptyPayroll) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  // An empty database has no parameter rows yet: a clear error naming them.
  CliResult r = runCli({"settle", db, "--global", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.err.find(
          "table VSY (the system values) has no row, table VLD (the settlement options) has no "
          "row, table PCE (the period parameters) has no row: each must hold one row"),
      std::string::npos)
      << r.err;
  {
    // The inner block closes this connection before the command opens the same file. DEFAULT
    // VALUES adds one row to each table, filled with the defaults of its columns.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(
        "INSERT INTO VSY DEFAULT VALUES; INSERT INTO VLD DEFAULT VALUES; INSERT INTO PCE DEFAULT "
        "VALUES");
  }
  r = runCli({"settle", db, "--global", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The list is present and empty rather than left out, so a reader of the JSON can loop over it
  // without a special case.
  EXPECT_NE(r.out.find("\"lines\": []"), std::string::npos) << r.out;
  EXPECT_EQ(runCli({"init", db}).exitCode, 1) << "init must not overwrite a database";
}

// SQLite creates a missing file when it is opened with the create flag, so a mistyped name could
// leave an empty database behind. The last check rules that out.
TEST_F(CliTest, MissingDatabaseIsAnErrorAndIsNotCreated) {
  CliResult r = runCli({"settle", db, "--global"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(db));
}

// The arguments are well formed and only the data lacks the employee, so the status is 1 and not
// the 2 of a usage error.
TEST_F(CliTest, UnknownEmployeeIsAnError) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  CliResult r = runCli({"settle", db, "--employee", "NOBODY"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("NOBODY"), std::string::npos) << r.err;
}

// Status 2 is for arguments that cannot be run: neither a global run nor an employee, both at
// once, a month 13, an unknown command.
TEST_F(CliTest, UsageErrors) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  EXPECT_EQ(runCli({"settle", db}).exitCode, 2);
  EXPECT_EQ(runCli({"settle", db, "--global", "--employee", "X"}).exitCode, 2);
  // X is not in the database either, which alone would give 1. The 2 shows that the date is
  // checked before the employee is looked up.
  EXPECT_EQ(runCli({"settle", db, "--employee", "X", "--date", "2024-13-01"}).exitCode, 2);
  EXPECT_EQ(runCli({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(runCli({"--version"}).exitCode, 0);
}

// SQLite takes an empty file name as a private temporary database that is gone on closing, so a
// command could report success and leave nothing. Each command that takes a database must refuse
// the name first, without a word about having created anything.
TEST_F(CliTest, AnEmptyDatabaseNameIsAUsageError) {
  const std::string csv = (dir / "x.csv").string();
  // The file to import is real and closed by the end of this statement, so the empty name is the
  // only thing wrong with that command.
  std::ofstream(csv) << "Empleado\nE1\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"init", ""},
                                             {"demo", ""},
                                             {"gen", "", "--employees", "3"},
                                             {"settle", "", "--global"},
                                             {"import", "", "EMP", csv},
                                             {"export", "", "EMP"}}) {
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("the database file name is empty"), std::string::npos)
        << args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("created"), std::string::npos) << args[0] << ": " << r.err;
  }
}

TEST_F(CliTest, DatabaseThatIsNotOurs) {
  {
    std::ofstream f(db);
    f << "not a database";
  }
  CliResult r = runCli({"settle", db, "--global"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("not a finiquito database"), std::string::npos) << r.err;
}

// On a terminal a "Global" run draws its progress on the last line of
// stderr, clears it before each message and at the end; --quiet, a run of
// one employee and a stderr that is not a terminal draw nothing.
TEST_F(CliTest, ProgressLineOnATerminalAndQuiet) {
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  // A carriage return, then the terminal sequence that erases from the cursor to the end of the
  // line.
  const std::string clear = "\r\033[K";
  const std::string pensioner = "Empleado JUBILADO - No se Liquida\n";

  CliResult r = runCliOnTerminal({"settle", db, "--global"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The demo has 9 headers: drawn before the first and after the last.
  EXPECT_EQ(r.err.rfind(clear + "settling: 0 of 9 headers", 0), 0u)
      << ::testing::PrintToString(r.err);
  EXPECT_NE(r.err.find(clear + "settling: 9 of 9 headers"), std::string::npos)
      << ::testing::PrintToString(r.err);
  EXPECT_NE(r.err.find(clear + pensioner + clear + "settling: "), std::string::npos)
      << "a message on a line of its own, the progress drawn again after it\n"
      << ::testing::PrintToString(r.err);
  EXPECT_TRUE(r.err.ends_with(clear)) << "the progress is cleared at the end\n"
                                      << ::testing::PrintToString(r.err);
  EXPECT_NE(r.out.find("header(s) settled"), std::string::npos) << r.out;

  // Employee 1005 is the pensioner, so both runs produce the refusal message: --quiet silences the
  // progress but not the messages. A run whose only employee is refused still exits with 0.
  forEachCase(std::vector<std::vector<std::string>>{{"settle", db, "--global", "--quiet"},
                                                    {"settle", db, "--employee", "1005"}},
              [&](const std::vector<std::string>& args) {
                CliResult q = runCliOnTerminal(args);
                ASSERT_EQ(q.exitCode, 0) << q.err;
                EXPECT_EQ(q.err.find("settling:"), std::string::npos)
                    << ::testing::PrintToString(q.err);
                EXPECT_EQ(q.err.find('\033'), std::string::npos) << ::testing::PrintToString(q.err);
                // The message must open stderr or follow a line break, so nothing is drawn in
                // front of it.
                EXPECT_TRUE(q.err.rfind(pensioner, 0) == 0 ||
                            q.err.find("\n" + pensioner) != std::string::npos)
                    << "the message on a line of its own\n"
                    << ::testing::PrintToString(q.err);
              });
  // Not a terminal: the same as --quiet.
  r = runCli({"settle", db, "--global"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find('\033'), std::string::npos) << ::testing::PrintToString(r.err);
  EXPECT_EQ(r.err.find("settling:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace finiquito::testing
