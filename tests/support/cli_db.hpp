// End-to-end tests: a temporary folder per test with a database path in it
// (TempDirTest), or a database made by the command line's `init` there, with
// SQL to fill it (CliDbTest), or the demo payroll made by `demo` (DemoDbTest).
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli.hpp"
#include "support/files.hpp"

namespace finiquito::testing {

class TempDirTest : public ::testing::Test {
 protected:
  // A file of the test's folder.
  std::string file(const std::string& name) const { return tmp.file(name); }

  TempDir tmp;
  const std::filesystem::path& dir = tmp.path;
  std::string db = tmp.file("p.db");
};

class CliDbTest : public TempDirTest {
 protected:
  void SetUp() override { ASSERT_EQ(runCli({"init", db}).exitCode, 0); }

  void exec(const std::string& statements) {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(statements);
  }
};

class DemoDbTest : public CliDbTest {
 protected:
  void SetUp() override { ASSERT_EQ(runCli({"demo", db}).exitCode, 0); }
};

}  // namespace finiquito::testing
