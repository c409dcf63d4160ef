// The data library over SQLite: key reads, key walks, file order, writes,
// and the checks on stored values.
#include <SQLiteCpp/SQLiteCpp.h>

#include "finiquito/error.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "support/cases.hpp"
#include "support/cli.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class StoreTest : public DbTest {};

TEST_F(StoreTest, ReadByKeyAndMissingRecord) {
  row("EMP", {{"Empleado", "E1"}, {"Nombre", "Ana"}, {"F_Ingreso", "2020-01-01"}});
  auto& EMP = lib().EMP;
  EMP.clear();
  EMP.Empleado = "E1";
  ASSERT_TRUE(EMP.get());
  EXPECT_EQ(EMP.Nombre, "Ana");
  EXPECT_EQ(EMP.F_Ingreso, day("2020-01-01"));
  EXPECT_FALSE(EMP.F_Jubilacion.isSet());  // '' is no date
  EMP.Empleado = "E2";
  EXPECT_FALSE(EMP.get());
  EXPECT_EQ(EMP.Nombre, "Ana") << "a failed read leaves the buffer as it was";
  // Trailing blanks are not significant in keys.
  EMP.Empleado = "E1   ";
  EXPECT_TRUE(EMP.get());
}

TEST_F(StoreTest, KeyWalkStopsAtTheLeadingFields) {
  for (auto [emp, date, tipo] : {std::tuple{"E1", "2021-01-01", "3"},
                                 {"E0", "2020-01-01", "3"},
                                 {"E1", "2019-05-01", "1"},
                                 {"E2", "2018-01-01", "3"},
                                 {"E1", "2022-01-01", "3"}})
    row("CES", {{"Empleado", emp}, {"Fecha", date}, {"Tipo", tipo}, {"Valor", 10.0}});
  auto& CES = lib().CES;
  CES.clearLow();
  CES.Empleado = "E1";
  CES.set(1);
  std::vector<std::string> seen;
  while (CES.next()) {
    if (!same(CES.Empleado, "E1")) break;
    seen.push_back(CES.Fecha.iso());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2019-05-01", "2021-01-01", "2022-01-01"}));
  // The walk past the end of the file ends like a failed read.
  CES.clearLow();
  CES.Empleado = "E9";
  CES.set(1);
  EXPECT_FALSE(CES.next());
}

TEST_F(StoreTest, PositionOnSeveralComponents) {
  for (int seq : {-1, 0, 3, 1})
    row("VAC", {{"Empleado", "E1"}, {"Secuencia", seq}, {"Dias", static_cast<double>(seq)}});
  row("VAC", {{"Empleado", "E2"}, {"Secuencia", 0}});
  auto& VAC = lib().VAC;
  VAC.clearLow();
  VAC.Empleado = "E1";
  VAC.Secuencia = 0;
  VAC.set(2);  // positioned at (E1, 0): the row with sequence -1 lies before
  std::vector<int> seen;
  while (VAC.next() && same(VAC.Empleado, "E1")) seen.push_back(VAC.Secuencia);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 3}));
}

