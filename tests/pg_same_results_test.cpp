// The same payroll settled in a file and on a PostgreSQL server gives the
// same settlement lines and headers: the demo payroll and a generated one of
// 3,000 employees, each copied from the file to the server and settled on
// both by the command line. The rows are compared by key, and each
// employee's rows in the order they were written.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "app/copy.hpp"
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"
#include "records/tables.hpp"
#include "store/store.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/pg_cluster.hpp"

namespace finiquito::testing {
namespace {

// A row as the comparison shows it: every column's value.
std::string shown(const StoredValue& v) {
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return "NULL";
    case StoredValue::Kind::Integer:
      return std::to_string(v.integer);
    case StoredValue::Kind::Real:
      return fmt::format("{}", v.real);
    default:
      return "'" + std::string(v.text) + "'";
  }
}

// Each employee's rows of `table`, in writing (rowid) order.
std::map<std::string, std::vector<std::string>> rowsByEmployee(const std::string& database,
                                                               const TableInfo& t) {
  auto store = openStore(database, Store::Access::Read);
  auto q = store->query(RowQuery::of(t));
  std::map<std::string, std::vector<std::string>> rows;
  while (q->step()) {
    std::string row;
    for (size_t c = 0; c < q->columns(); ++c) row += (c ? "|" : "") + shown(q->value(c));
    rows[std::string(rtrim(q->value(0).text))].push_back(row);
  }
  return rows;
}

class PgSameResultsTest : public PgTest {
 protected:
  // Settles `file` and a copy of it on the server; compares what they
  // wrote. Then marks every seventh line in key order as entered by hand on
  // both, and settles both again: the lines of the first run are replaced,
  // those marked kept (and summed into the bases that take them).
  void settleBothAndCompare(const std::string& file, size_t employeesAtLeast) {
    const std::string server = uri();
    ASSERT_EQ(runCli({"copy", file, server}).exitCode, 0);
    settleAndCompare(file, server, employeesAtLeast);
    for (const std::string& db : {file, server}) {
      auto store = openStore(db, Store::Access::Write);
      RowQuery q = RowQuery::of(LqdRecord::table());
      q.order = RowQuery::Order::Key;
      std::vector<int64_t> rows;
      for (auto c = store->query(q); c->step();) rows.push_back(c->rowid());
      Transaction tx(*store);
      auto w = store->writer("LQD", {"Marca"});
      for (size_t i = 0; i < rows.size(); i += 7) {
        w->set(0, StoredValue::ofText("M"));
        ASSERT_EQ(w->update(rows[i]), 1) << db;
      }
      tx.commit();
    }
    settleAndCompare(file, server, employeesAtLeast);
  }
  void settleAndCompare(const std::string& file, const std::string& server,
                        size_t employeesAtLeast) {
    const CliResult onFile = runCli({"settle", file, "--global", "--quiet"});
    const CliResult onServer = runCli({"settle", server, "--global", "--quiet"});
    ASSERT_EQ(onFile.exitCode, 0) << onFile.err;
    ASSERT_EQ(onServer.exitCode, 0) << onServer.err;
    // The printed statements (compared whole: a diff of two large outputs
    // would take more memory than the test is worth).
    EXPECT_TRUE(onServer.out == onFile.out) << onServer.out.substr(0, 2000) << "\n---\n"
                                            << onFile.out.substr(0, 2000);
    for (const TableInfo* t : {&LqdRecord::table(), &LqeRecord::table()}) {
      const auto a = rowsByEmployee(file, *t), b = rowsByEmployee(server, *t);
      EXPECT_GE(a.size(), employeesAtLeast) << t->name;
      EXPECT_EQ(a.size(), b.size()) << t->name;
      for (const auto& [employee, rows] : a) {
        auto other = b.find(employee);
        ASSERT_NE(other, b.end()) << t->name << " " << employee;
        EXPECT_EQ(rows, other->second) << t->name << " " << employee;
      }
    }
  }
  TempDir dir;
};

TEST_F(PgSameResultsTest, TheDemoPayroll) {
  const std::string file = (dir.path / "demo.db").string();
  ASSERT_EQ(runCli({"demo", file}).exitCode, 0);
  settleBothAndCompare(file, 7);
}

// An employee with two headers (a second termination) among the run's
// first page of headers: its rows are read once for both.
TEST_F(PgSameResultsTest, AnEmployeeWithTwoHeadersOnOnePage) {
  const std::string file = (dir.path / "demo.db").string();
  ASSERT_EQ(runCli({"demo", file}).exitCode, 0);
  {
    auto store = openStore(file, Store::Access::Write);
    Transaction tx(*store);
    auto w = store->writer("LQE", {"Empleado", "F_Retiro", "MotRetiro", "Estado"});
    const std::vector<std::string> values = {"1001", "2024-07-31", "DSJ", "0"};
    for (size_t i = 0; i < values.size(); ++i) w->set(i, StoredValue::ofText(values[i]));
    w->insert();
    tx.commit();
  }
  settleBothAndCompare(file, 7);
}

TEST_F(PgSameResultsTest, AGeneratedPayrollOf3000Employees) {
  const std::string file = (dir.path / "gen.db").string();
  ASSERT_EQ(runCli({"gen", file, "--employees", "3000", "--seed", "3"}).exitCode, 0);
  settleBothAndCompare(file, 2900);
}

// Back from the server to a file: every table exports the same CSV.
TEST_F(PgSameResultsTest, ACopyThereAndBackExportsTheSameCsv) {
  const std::string file = (dir.path / "demo.db").string(), back = (dir.path / "back.db").string();
  ASSERT_EQ(runCli({"demo", file}).exitCode, 0);
  ASSERT_EQ(runCli({"settle", file, "--global", "--quiet"}).exitCode, 0);
  ASSERT_EQ(runCli({"copy", file, uri()}).exitCode, 0);
  const CliResult copied = runCli({"copy", uri(), back});
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  EXPECT_NE(copied.err.find("copied "), std::string::npos) << copied.err;
  for (const TableInfo* t : allTables()) {
    const CliResult a = runCli({"export", file, t->name}), b = runCli({"export", back, t->name});
    ASSERT_EQ(a.exitCode, 0) << t->name << a.err;
    EXPECT_EQ(a.out, b.out) << t->name;
  }
  // Nothing is copied over a payroll, nor onto itself.
  const CliResult again = runCli({"copy", file, uri()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("holds the tables of a finiquito database already"), std::string::npos)
      << again.err;
  EXPECT_EQ(runCli({"copy", file, back}).exitCode, 1);
  EXPECT_EQ(runCli({"copy", file, file}).exitCode, 1);
}

}  // namespace
}  // namespace finiquito::testing
