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

// A payroll type and class 01 (240 hours a month, 8 a day, periods of 30
// days, 15 vacation days a year), a contract type IND without a fixed term
// and the run's parameter rows: the configuration an end-to-end test adds its
// employees to.
inline constexpr const char* kPayrollConfigurationSql = R"sql(
  INSERT INTO TNM (Codigo, HorasMes, HorasDia, DiasPeriodo) VALUES ('01', 240, 8, 30);
  INSERT INTO CNM (Codigo, DiasVacAno) VALUES ('01', 15);
  INSERT INTO CTB (Codigo, TerminoFijo) VALUES ('IND', 'N');
  INSERT INTO VSY (ValorUnidad, TipoSalCorte, TipoSalIntegral) VALUES (1000, 'CORTE', 'INTEG');
  INSERT INTO VLD (DiaAdicional) VALUES ('N');
  INSERT INTO PCE (AvanzaF_ID, F_Corte, DiasAno) VALUES ('S', '2023-12-31', 360);
)sql";

class DemoDbTest : public CliDbTest {
 protected:
  void SetUp() override { ASSERT_EQ(runCli({"demo", db}).exitCode, 0); }
};

}  // namespace finiquito::testing
