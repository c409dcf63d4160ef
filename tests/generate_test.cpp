// The synthetic payroll generator: deterministic for a seed, the same
// employee whatever the count, the promised rows per table, a configuration
// that names every policy, and a payroll that settles.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "records/tables.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"

namespace finiquito::testing {
namespace {

// Every test gets its own fixture object, and with it its own temporary directory, so tests can
// reuse names such as p.db. The helpers open the file afresh and read-only on each call: they read
// what was stored on disk, whether this process or a child wrote it, and cannot change what they
// compare.
class GenerateTest : public ::testing::Test {
 protected:
  std::string db(const std::string& name) { return tmp.file(name); }

  // Every row of a table in rowid order, optionally only the rows of one
  // employee column below a bound.
  static std::string dump(const std::string& path, const std::string& table,
                          const std::string& where = "") {
    SQLite::Database d(path, SQLite::OPEN_READONLY);
    // `where` is pasted in as it stands, so a caller passes the whole clause with its leading
    // space and keyword. The rowid order makes a comparison of two dumps cover the order of
    // insertion as well as the values.
    SQLite::Statement q(d, "SELECT * FROM \"" + table + "\"" + where + " ORDER BY rowid");
    std::string out;
    while (q.executeStep()) {
      // The bar after each value keeps column boundaries visible: "ab", "c" and "a", "bc" give
      // different text.
      for (int c = 0; c < q.getColumnCount(); ++c) out += q.getColumn(c).getString() + "|";
      out += "\n";
    }
    return out;
  }
  static std::string dumpAll(const std::string& path) {
    std::string out;
    // The tables come from the program's own list, so a table added there is compared without a
    // change here.
    for (const TableInfo* t : allTables())
      out += std::string(t->name) + ":\n" + dump(path, t->name);
    return out;
  }
  static long count(const std::string& path, const std::string& sql) {
    SQLite::Database d(path, SQLite::OPEN_READONLY);
    // The query must return at least one row, since execAndGet throws when there is none; a
    // count(*) without GROUP BY gives exactly one, even over an empty table.
    return static_cast<long>(d.execAndGet(sql).getInt64());
  }

