// Settlement runs over hostile payroll and service tables: NULLs, wrong
// types, empty and overlong texts, non-numbers, negative and huge numbers,
// malformed and out-of-range dates, zero divisors and window lengths,
// duplicate keys, employee codes made of SQL. Every run ends normally or with
// a clear error; nothing crashes (the sanitizer build checks for undefined
// behaviour), no amount that is not a finite number of its field is written,
// and no employee code changes the salary-history statement.
#include <gtest/gtest.h>

#include <iostream>

#include "app/app.hpp"
#include "reliability/hostile.hpp"
#include "support/cases.hpp"

namespace finiquito::reliability {
namespace {

using namespace hostile;

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    typed = dir.file("typed.db");
    app::generatePayroll(typed, 4, 5);
    loose = dir.file("loose.db");
    makeLoose(typed, loose);
  }
  TempDir dir;
  std::string typed, loose;
};

uint64_t firstSeed() {
  const char* e = std::getenv("FINIQUITO_RELIABILITY_SEED");
  return e && *e ? std::strtoull(e, nullptr, 10) : 1;
}

TEST_F(BadInput, HostileTablesInTheLibrary) {
  const long cases = smallScale() ? 1000 : 1500;
  Tally t;
  const uint64_t first = firstSeed();
  for (long i = 0; i < cases && !HasFatalFailure(); ++i) {
    Hostile h(first + static_cast<uint64_t>(i));
    runCase(i % 2 ? loose : typed, dir.file("case.db"), h, std::to_string(first + i), false, t);
  }
  std::cout << fmt::format(
      "[reliability] bad input in the library: {} cases, {} completed, {} completed with "
      "employees not settled, {} clear errors, {} salary-history statements checked\n",
      t.cases, t.completed, t.partial, t.errors, t.statements);
  EXPECT_GT(t.completed, cases / 10) << "some hostile payrolls must still settle";
  EXPECT_GT(t.statements, cases / 10);
}

TEST_F(BadInput, HostileTablesThroughTheCommandLine) {
  const long cases = smallScale() ? 60 : 120;
  Tally t;
  const uint64_t first = firstSeed() + 100000;
  for (long i = 0; i < cases && !HasFatalFailure(); ++i) {
    Hostile h(first + static_cast<uint64_t>(i));
    runCase(i % 2 ? loose : typed, dir.file("cli.db"), h, std::to_string(first + i), true, t);
  }
  std::cout << fmt::format(
      "[reliability] bad input through the command line: {} cases, {} exit 0, {} exit 3, {} exit "
      "1\n",
      t.cases, t.completed, t.partial, t.errors);
  // A binary that refused every database would pass the checks above.
  EXPECT_GT(t.completed, cases / 10) << "some hostile payrolls must settle completely";
  EXPECT_GT(t.partial, 0) << "some must settle with employees not settled (exit 3)";
}

// `finiquito check` over the same hostile payrolls: it reads every one without
// failing, and whenever a run stops with an error, check had reported a
// problem beforehand.
TEST_F(BadInput, CheckForeseesEveryErrorOfTheRun) {
  const long cases = smallScale() ? 300 : 600;
  const uint64_t first = firstSeed() + 200000;
  long errors = 0, clean = 0;
  for (long i = 0; i < cases && !HasFatalFailure(); ++i) {
    Hostile h(first + static_cast<uint64_t>(i));
    const std::string db = dir.file("check.db");
    copyDb(i % 2 ? loose : typed, db);
    h.legal = h.chance(0.4);
    {
      SQLite::Database d(db, SQLite::OPEN_READWRITE);
      mutate(d, h);
    }
    const std::string what = fmt::format("case {}", first + i);
    app::CheckReport report;
    try {
      report = app::checkDatabase(db);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": check failed: " << e.what();
      continue;
    }
    if (report.problems() == 0) ++clean;
    CheckingRuntime ui;
    app::SettleOptions o;
    o.database = db;
    o.global = true;
    std::string error;
    try {
      const app::SettleOutcome r = app::settle(o, &ui);
      if (!r.failure.empty())
        error = r.failure;
      else if (!r.errors.empty())
        error = r.errors.front().text;
    } catch (const Error& e) {
      error = e.what();
    }
    if (!error.empty()) {
      ++errors;
      EXPECT_GT(report.problems(), 0u)
          << what << ": the run met an error that check did not foresee: " << error;
    }
  }
  std::cout << fmt::format(
      "[reliability] check over hostile payrolls: {} cases, {} without problems, {} runs "
      "that met an error, each foreseen\n",
      cases, clean, errors);
  EXPECT_GT(errors, cases / 10);
}

// Employee codes made of SQL, renamed in every table that names the employee.
class SqlCodes : public BadInput {
 protected:
  void rename(const std::string& code) {
    SQLite::Database db(typed, SQLite::OPEN_READWRITE);
    const std::string old =
        db.execAndGet("SELECT Empleado FROM LQE ORDER BY rowid LIMIT 1").getString();
    for (const char* t :
         {"EMP", "LQE", "LQD", "HSL", "CES", "VAC", "APE", "AHE", "MSP", "EBE", "OGR", "PAGOS"}) {
      SQLite::Statement st(db, std::string("UPDATE ") + t + " SET Empleado = ? WHERE Empleado = ?");
      st.bind(1, code);
      st.bind(2, old);
      st.exec();
    }
  }
  std::string settleFirst() {
    SQLite::Database db(typed, SQLite::OPEN_READONLY);
    app::SettleOptions o;
    o.database = typed;
    o.employee = db.execAndGet("SELECT Empleado FROM LQE ORDER BY rowid LIMIT 1").getString();
    CheckingRuntime ui;
    try {
      app::SettleOutcome r = app::settle(o, &ui);
      if (!r.failure.empty()) return r.failure;
      for (const auto& f : ui.failures) ADD_FAILURE() << f;
      EXPECT_EQ(ui.checked, 1);
      EXPECT_EQ(r.headers.size(), 1u);
      if (!r.headers.empty()) {
        EXPECT_GT(r.headers[0].SalarioBase, 0) << "the salary history of the code is found";
      }
      return "";
    } catch (const Error& e) {
      return e.what();
    }
  }
};

TEST_F(SqlCodes, CodesMadeOfSqlFindTheirOwnSalaryHistory) {
  const std::vector<std::string> codes = {
      "'; DROP TABLE HSL;--", "a' OR '1'='1", "E1'--", "''", "\\'", "x\"; --"};
  forEachCase(codes, [&](const std::string& code) {
    rename(code);
    const Before before = capture(typed);
    EXPECT_EQ(settleFirst(), "");
    checkWritten(typed, before, code);
  });
}

TEST_F(SqlCodes, CodeLongerThanItsFieldIsRefused) {
  rename("X'; DROP TABLE HSL; --");
  const Before before = capture(typed);
  const std::string error = settleFirst();
  EXPECT_NE(error.find("longer than the field"), std::string::npos) << error;
  checkWritten(typed, before, "overlong code");
}

TEST_F(SqlCodes, CodeHoldingANulIsRefused) {
  rename(std::string("N\0' OR 1=1 --", 13));
  const Before before = capture(typed);
  const std::string error = settleFirst();
  EXPECT_NE(error.find("NUL"), std::string::npos) << error;
  checkWritten(typed, before, "code with a NUL");
}

}  // namespace
}  // namespace finiquito::reliability