// Positions on a text or date after the first key field: trailing blanks of
// texts are not significant, NULLs read (and place) as blanks, whether the
// key values are the lowest or above them.
TEST_F(StoreTest, PositionOnTextsWithBlanksAndNulls) {
  row("LQD", {{"Empleado", "E1"}, {"Fecha", "2024-06-30"}, {"Concepto", nullptr}, {"Valor1", 1.0}});
  row("LQD", {{"Empleado", "E1"}, {"Fecha", "2024-06-30"}, {"Concepto", "A"}, {"Valor1", 2.0}});
  row("LQD", {{"Empleado", "E1"}, {"Fecha", "2024-06-30"}, {"Concepto", "C1"}, {"Valor1", 3.0}});
  row("LQD", {{"Empleado", "E1"}, {"Fecha", "2024-06-30"}, {"Concepto", "C2 "}, {"Valor1", 4.0}});
  row("LQD", {{"Empleado", "E1"}, {"Fecha", nullptr}, {"Concepto", "Z"}, {"Valor1", 5.0}});
  row("LQD", {{"Empleado", "E1"}, {"Fecha", nullptr}, {"Concepto", "C1"}, {"Valor1", 7.0}});
  row("LQD", {{"Empleado", "E2"}, {"Fecha", nullptr}, {"Concepto", nullptr}, {"Valor1", 6.0}});
  auto& LQD = lib().LQD;
  auto walk = [&](const char* date, const char* concept_) {
    LQD.clearLow();
    LQD.Empleado = "E1";
    if (*date) LQD.Fecha = day(date);
    LQD.Concepto = concept_;
    LQD.set(3);
    std::vector<double> seen;
    while (LQD.next()) seen.push_back(LQD.Valor1);
    return seen;
  };
  // NULL and '' dates place first, a NULL concept as a blank one.
  EXPECT_EQ(walk("", ""), (std::vector<double>{7, 5, 1, 2, 3, 4, 6}));
  EXPECT_EQ(walk("", "C1  "), (std::vector<double>{7, 5, 1, 2, 3, 4, 6}));
  EXPECT_EQ(walk("", "D"), (std::vector<double>{5, 1, 2, 3, 4, 6}));
  EXPECT_EQ(walk("2024-06-30", ""), (std::vector<double>{1, 2, 3, 4, 6}));
  EXPECT_EQ(walk("2024-06-30", "   "), (std::vector<double>{1, 2, 3, 4, 6}));
  EXPECT_EQ(walk("2024-06-30", "C1"), (std::vector<double>{3, 4, 6}));
  EXPECT_EQ(walk("2024-06-30", "C1  "), (std::vector<double>{3, 4, 6}))
      << "trailing blanks are not significant";
  EXPECT_EQ(walk("2024-06-30", "C2"), (std::vector<double>{4, 6}));
  EXPECT_EQ(walk("2024-07-01", "A"), (std::vector<double>{6}));
  // A read by key on the same fields compares the same way.
  LQD.clearLow();
  LQD.Empleado = "E1";
  LQD.Fecha = day("2024-06-30");
  LQD.Concepto = "C1   ";
  ASSERT_TRUE(LQD.get());
  EXPECT_DOUBLE_EQ(LQD.Valor1, 3);
  LQD.Concepto = "C2";
  ASSERT_TRUE(LQD.get());
  EXPECT_DOUBLE_EQ(LQD.Valor1, 4);
}

TEST_F(StoreTest, WalkWithDeletes) {
  for (const char* c : {"A", "B", "C", "D"})
    row("LQD", {{"Empleado", "E1"},
                {"Fecha", "2024-06-30"},
                {"Concepto", c},
                {"Marca", std::string(c) == "B" ? "X" : ""}});
  auto& LQD = lib().LQD;
  LQD.clearLow();
  LQD.Empleado = "E1";
  LQD.Fecha = day("2024-06-30");
  LQD.set(2);
  int read = 0;
  while (LQD.next()) {
    ++read;
    if (isBlank(LQD.Marca)) LQD.erase();
  }
  EXPECT_EQ(read, 4) << "deleting the current record does not disturb the walk";
  EXPECT_EQ(lines("E1").size(), 1u);
}

TEST_F(StoreTest, FileOrderRewriteAndInsert) {
  row("LQE", {{"Empleado", "B"}, {"F_Retiro", "2024-01-31"}});
  row("LQE", {{"Empleado", "A"}, {"F_Retiro", "2024-02-29"}});
  auto& LQE = lib().LQE;
  LQE.setStart();
  std::vector<std::string> order;
  while (LQE.next()) {
    order.push_back(LQE.Empleado);
    LQE.SalarioBase = 1234.5;
    LQE.rewrite();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}))
      << "file order is rowid order, not key order";
  EXPECT_DOUBLE_EQ(header("A").SalarioBase, 1234.5);
  LQE.clear();
  LQE.Empleado = "C";
  LQE.insert();
  EXPECT_GT(LQE.rowid(), 0);
  EXPECT_NO_THROW(header("C"));
}

