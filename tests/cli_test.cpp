// End-to-end checks of the command line's contract: exit statuses and errors.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/cli.hpp"

namespace finiquito::testing {
namespace {

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("finiquito-clitest-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = (dir / "p.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string db;
};

TEST_F(CliTest, InitThenGlobalOnEmptyPayroll) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  // An empty database has no parameter rows yet: a clear error naming them.
  CliResult r = runCli({"settle", db, "--global", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("table VSY (the system values) has no row, table VLD (the settlement options) has no "
                       "row, table PCE (the period parameters) has no row: each must hold one row"),
            std::string::npos)
      << r.err;
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("INSERT INTO VSY DEFAULT VALUES; INSERT INTO VLD DEFAULT VALUES; INSERT INTO PCE DEFAULT VALUES");
  }
  r = runCli({"settle", db, "--global", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"lines\": []"), std::string::npos) << r.out;
  EXPECT_EQ(runCli({"init", db}).exitCode, 1) << "init must not overwrite a database";
}

TEST_F(CliTest, MissingDatabaseIsAnErrorAndIsNotCreated) {
  CliResult r = runCli({"settle", db, "--global"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(CliTest, UnknownEmployeeIsAnError) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  CliResult r = runCli({"settle", db, "--employee", "NOBODY"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("NOBODY"), std::string::npos) << r.err;
}

TEST_F(CliTest, UsageErrors) {
  ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  EXPECT_EQ(runCli({"settle", db}).exitCode, 2);
  EXPECT_EQ(runCli({"settle", db, "--global", "--employee", "X"}).exitCode, 2);
  EXPECT_EQ(runCli({"settle", db, "--employee", "X", "--date", "2024-13-01"}).exitCode, 2);
  EXPECT_EQ(runCli({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(runCli({"--version"}).exitCode, 0);
}

TEST_F(CliTest, AnEmptyDatabaseNameIsAUsageError) {
  const std::string csv = (dir / "x.csv").string();
  std::ofstream(csv) << "Empleado\nE1\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"init", ""},
           {"demo", ""},
           {"gen", "", "--employees", "3"},
           {"settle", "", "--global"},
           {"import", "", "EMP", csv},
           {"export", "", "EMP"}}) {
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("the database file name is empty"), std::string::npos) << args[0] << ": " << r.err;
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

}  // namespace
}  // namespace finiquito::testing
