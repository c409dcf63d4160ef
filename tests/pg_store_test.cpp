// The PostgreSQL store through the store interface: a new database made and
// filled at once, walks by key page after page (also while the walk's own
// table is written), file order, the salary-history statement and what it
// refuses, units, the sandbox, unique keys, payment sums and the employees
// read ahead.
#include <gtest/gtest.h>

#include <functional>

#include "app/copy.hpp"
#include "finiquito/records.hpp"
#include "store/postgres/postgres_store.hpp"
#include "support/pg_cluster.hpp"

namespace finiquito::testing {
namespace {

using Row = std::vector<std::optional<std::string>>;

class PgStoreTest : public PgTest {
 protected:
  // A new database with `rows` of `table` in the columns named.
  void fill(const std::string& table, const std::vector<std::string>& columns,
            const std::vector<Row>& rows) {
    pg::PostgresStore::create(uri(), [&](Store& s) {
      auto w = s.writer(table, columns);
      for (const Row& r : rows) {
        for (size_t i = 0; i < columns.size(); ++i) {
          if (r[i])
            w->set(i, std::string_view(*r[i]));
          else
            w->setNull(i);
        }
        w->insert();
      }
    });
  }
  // The rowids a walk of `t` meets from key values `key` (all texts).
  static std::vector<int64_t> walk(Store& s, const TableInfo& t,
                                   const std::vector<std::string>& key,
                                   TableCursor::Read read = TableCursor::Read::Walk,
                                   const std::function<void(TableCursor&, int64_t)>& each = {}) {
    auto c = s.cursor(t);
    c->startRead(read, key.size());
    for (size_t k = 0; k < key.size(); ++k) c->bindKey(k, key[k]);
    std::vector<int64_t> ids;
    while (c->step()) {
      ids.push_back(c->rowid());
      if (each) each(*c, c->rowid());
    }
    return ids;
  }
};

TEST_F(PgStoreTest, WalksMeetRowsInKeyOrderPageAfterPage) {
  // 40 lines of E1 (more than a page), out of order, among other employees'.
  std::vector<Row> rows;
  for (int i = 0; i < 40; ++i)
    rows.push_back({i % 2 ? "E1" : "E1  ", "2024-06-30", "C" + std::to_string(39 - i)});
  rows.push_back({"E0", "2024-06-30", "C1"});
  rows.push_back({"E2", "2024-06-30", "C1"});
  fill("LQD", {"Empleado", "Fecha", "Concepto"}, rows);
  pg::PostgresStore s(uri());
  EXPECT_EQ(s.count("LQD"), 42);
  const TableInfo& t = LqdRecord::table();
  std::vector<int64_t> e1 = walk(s, t, {"E1"});
  // E1's 40 lines by concept code (byte order: C0, C1, C10 ...), then E2's.
  ASSERT_EQ(e1.size(), 41u);
  auto conceptOf = [&](int64_t rowid) { return *rows[static_cast<size_t>(rowid - 1)][2]; };
  for (size_t i = 1; i < 40; ++i) EXPECT_LT(conceptOf(e1[i - 1]), conceptOf(e1[i])) << i;
  EXPECT_EQ(e1.back(), 42);
  // From a place within the employee; a read by key finds the first.
  EXPECT_EQ(walk(s, t, {"E1", "2024-06-30", "C5"}).size(), 41u - 35u + 0u);
  EXPECT_EQ(walk(s, t, {"E1 ", "2024-06-30", "C10"}, TableCursor::Read::Get).size(), 1u);
  EXPECT_TRUE(walk(s, t, {"E9"}).empty());

  // Deleting each line met while walking: the walk goes on after it.
  ASSERT_TRUE(s.begin());
  std::vector<int64_t> erased =
      walk(s, t, {"E1"}, TableCursor::Read::Walk, [&](TableCursor& c, int64_t id) {
        if (id != 42) {
          EXPECT_EQ(c.erase(id), 1);
        }
      });
  EXPECT_EQ(erased, e1);
  s.commit();
  EXPECT_EQ(s.count("LQD"), 2);
}

TEST_F(PgStoreTest, FileOrderReadsOnAfterTheLastRowAcrossCommits) {
  std::vector<Row> rows;
  for (int i = 0; i < 70; ++i) rows.push_back({"E" + std::to_string(i), "2024-06-30"});
  fill("LQE", {"Empleado", "F_Retiro"}, rows);
  pg::PostgresStore s(uri());
  auto c = s.cursor(LqeRecord::table());
  c->startRead(TableCursor::Read::FileOrder, 0);
  int64_t expected = 0;
  while (c->step()) {
    EXPECT_EQ(c->rowid(), ++expected);
    // Each header rewritten in a transaction of its own.
    ASSERT_TRUE(s.begin());
    auto w = s.cursor(LqeRecord::table());
    ASSERT_TRUE(w->startWrite(TableCursor::Write::Update));
    w->bindValue(0, std::string("E") + std::to_string(expected - 1));
    w->bindValue(1, std::string("2024-07-01"));
    for (int i = 2; i < static_cast<int>(LqeRecord::table().requiredColumns()); ++i)
      w->bindValue(i, 0.0);
    int64_t id = expected;
    EXPECT_EQ(w->finishWrite(id), 1);
    s.commit();
  }
  EXPECT_EQ(expected, 70);
  // A header added later is read by the walk, which kept its place.
  ASSERT_TRUE(s.begin());
  auto w = s.writer("LQE", {"Empleado"});
  w->set(0, std::string_view("late"));
  const int64_t late = w->insert();
  s.commit();
  ASSERT_TRUE(c->step());
  EXPECT_EQ(c->rowid(), late);
}

TEST_F(PgStoreTest, TheSalaryHistoryStatementIsTakenApartNeverRun) {
  fill("HSL", {"Empleado", "F_AUMENTO", "Salario"},
       {{"E1", "2024-01-01", "300"},
        {"E2", "2023-01-01", "900"},
        {"E1 ", "2023-01-01", "200"},
        {"X'; DROP TABLE \"HSL\"; --", "2023-01-01", "1"}});
  pg::PostgresStore s(uri());
  auto c = s.cursor(HslRecord::table());
  const int salary = HslRecord::table().columnIndex("Salario");
  auto salaries = [&](const std::string& sql) {
    int code = 0;
    std::string message;
    std::vector<double> found;
    if (!c->startStatement(sql, code, message)) return std::vector<double>{-1};
    while (c->step()) found.push_back(c->value(salary).number());
    return found;
  };
  EXPECT_EQ(salaries(" SELECT * FROM HSL  WHERE  HSL.Empleado = 'E1' ORDER BY HSL.F_AUMENTO"),
            (std::vector<double>{200, 300}));
  EXPECT_EQ(
      salaries(
          "SELECT * FROM HSL WHERE Empleado = 'X''; DROP TABLE \"HSL\"; --' ORDER BY F_AUMENTO"),
      (std::vector<double>{1}));
  EXPECT_EQ(salaries("SELECT * FROM HSL WHERE HSL.Empleado = 'E1' OR '1'='1'"),
            (std::vector<double>{-1}));
  for (const char* refused : {"DELETE FROM HSL", "SELECT * FROM HSL; DROP TABLE HSL",
                              "SELECT * FROM EMP", "SELECT * FROM HSL WHERE Empleado = 'E1",
                              "SELECT nothing FROM HSL", "SELECT * FROM HSL WHERE 1 = 1"}) {
    int code = 0;
    std::string message;
    EXPECT_FALSE(c->startStatement(refused, code, message)) << refused;
    EXPECT_NE(code, 0);
    EXPECT_FALSE(message.empty());
  }
  EXPECT_EQ(s.count("HSL"), 4);
  // A row of the statement is found again by its values.
  int code = 0;
  std::string message;
  ASSERT_TRUE(c->startStatement("SELECT * FROM HSL WHERE Empleado = 'E2'", code, message));
  ASSERT_TRUE(c->step());
  EXPECT_EQ(c->rowid(), 0);
  EXPECT_EQ(c->findStatementRow(), 2);
}

TEST_F(PgStoreTest, UnitsAreUndoneAloneAndTheSandboxWritesNothing) {
  fill("LQD", {"Empleado", "Fecha", "Concepto"}, {{"E1", "2024-06-30", "C1"}});
  {
    pg::PostgresStore s(uri());
    ASSERT_TRUE(s.begin());
    auto w = s.writer("LQD", {"Empleado", "Concepto"});
    s.beginUnit();
    w->set(0, std::string_view("E2"));
    w->set(1, std::string_view("kept"));
    w->insert();
    s.releaseUnit();
    s.beginUnit();
    w->set(1, std::string_view("undone"));
    w->insert();
    EXPECT_TRUE(s.rollbackUnit());
    s.commit();
    EXPECT_EQ(s.count("LQD"), 2);
    // A failed statement within a unit leaves the transaction usable.
    ASSERT_TRUE(s.begin());
    s.beginUnit();
    auto bad = s.writer("LQD", {"Base"});
    bad->set(0, std::string_view("not a number"));
    EXPECT_THROW(bad->insert(), DataError);
    EXPECT_TRUE(s.rollbackUnit());
    EXPECT_EQ(s.count("LQD"), 2);
    s.commit();
  }
  pg::PostgresStore box(uri(), Store::Access::Sandbox);
  box.stageHeaders();
  box.stageLines("E1 ", DayNumber::parseIso("2024-06-30").value());
  ASSERT_TRUE(box.begin());
  EXPECT_EQ(box.count("LQD"), 1);  // the shadow: E1's line of that date
  box.beginUnit();
  auto w = box.writer("LQD", {"Empleado"});
  w->set(0, std::string_view("E3"));
  EXPECT_EQ(w->insert(), 3);  // after the rows of the database
  EXPECT_EQ(box.count("LQD"), 2);
  box.releaseUnit();
  EXPECT_EQ(box.count("LQD"), 1);
  auto emp = box.writer("EMP", {"Empleado"});
  emp->set(0, std::string_view("E3"));
  EXPECT_THROW(emp->insert(), Error);
  box.rollback();
  EXPECT_EQ(sql("SELECT count(*) FROM \"LQD\""), "2");
  EXPECT_EQ(sql("SELECT count(*) FROM \"EMP\""), "0");
}

// A unit's savepoints go to the server with its first statement: a write
// the server refuses there undoes that unit alone, and the units before and
// after it are kept.
TEST_F(PgStoreTest, AUnitWhoseWriteTheServerRefusesIsUndoneAlone) {
  fill("LQD", {"Empleado", "Fecha", "Concepto"}, {{"E1", "2024-06-30", "C1"}});
  sql("ALTER TABLE \"LQD\" ADD CONSTRAINT refused CHECK (\"Concepto\" <> 'refused')");
  pg::PostgresStore s(uri());
  ASSERT_TRUE(s.begin());
  // Through the table cursor, as a settlement writes its lines: sent with
  // the unit's other writes at its end.
  const TableInfo& lqd = LqdRecord::table();
  auto c = s.cursor(lqd);
  auto add = [&](const char* code) {
    ASSERT_TRUE(c->startWrite(TableCursor::Write::Insert));
    c->bindValue(lqd.columnIndex("Empleado"), std::string("E2"));
    c->bindValue(lqd.columnIndex("Fecha"), std::string("2024-06-30"));
    c->bindValue(lqd.columnIndex("Concepto"), std::string(code));
    int64_t rowid = 0;
    c->finishWrite(rowid);
  };
  s.beginUnit();
  add("kept 1");
  s.releaseUnit();
  s.beginUnit();
  add("undone");
  add("refused");
  EXPECT_THROW(s.releaseUnit(), DataError);
  EXPECT_TRUE(s.rollbackUnit());
  // A unit that sent nothing has nothing to undo on the server.
  s.beginUnit();
  EXPECT_TRUE(s.rollbackUnit());
  s.beginUnit();
  add("kept 2");
  s.releaseUnit();
  s.beginUnit();
  add("kept 3");
  s.releaseUnit();
  s.commit();
  EXPECT_EQ(sql("SELECT string_agg(\"Concepto\", ',' ORDER BY \"rowid\") FROM \"LQD\""),
            "C1,kept 1,kept 2,kept 3");
}

TEST_F(PgStoreTest, KeysHeldTwiceAreNamedAndRefused) {
  pg::PostgresStore::create(uri(), {});
  sql("DROP INDEX \"EMP_key\"; INSERT INTO \"EMP\" (\"Empleado\") VALUES ('1002'), ('A'), ('1002 "
      "');"
      "INSERT INTO \"VSY\" DEFAULT VALUES; INSERT INTO \"VSY\" DEFAULT VALUES;");
  pg::PostgresStore s(uri());
  try {
    s.requireUniqueKeys();
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("table EMP: 2 rows hold the key Empleado '1002' (rows 1 and 3)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("table VSY holds 2 rows; it holds one"), std::string::npos) << text;
  }
  sql("DELETE FROM \"EMP\" WHERE \"rowid\" = 3; DELETE FROM \"VSY\" WHERE \"rowid\" = 2");
  EXPECT_NO_THROW(s.requireUniqueKeys());
  EXPECT_EQ(sql("SELECT count(*) FROM pg_indexes WHERE indexname = 'EMP_key'"), "1");
}

TEST_F(PgStoreTest, ANewDatabaseIsMadeWholeOrNotAtAll) {
  EXPECT_THROW(pg::PostgresStore::create(uri(),
                                         [](Store& s) {
                                           auto w = s.writer("EMP", {"Empleado"});
                                           w->set(0, std::string_view("E1"));
                                           w->insert();
                                           throw Error("stopped");
                                         }),
               Error);
  EXPECT_EQ(sql("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"),
            "0");
  pg::PostgresStore::create(uri(), {});
  try {
    pg::PostgresStore::create(uri(), {});
    ADD_FAILURE() << "made twice";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("holds the tables of a finiquito database already"),
              std::string::npos);
  }
}

TEST_F(PgStoreTest, PaymentsAreSummedInKeyOrderWithTheFirstSignOfTheirConcept) {
  pg::PostgresStore::create(uri(), [](Store& s) {
    auto pagos = s.writer("PAGOS", {"Empleado", "Concepto", "Fecha", "Valor", "Horas"});
    const char* rows[][5] = {
        {"E1", "A ", "2024-03-01", "0.1", "1"}, {"E1 ", "B", "2024-01-01", "0.2", "2"},
        {"E1", "C", "2024-02-01", "5", "3"},    {"E1", "A", "2023-12-31", "7", "4"},
        {"E1", "A", "2024-02-01", "0.3", "8"},  {"E2", "A", "2024-02-01", "9", "9"}};
    for (auto& r : rows) {
      for (size_t i = 0; i < 5; ++i) pagos->set(i, std::string_view(r[i]));
      pagos->insert();
    }
  });
  // A database made elsewhere may list a concept twice in a group.
  sql("DROP INDEX \"CAD_key\"; INSERT INTO \"CAD\" (\"Grupo\", \"Concepto\", \"Signo\") VALUES "
      "('G1', 'A', '+'), ('G1', 'B ', '-'), ('G1', 'A', '-'), ('G2', 'C', '+')");
  pg::PostgresStore s(uri());
  const DayNumber from = DayNumber::parseIso("2024-01-01").value(),
                  to = DayNumber::parseIso("2024-12-31").value();
  const Store::PaymentSum valor = s.sumPayments("G1", "E1", from, to, 0);
  EXPECT_EQ(valor.count, 3);
  // In key order (by date): -0.2, then 0.3, then 0.1, added left to right.
  EXPECT_EQ(valor.sum, (-0.2 + 0.3) + 0.1);
  const Store::PaymentSum horas = s.sumPayments("G1 ", "E1", from, to, 1);
  EXPECT_EQ(horas.sum, -2 + 8 + 1);
  EXPECT_EQ(s.sumPayments("G3", "E1", from, to, 0).count, 0);
}

TEST_F(PgStoreTest, EmployeesReadAheadAreServedAsTheServerServesThem) {
  std::vector<Row> rows;
  for (int e = 0; e < 5; ++e)
    for (int i = 0; i < 6; ++i)
      rows.push_back({"E" + std::to_string(e) + (i % 2 ? " " : ""),
                      "202" + std::to_string(i) + "-01-01", std::to_string(i % 3)});
  fill("APE", {"Empleado", "F_Inicio", "TipoAusencia"}, rows);
  pg::PostgresStore s(uri());
  const TableInfo& t = ApeRecord::table();
  const std::vector<std::vector<std::string>> keys = {
      {"E1"}, {"E2 "}, {"E3", "2023-01-01"}, {"E3", ""}, {"E9"}};
  std::vector<std::vector<int64_t>> plain;
  for (const auto& k : keys) plain.push_back(walk(s, t, k, TableCursor::Read::Walk));
  ASSERT_TRUE(s.begin());
  // E1 named twice, as an employee with two headers on one page.
  s.readAhead({"E1", "E2", "E1 ", "E3"});
  for (size_t i = 0; i < keys.size(); ++i) {
    std::vector<int64_t> served = walk(s, t, keys[i]);
    // Served from what was read ahead: the employee's rows, and the walk
    // ends with them (a walk of the server goes on into the next employee,
    // where every caller stops).
    ASSERT_LE(served.size(), plain[i].size());
    EXPECT_TRUE(std::equal(served.begin(), served.end(), plain[i].begin())) << i;
    // A read by the employee's code finds the first of the walk.
    if (keys[i].size() == 1) {
      EXPECT_EQ(
          walk(s, t, keys[i], TableCursor::Read::Get),
          std::vector<int64_t>(plain[i].begin(), plain[i].begin() + (plain[i].empty() ? 0 : 1)));
    }
  }
  const auto read = s.readEmployees({"E0", "E4 ", "E0"}, {&t});
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].tables[0].rowids.size(), 6u);
  EXPECT_EQ(read[1].tables[0].rowids.size(), 6u);
  EXPECT_EQ(read[2].tables[0].rowids, read[0].tables[0].rowids);
  s.commit();
}

