// End-to-end tests on a database made by the command line's `init`: a
// temporary folder per test, the database in it, and SQL to fill it.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/cli.hpp"

namespace finiquito::testing {

class CliDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("finiquito-clidb-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = (dir / "p.db").string();
    ASSERT_EQ(runCli({"init", db}).exitCode, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void exec(const std::string& statements) {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(statements);
  }

  std::filesystem::path dir;
  std::string db;
};

}  // namespace finiquito::testing