  TempDir tmp;
  // A reference into `tmp`, so it has to stay declared after it: members are initialized in the
  // order of their declaration.
  const std::filesystem::path& dir = tmp.path;
};

// The tables compared employee by employee; each needs an Empleado column for the WHERE clause.
// LQD is not among them because a generated payroll has no lines yet.
const char* const kEmployeeTables[] = {"EMP", "LQE", "HSL", "PAGOS", "CES", "VAC",
                                       "APE", "MSP", "AHE", "EBE",   "OGR"};

TEST_F(GenerateTest, SameSeedGivesTheSameDatabase) {
  app::generatePayroll(db("a.db"), 25, 3);
  // Only the path differs between the two calls, so a value taken from the clock, the file name or
  // unseeded randomness would show as a difference.
  app::generatePayroll(db("b.db"), 25, 3);
  EXPECT_EQ(dumpAll(db("a.db")), dumpAll(db("b.db")));
}

TEST_F(GenerateTest, AnotherSeedGivesAnotherPayroll) {
  app::generatePayroll(db("a.db"), 25, 3);
  app::generatePayroll(db("b.db"), 25, 4);
  EXPECT_NE(dump(db("a.db"), "EMP"), dump(db("b.db"), "EMP"));
  EXPECT_NE(dump(db("a.db"), "PAGOS"), dump(db("b.db"), "PAGOS"));
  // The configuration does not depend on the seed.
  EXPECT_EQ(dump(db("a.db"), "VARCPT"), dump(db("b.db"), "VARCPT"));
  EXPECT_EQ(dump(db("a.db"), "TAB_C"), dump(db("b.db"), "TAB_C"));
}

TEST_F(GenerateTest, AnEmployeeDoesNotDependOnTheNumberOfEmployees) {
  app::generatePayroll(db("small.db"), 10, 9);
  app::generatePayroll(db("large.db"), 30, 9);
  for (const char* t : kEmployeeTables) {
    // The codes are zero-padded to one width, so comparing them as text follows their numbers:
    // 'E0000009' sorts before 'E0000010'. The clause keeps employees 1 to 10, which is all of the
    // small payroll and the first third of the large one.
    const std::string where = " WHERE Empleado <= 'E0000010'";
    EXPECT_EQ(dump(db("small.db"), t, where), dump(db("large.db"), t, where)) << t;
  }
  EXPECT_EQ(count(db("large.db"), "SELECT count(*) FROM EMP WHERE Empleado > 'E0000010'"), 20);
}

TEST_F(GenerateTest, RowsPerTableAndEmployee) {
  const long n = 40;
  const std::string p = db("p.db");
  app::generatePayroll(p, n, 11);
  EXPECT_EQ(count(p, "SELECT count(*) FROM EMP"), n);
  EXPECT_EQ(count(p, "SELECT count(*) FROM LQE"), n);
  EXPECT_EQ(count(p, "SELECT count(*) FROM LQE WHERE Estado = '0'"), n);
  // 12 dates times 5 concepts is 60 rows, 2,400 for the 40 employees. A total alone could hide one
  // employee's surplus behind another's shortage, so the grouped query below also looks at each
  // employee.
  EXPECT_EQ(count(p, "SELECT count(*) FROM PAGOS"), 60 * n);
  EXPECT_EQ(count(p, "SELECT count(*) FROM LQD"), 0);
  // 12 months of 5 concepts for every employee.
  EXPECT_EQ(count(p,
                  "SELECT count(*) FROM (SELECT Empleado, count(DISTINCT Fecha) m, count(DISTINCT "
                  "Concepto) c "
                  "FROM PAGOS GROUP BY Empleado) WHERE m = 12 AND c = 5"),
            n);
  // The fewest and the most rows an employee may have in each table, both ends included.
  const std::map<std::string, std::pair<int, int>> perEmployee{
      {"HSL", {3, 6}}, {"CES", {2, 4}}, {"VAC", {1, 4}}, {"APE", {0, 3}},
      {"MSP", {0, 2}}, {"AHE", {1, 2}}, {"EBE", {1, 2}}};
  for (const auto& [table, range] : perEmployee) {
    // Counts the employees outside the range, so 0 is the passing answer. Starting from EMP
    // matters: an employee with no rows in the table counts as 0 here, while grouping the table
    // itself would drop that employee and miss a broken minimum.
    const std::string sql = "SELECT count(*) FROM EMP e WHERE (SELECT count(*) FROM " + table +
                            " t WHERE t.Empleado = e.Empleado) NOT BETWEEN " +
                            std::to_string(range.first) + " AND " + std::to_string(range.second);
    EXPECT_EQ(count(p, sql), 0) << table;
  }
  // With 40 employees the optional records are there for some.
  EXPECT_GT(count(p, "SELECT count(*) FROM APE"), 0);
  EXPECT_GT(count(p, "SELECT count(*) FROM MSP"), 0);
  EXPECT_GT(count(p, "SELECT count(*) FROM OGR"), 0);
}

TEST_F(GenerateTest, SalaryHistoryStartsAtHireAndTheLatestRaiseIsRecorded) {
  const std::string p = db("p.db");
  app::generatePayroll(p, 30, 5);
  // The first row is the hire date; the dates go up.
  EXPECT_EQ(count(p,
                  "SELECT count(*) FROM EMP e WHERE (SELECT min(F_AUMENTO) FROM HSL h "
                  "WHERE h.Empleado = e.Empleado) <> e.F_Ingreso"),
            0);
  // Pairs each history row with every later row of the same employee. The >= also rejects two
  // raises on one date.
  EXPECT_EQ(count(p,
                  "SELECT count(*) FROM HSL a JOIN HSL b ON a.Empleado = b.Empleado "
                  "AND a.rowid < b.rowid AND a.F_AUMENTO >= b.F_AUMENTO"),
            0);
  // EMP:F_UltAumento is the latest raise on or before the termination date.
  EXPECT_EQ(count(p,
                  "SELECT count(*) FROM EMP e JOIN LQE q ON q.Empleado = e.Empleado WHERE "
                  "e.F_UltAumento <> "
                  "(SELECT max(F_AUMENTO) FROM HSL h WHERE h.Empleado = e.Empleado AND h.F_AUMENTO "
                  "<= q.F_Retiro)"),
            0);
  // Hired at least 400 days before the termination.
  EXPECT_EQ(count(p,
                  "SELECT count(*) FROM EMP e JOIN LQE q ON q.Empleado = e.Empleado "
                  "WHERE julianday(q.F_Retiro) - julianday(e.F_Ingreso) < 400"),
            0);
}

TEST_F(GenerateTest, TheConfigurationUsesEveryPolicy) {
  const std::string p = db("p.db");
  // Zero employees is valid for the library call and leaves just the configuration, although the
  // command line accepts no count below 1.
  app::generatePayroll(p, 0, 1);
  std::set<std::string> policies;
  SQLite::Database d(p, SQLite::OPEN_READONLY);
  SQLite::Statement q(d, "SELECT Politica FROM TAB_C");
  while (q.executeStep()) policies.insert(q.getColumn(0).getString());
  const std::set<std::string> all{"LD001", "LD002", "LD003", "LD004", "LD005", "LD006",
                                  "LD007", "LD008", "LD009", "LD015", "LD016", "LD017"};
  // Comparing whole sets fails on a missing policy and on an unexpected one alike.
  EXPECT_EQ(policies, all);
  EXPECT_EQ(count(p, "SELECT count(*) FROM EMP"), 0);
  // Every concept of the queue that takes a concept salary has a salary type.
  EXPECT_GT(count(p, "SELECT count(*) FROM VARCPT WHERE Variable = 'LdfDfs:Tipo_Sal'"), 0);
}

TEST_F(GenerateTest, TheGeneratedPayrollSettles) {
  const std::string p = db("p.db");
  app::generatePayroll(p, 30, 2);
  app::SettleOptions o;
  o.database = p;
  o.global = true;
  app::SettleOutcome r = app::settle(o, nullptr);
  EXPECT_FALSE(r.stopped);
  // Pensioners and integral salaries are skipped; most employees are settled.
  EXPECT_GT(r.headers.size(), 20u);
  // Ties the reported outcome to the stored rows: the headers holding a base salary must be as
  // many as the run says it settled.
  EXPECT_EQ(count(p, "SELECT count(*) FROM LQE WHERE SalarioBase > 0"),
            static_cast<long>(r.headers.size()));
}

TEST_F(GenerateTest, AnExistingFileIsNotOverwritten) {
  const std::string p = db("p.db");
  app::generatePayroll(p, 3, 1);
  const std::string before = dumpAll(p);
  // The second call differs in both count and seed, so the dump below would change if any of it
  // reached the existing file.
  EXPECT_THROW(app::generatePayroll(p, 5, 2), Error);
  EXPECT_EQ(dumpAll(p), before);
}

TEST_F(GenerateTest, CommandLine) {
  const std::string p = db("p.db");
  CliResult r = runCli({"gen", p, "--employees", "12", "--seed", "4"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count(p, "SELECT count(*) FROM LQE"), 12);
  app::generatePayroll(db("q.db"), 12, 4);
  // The command must pass its count and seed on unchanged, giving the same rows as the direct
  // call.
  EXPECT_EQ(dumpAll(p), dumpAll(db("q.db")));
  EXPECT_EQ(runCli({"gen", p, "--employees", "12"}).exitCode, 1)
      << "gen must not overwrite a database";
  // Exit code 2 is for arguments that are refused, 1 for a valid command that fails, as with the
  // existing file above.
  EXPECT_EQ(runCli({"gen", db("r.db"), "--employees", "-1"}).exitCode, 2);
  EXPECT_EQ(runCli({"gen", db("r.db")}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(db("r.db")));
}

TEST_F(GenerateTest, TheNumberOfEmployeesIsBoundedAndReadInDecimal) {
  struct Case {
    const char* value;
    const char* expected;
  } bad[] = {
      {"99999999999999999999",
       "99999999999999999999 is out of range: the number of employees is from 1 to 10,000,000"},
      {"10000001", "10000001 is out of range"},
      {"0", "0 is out of range"},
      {"-1", "-1 is out of range"},
      {"abc",
       "'abc' is not a whole number in decimal digits (the number of employees is from 1 to "
       "10,000,000)"},
      {"1e3", "'1e3' is not a whole number"},
      {"0x10", "'0x10' is not a whole number"},
      {"12.5", "'12.5' is not a whole number"},
      {" 5", "' 5' is not a whole number"},
      {"", "'' is not a whole number"},
  };
  for (const Case& c : bad) {
    CliResult r = runCli({"gen", db("r.db"), "--employees", c.value});
    EXPECT_EQ(r.exitCode, 2) << "'" << c.value << "'";
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << "'" << c.value << "': " << r.err;
    // All the cases share one file name, so this also shows that the arguments are checked before
    // any file is created.
    EXPECT_FALSE(std::filesystem::exists(db("r.db")));
  }
  // Leading zeros are not octal, for the employees and for the seed.
  ASSERT_EQ(runCli({"gen", db("ten.db"), "--employees", "010", "--seed", "010"}).exitCode, 0);
  // Read as octal, "010" would give 8 employees. The seed is checked through the dump, which must
  // match that of seed 10.
  EXPECT_EQ(count(db("ten.db"), "SELECT count(*) FROM EMP"), 10);
  app::generatePayroll(db("seed10.db"), 10, 10);
  EXPECT_EQ(dumpAll(db("ten.db")), dumpAll(db("seed10.db")));
  CliResult r = runCli({"gen", db("r.db"), "--employees", "3", "--seed", "-4"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("-4 is out of range: the seed is from 0 to 18,446,744,073,709,551,615"),
            std::string::npos)
      << r.err;
  // The library call enforces the upper limit itself, without the command line's check.
  EXPECT_THROW(app::generatePayroll(db("r.db"), app::kMaxGeneratedEmployees + 1, 1), Error);
}

// The payroll is built under a temporary name and renamed at the end: a gen
// killed on the way leaves nothing at the database's name, and the next gen
// of that name works.
TEST_F(GenerateTest, AKilledGenLeavesNothingInTheWay) {
  const std::string p = db("p.db");
  // The test needs the process id in order to kill gen midway. The count is the largest one
  // accepted, to keep the child busy long enough. If execl fails, _exit ends the child without
  // running the test program's exit handlers or destructors, which belong to the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(FINIQUITO_CLI_PATH, FINIQUITO_CLI_PATH, "gen", p.c_str(), "--employees", "10000000",
            nullptr);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // Killed once its file exists and it is filling it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool started = false;
  // Polls every 5 ms, for at most 30 seconds, until a name beginning with the temporary prefix
  // appears; rfind with position 0 matches only at the start.
  while (!started && std::chrono::steady_clock::now() < giveUp) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
      started = started || e.path().filename().string().rfind("p.db.incomplete-", 0) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The file appears before it has much in it; the pause lets gen get into the filling.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Asserted only after the kill and the wait, so that a failure here leaves no child running.
  // Waiting first also means the process has ended before its files are looked at.
  ASSERT_TRUE(started);
  // False if the child ended by itself, which includes the 127 of a failed execl.
  ASSERT_TRUE(WIFSIGNALED(status)) << "gen finished before it was killed";
  EXPECT_FALSE(std::filesystem::exists(p)) << "a killed gen left a database that blocks the next";
  CliResult r = runCli({"gen", p, "--employees", "5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count(p, "SELECT count(*) FROM EMP"), 5);
}

}  // namespace
}  // namespace finiquito::testing