// A copy between two databases keeps every row, value and rowid, refuses
// what a strictly typed store cannot hold, and writes nothing then.
TEST_F(PgStoreTest, ACopyKeepsRowsAndRowidsOrWritesNothing) {
  pg::PostgresStore::create(uri(), [](Store& s) {
    auto w = s.writer("EMP", {"rowid", "Empleado", "Nombre"});
    w->setInteger(0, 7);
    w->set(1, std::string_view("E1 "));
    w->set(2, std::string_view("Ñandú\tPeña\n\\N"));
    w->insert();
    w->setInteger(0, 3);
    w->set(1, std::string_view("E2"));
    w->setNull(2);
    w->insert();
    auto h = s.writer("HSL", {"Empleado", "F_AUMENTO", "Salario"});
    h->set(0, std::string_view("E1"));
    h->set(1, std::string_view("2024-01-01 "));
    h->setReal(2, 0.1 + 0.2);
    h->insert();
  });
  pg::PostgresStore from(uri());
  const std::string copy = cluster().newDatabase();
  app::CopyResult r;
  pg::PostgresStore::create(cluster().uri(copy), [&](Store& to) { r = app::copyTables(from, to); });
  EXPECT_EQ(r.rows, 3);
  const std::string rows =
      "SELECT string_agg(concat_ws('|', \"rowid\", \"Empleado\", coalesce(\"Nombre\", 'NULL')), "
      "';' ORDER BY "
      "\"rowid\") FROM \"EMP\"";
  EXPECT_EQ(cluster().sql(copy, rows), sql(rows));
  EXPECT_EQ(cluster().sql(copy, "SELECT \"Salario\" = 0.1::float8 + 0.2::float8 FROM \"HSL\""),
            "t");
  // New rows come after the rowids copied.
  cluster().sql(copy, "INSERT INTO \"EMP\" (\"Empleado\") VALUES ('E3')");
  EXPECT_EQ(cluster().sql(copy, "SELECT max(\"rowid\") FROM \"EMP\""), "8");

  // A text in a number column (a file may hold one) is named; nothing is made.
  sql("ALTER TABLE \"HSL\" ALTER COLUMN \"Salario\" TYPE text; UPDATE \"HSL\" SET \"Salario\" = "
      "'abc'");
  pg::PostgresStore bad(uri());
  const std::string refused = cluster().newDatabase();
  try {
    pg::PostgresStore::create(cluster().uri(refused), [&](Store& to) { app::copyTables(bad, to); });
    ADD_FAILURE() << "copied";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("table HSL, column Salario, row 1"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(
      cluster().sql(refused,
                    "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"),
      "0");
}

}  // namespace
}  // namespace finiquito::testing