// A rewrite leaves the key columns alone only when they are stored exactly
// as the buffer writes them; else it writes them, as a full rewrite does.
TEST_F(StoreTest, RewriteStoresTheKeyAsTheBufferHoldsIt) {
  row("LQE", {{"Empleado", "A"}, {"F_Retiro", "2024-01-31"}});
  row("LQE", {{"Empleado", "B  "}, {"F_Retiro", "2024-02-29 "}});
  row("LQE", {{"Empleado", "C"}, {"F_Retiro", "2024-03-31"}});
  // Which columns each update names, as a trigger of this database sees it.
  sql("CREATE TABLE seen (employee TEXT, what TEXT)");
  auto& LQE = lib().LQE;
  lib().store().begin();
  LQE.setStart();
  while (LQE.next()) {
    LQE.SalarioBase = 100;
    if (LQE.Empleado == "C") LQE.F_Retiro = DayNumber::fromMdy(4, 30, 2024);
    LQE.rewrite();
  }
  lib().store().commit();
  SQLite::Database d(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(
      d, "SELECT Empleado, F_Retiro, typeof(F_Retiro), SalarioBase FROM LQE ORDER BY rowid");
  std::vector<std::string> got;
  while (q.executeStep())
    got.push_back(q.getColumn(0).getString() + "|" + q.getColumn(1).getString() + "|" +
                  q.getColumn(2).getString() + "|" + q.getColumn(3).getString());
  EXPECT_EQ(got, (std::vector<std::string>{"A|2024-01-31|text|100.0", "B  |2024-02-29|text|100.0",
                                           "C|2024-04-30|text|100.0"}));

  // With a trigger on a key column every rewrite names the key columns.
  sql("CREATE TRIGGER key_written AFTER UPDATE OF F_Retiro ON LQE "
      "BEGIN INSERT INTO seen VALUES (new.Empleado, 'key'); END");
  lib().store().begin();
  LQE.setStart();
  while (LQE.next()) {
    LQE.SalarioBase = 200;
    LQE.rewrite();
  }
  lib().store().commit();
  SQLite::Database again(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(again.execAndGet("SELECT count(*) FROM seen WHERE what = 'key'").getInt(), 3);
  EXPECT_EQ(again.execAndGet("SELECT sum(SalarioBase) FROM LQE").getDouble(), 600);
}

TEST_F(StoreTest, BadStoredValuesAreClearErrors) {
  struct Case {
    const char* column;
    const char* sqlValue;
    const char* expected;
  } cases[] = {
      {"Nombre",
       "'"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "'",
       "table EMP, column Nombre, row 1: text of 71 characters is longer than the field (60 at "
       "most)"},
      {"F_Ingreso", "'2024-02-30'",
       "table EMP, column F_Ingreso, row 1: '2024-02-30' is not a date"},
      {"F_Ingreso", "20240101", "table EMP, column F_Ingreso, row 1: '20240101' is not a date"},
      {"F_Ingreso", "x'00'", "table EMP, column F_Ingreso, row 1: a date must be a text"},
  };
  forEachCase(cases, [&](const auto& c) {
    sql("DELETE FROM EMP");
    sql(std::string("INSERT INTO EMP (rowid, Empleado, ") + c.column + ") VALUES (1, 'E1', " +
        c.sqlValue + ")");
    auto& EMP = lib().EMP;
    EMP.clear();
    EMP.Empleado = "E1";
    try {
      EMP.get();
      ADD_FAILURE() << "no error for " << c.column;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  });
  // A text in a number column, and NULLs, which read as blank and 0.
  row("TNM", {{"Codigo", "01"}, {"HorasMes", "ocho"}});
  row("TNM", {{"Codigo", "02"}, {"HorasMes", nullptr}, {"HorasDia", nullptr}});
  auto& TNM = lib().TNM;
  TNM.clear();
  TNM.Codigo = "01";
  EXPECT_THROW(TNM.get(), Error);
  TNM.Codigo = "02";
  ASSERT_TRUE(TNM.get());
  EXPECT_EQ(TNM.HorasMes, 0.0);
  // A NULL in a later key component reads as its blank or zero, in walks too.
  row("VAC", {{"Empleado", "E1"}, {"Secuencia", nullptr}, {"Tipo", nullptr}});
  auto& VAC = lib().VAC;
  VAC.clearLow();
  VAC.Empleado = "E1";
  VAC.Secuencia = 0;
  VAC.set(2);
  ASSERT_TRUE(VAC.next());
  EXPECT_EQ(VAC.Secuencia, 0);
  EXPECT_EQ(VAC.Tipo, "");
}

TEST_F(StoreTest, WritesRefuseOverlongTextsAndNonFiniteNumbers) {
  auto& LQD = lib().LQD;
  LQD.clear();
  LQD.Empleado = std::string(21, 'x');
  EXPECT_THROW(LQD.insert(), Error);
  LQD.Empleado = "E1";
  LQD.Valor1 = std::numeric_limits<double>::infinity();
  EXPECT_THROW(LQD.insert(), Error);
  EXPECT_TRUE(lines("E1").empty());
  // A key longer than its field finds nothing rather than failing.
  auto& EMP = lib().EMP;
  EMP.clear();
  EMP.Empleado = std::string(40, 'y');
  EXPECT_FALSE(EMP.get());
}

TEST_F(StoreTest, NotOurDatabase) {
  std::string other = (dir / "other.db").string();
  {
    SQLite::Database db(other, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE EMP (x TEXT)");
  }
  try {
    DataLibrary lib2(other);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("not a finiquito database"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(DataLibrary((dir / "missing.db").string()), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST_F(StoreTest, SqlPropertyTakesOneQueryOnly) {
  auto& HSL = lib().HSL;
  int code = 0;
  std::string msg;
  EXPECT_FALSE(HSL.setSql("DELETE FROM HSL", code, msg));
  EXPECT_FALSE(HSL.setSql("SELECT * FROM HSL; DELETE FROM HSL", code, msg));
  EXPECT_FALSE(HSL.setSql("SELECT * FROM NOSUCH", code, msg));
  EXPECT_NE(code, 0);
  EXPECT_NE(msg.find("NOSUCH"), std::string::npos) << msg;
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 5.0}});
  ASSERT_TRUE(HSL.setSql("SELECT Salario, F_AUMENTO FROM HSL", code, msg)) << msg;
  ASSERT_TRUE(HSL.next());
  EXPECT_EQ(HSL.Salario, 5.0);
  EXPECT_EQ(HSL.F_AUMENTO, day("2020-01-01"));
  EXPECT_FALSE(HSL.next());
}

// The statement given to a file is one query of the file's own table, in
// the forms the store takes apart itself; anything else is refused with the
// reason, and nothing of the database is touched.
TEST_F(StoreTest, StatementGivenToAFileIsParsedByTheStore) {
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 5.0}});
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2021-01-01"}, {"Salario", 7.0}});
  row("HSL", {{"Empleado", "O'B"}, {"F_AUMENTO", "2020-06-01"}, {"Salario", 9.0}});
  auto& HSL = lib().HSL;
  const struct {
    const char* statement;
    std::vector<double> salaries;  // as read, in order
  } taken[] = {
      {" SELECT * FROM HSL  WHERE  HSL.Empleado = 'E1' ORDER BY HSL.F_AUMENTO ", {5, 7}},
      {"select \"Salario\" from hsl where empleado = 'E1  ' order by F_AUMENTO desc;", {7, 5}},
      {"SELECT * FROM HSL WHERE Empleado = 'O''B' AND Salario = 9", {9}},
      {"SELECT * FROM HSL /* all */ ORDER BY Salario -- the lowest first", {5, 7, 9}},
  };
  forEachCase(taken, [&](const auto& c) {
    int code = 0;
    std::string msg;
    ASSERT_TRUE(HSL.setSql(c.statement, code, msg)) << msg;
    std::vector<double> read;
    while (HSL.next()) read.push_back(HSL.Salario);
    EXPECT_EQ(read, c.salaries);
  });
  const struct {
    const char* statement;
    const char* reason;
  } refused[] = {
      {"SELECT * FROM EMP", "only a query of table HSL"},
      {"SELECT * FROM HSL WHERE Empleado = 'E1' OR 1 = 1", "syntax error"},
      {"SELECT * FROM HSL WHERE Empleado <> 'E1'", "column = value"},
      {"SELECT Nope FROM HSL", "no such column: Nope"},
      {"SELECT * FROM HSL WHERE EMP.Empleado = 'E1'", "no such column: EMP.Empleado"},
      {"SELECT * FROM HSL WHERE Empleado = 'E1", "near \"'E1\": syntax error"},
      {"SELECT * FROM HSL WHERE", "incomplete input"},
      {"SELECT * FROM HSL; DROP TABLE HSL", "only one query"},
      {"", "empty"},
  };
  forEachCase(refused, [&](const auto& c) {
    int code = 0;
    std::string msg;
    EXPECT_FALSE(HSL.setSql(c.statement, code, msg));
    EXPECT_NE(code, 0);
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    EXPECT_FALSE(HSL.next()) << "a refused statement reads nothing";
  });
  EXPECT_EQ(sqliteStore(lib().store()).db().execAndGet("SELECT count(*) FROM HSL").getInt(), 3);
}

// The guards: a transaction or a unit left unfinished is undone, one
// committed or released stays, and a transaction handed over stays open for
// the one who adopts it.
TEST_F(StoreTest, GuardsUndoWhatWasNotFinished) {
  Store& store = lib().store();
  const int64_t before = store.count("LQE");
  auto add = [&](const char* employee) {
    auto& LQE = lib().LQE;
    LQE.clear();
    LQE.Empleado = employee;
    LQE.F_Retiro = day("2024-06-30");
    LQE.insert();
  };
  {
    Transaction tx(store);
    ASSERT_TRUE(tx.started());
    add("G1");
  }
  EXPECT_FALSE(store.inTransaction());
  EXPECT_EQ(store.count("LQE"), before) << "not committed: rolled back";
  {
    Transaction tx(store);
    {
      Unit unit(store);
      add("G2");
    }
    {
      Unit unit(store);
      add("G3");
      unit.release();
    }
    tx.commit();
  }
  EXPECT_EQ(store.count("LQE"), before + 1) << "the released unit alone";
  {
    Transaction first(store);
    add("G4");
    first.handOver();
  }
  ASSERT_TRUE(store.inTransaction());
  {
    Transaction adopted(store, Transaction::adoptOpen);
    ASSERT_TRUE(adopted.started());
    adopted.commit();
  }
  EXPECT_EQ(store.count("LQE"), before + 2);
}

// An embedding program reaches the record buffers without the internals.
TEST_F(StoreTest, RecordBuffersOfTheDataLibrary) {
  DataLibrary& d = lib();
  d.buffer<LqeRecord>().Empleado = "E9";
  EXPECT_EQ(d.LQE.Empleado, "E9");
  EXPECT_EQ(&d.buffer<EmpRecord>(), &d.EMP.record());
}

// A commit is appended to the write-ahead log without a flush of its own:
// WAL mode, kept in the file, and synchronous=NORMAL on the library's
// connection. Every way of making a database leaves it in WAL mode.
TEST_F(StoreTest, WalModeAndNormalSynchronous) {
  SQLite::Database& own = sqliteStore(lib().store()).db();
  EXPECT_EQ(own.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(own.execAndGet("PRAGMA synchronous").getInt(), 1) << "1 is NORMAL (2 FULL, 0 OFF)";
  const struct {
    const char* name;
    std::vector<std::string> args;  // the database is added at the end
  } cases[] = {{"init", {"init"}}, {"demo", {"demo"}}, {"gen", {"gen", "--employees", "3"}}};
  forEachCase(cases, [&](const auto& c) {
    const std::string made = (dir / (std::string(c.name) + ".db")).string();
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, made);
    CliResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SQLite::Database other(made, SQLite::OPEN_READONLY);
    EXPECT_EQ(other.execAndGet("PRAGMA journal_mode").getString(), "wal");
  });
}

}  // namespace
TEST_F(StoreTest, LinesWaitOnlyWhereNothingCanRefuseThem) {
  Store& store = lib().store();
  auto waits = [&] {
    store.begin();
    const bool w = store.linesCanWait();
    store.rollback();
    return w;
  };
  EXPECT_FALSE(store.linesCanWait()) << "outside a transaction";
  EXPECT_TRUE(waits()) << "the lines' table as created";
  struct Case {
    const char* what;
    std::vector<std::string> make, undo;
  } cases[] = {
      {"a unique index",
       {"CREATE UNIQUE INDEX LQD_once ON LQD (Empleado, Fecha, Concepto)"},
       {"DROP INDEX LQD_once"}},
      {"an index on an expression",
       {"CREATE INDEX LQD_json ON LQD (json(Nota))"},
       {"DROP INDEX LQD_json"}},
      {"a trigger",
       {"CREATE TRIGGER LQD_t BEFORE INSERT ON LQD BEGIN SELECT 1; END"},
       {"DROP TRIGGER LQD_t"}},
      {"a constraint",
       {"ALTER TABLE LQD RENAME TO LQD_old",
        "CREATE TABLE LQD (Empleado TEXT COLLATE RTRIM DEFAULT '', Fecha TEXT DEFAULT '', "
        "Concepto TEXT COLLATE RTRIM DEFAULT '', Base REAL DEFAULT 0, Valor1 REAL DEFAULT 0 "
        "CHECK (Valor1 < 1e9), Tasa REAL DEFAULT 0, Cantidad REAL DEFAULT 0, Nota TEXT COLLATE "
        "RTRIM DEFAULT '', Marca TEXT COLLATE RTRIM DEFAULT '')"},
       {"DROP TABLE LQD", "ALTER TABLE LQD_old RENAME TO LQD"}},
  };
  for (const Case& c : cases) {
    for (const std::string& s : c.make) sql(s);
    EXPECT_FALSE(waits()) << c.what;
    for (const std::string& s : c.undo) sql(s);
    EXPECT_TRUE(waits()) << c.what << " undone";
  }
}

}  // namespace finiquito::testing
