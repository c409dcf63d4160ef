// A "Global" run that settles several employees at once (--jobs N, each on a
// thread with a sandbox of its own, one thread writing) stores, prints and
// says exactly what a run on one thread does, in header order: the
// database row for row (rowids included), the JSON, the CSV, the table, the
// messages and the exports, whatever N. Stops, kills and Ctrl-C keep what
// they keep on one thread.
#include <gtest/gtest.h>

#include <thread>

#include "reliability/support.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "support/cases.hpp"

namespace finiquito::reliability {
namespace {

// Every row of a table in rowid order, each value with its type.
std::string dumpTable(const std::string& path, const char* table) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(db, fmt::format("SELECT rowid, * FROM {} ORDER BY rowid", table));
  std::string out;
  while (q.executeStep()) {
    for (int c = 0; c < q.getColumnCount(); ++c) out += cellText(q.getColumn(c)) + " ";
    out += "\n";
  }
  return out;
}

// The first line in which two texts differ, both ways.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string l, m;
  for (long n = 1;; ++n) {
    const bool more = static_cast<bool>(std::getline(x, l)),
               other = static_cast<bool>(std::getline(y, m));
    if (!more && !other) return "none";
    if (!more || !other || l != m)
      return fmt::format("line {}:\n  {}\n  {}", n, more ? l : "(end)", other ? m : "(end)");
  }
}

// What a run leaves and says.
struct Outcome {
  int exitCode = -1;
  std::string out, err, lqd, lqe, exportLqd, exportLqe, journal;
};

// The journal's entries but for when and by which run they were written.
std::string journalOf(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  if (!db.tableExists("JOURNAL")) return "";
  SQLite::Statement q(
      db,
      "SELECT Secuencia, Accion, Empleado, Fecha, Entradas, Antes, Despues, Nota FROM JOURNAL "
      "ORDER BY Secuencia");
  std::string out;
  while (q.executeStep()) {
    for (int c = 0; c < q.getColumnCount(); ++c) out += cellText(q.getColumn(c)) + " ";
    out += "\n";
  }
  return out;
}

class ParallelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    original = dir.file("original.db");
    // More than a few batches of 64, second headers and earlier lines
    // (marked, unmarked, of other dates).
    buildPayroll(original, smallScale() ? 300 : 700, 23);
    SQLite::Database d(original, SQLite::OPEN_READWRITE);
    // Lines whose date or employee code is stored with trailing blanks: the
    // walks by key treat the code as the same employee and the date as
    // another one, and the run on one thread reaches only what they reach.
    d.exec(
        "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
        "SELECT Empleado, F_Retiro || ' ', 'OLD', 1, 4444, 0, 1, '', '' FROM LQE WHERE rowid % 11 "
        "= 0");
    d.exec(
        "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
        "SELECT Empleado || '  ', F_Retiro, 'MRK', 1, 5555, 0, 1, 'kept', 'MANUAL' FROM LQE WHERE "
        "rowid % 13 = 0");
    d.exec(
        "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
        "SELECT Empleado || ' ', F_Retiro, 'OLD', 1, 6666, 0, 1, '', '' FROM LQE WHERE rowid % 17 "
        "= 0");
  }

  // A copy of the payroll with bad data at a few employees (a salary that
  // is not a number; a header whose last payment is not a date).
  std::string withBadData(const std::string& name) {
    const std::string db = dir.file(name);
    copyDb(original, db);
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(
        "UPDATE HSL SET Salario = 'not a number' WHERE Empleado IN (SELECT Empleado FROM LQE WHERE "
        "rowid IN "
        "(3, 70, 150))");
    d.exec("UPDATE LQE SET Fecha_Ult_Pago = '2024-02-30' WHERE rowid IN (40, 129)");
    return db;
  }

  Outcome settle(const std::string& from, const std::vector<std::string>& args,
                 const std::string& jobs, const ChildOptions& options = {}) {
    const std::string db = dir.file(fmt::format("run-{}.db", jobs));
    copyDb(from, db);
    std::vector<std::string> all{"settle", db, "--global", "--quiet", "--jobs", jobs};
    all.insert(all.end(), args.begin(), args.end());
    Finished f = runCliToEnd(all, db, options);
    Outcome o;
    o.exitCode = f.signal ? -f.signal : f.exitCode;
    // The database's name is the only difference allowed.
    o.out = replaceAll(f.out, db, "DB");
    o.err = replaceAll(f.err, db, "DB");
    o.lqd = dumpTable(db, "LQD");
    o.lqe = dumpTable(db, "LQE");
    o.journal = journalOf(db);
    EXPECT_EQ(integrity(db), "ok");
    o.exportLqd = runCliToEnd({"export", db, "LQD"}, db + ".x").out;
    o.exportLqe = runCliToEnd({"export", db, "LQE"}, db + ".x").out;
    return o;
  }

  static std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
      s.replace(at, what.size(), with);
    return s;
  }

  static void expectSame(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(many.exitCode, one.exitCode) << many.err;
    EXPECT_TRUE(many.out == one.out) << "stdout differs";
    EXPECT_EQ(many.err, one.err);
    EXPECT_TRUE(many.lqd == one.lqd) << "LQD differs";
    EXPECT_TRUE(many.lqe == one.lqe) << "LQE differs";
    EXPECT_TRUE(many.exportLqd == one.exportLqd) << "export of LQD differs";
    EXPECT_TRUE(many.exportLqe == one.exportLqe) << "export of LQE differs";
    EXPECT_TRUE(many.journal == one.journal)
        << "the journal differs: " << firstDifference(one.journal, many.journal);
  }

  TempDir dir;
  std::string original;
};

TEST_F(ParallelRun, AnyNumberOfJobsStoresPrintsAndSaysWhatOneThreadDoes) {
  const std::string bad = withBadData("bad.db");
  const std::string demo = dir.file("demo.db");
  ASSERT_EQ(runCliToEnd({"demo", demo}, demo).exitCode, 0);
  struct Case {
    const char* what;
    std::string db;
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Case> cases{
      {"JSON", original, {"--json"}, 0},
      {"CSV", original, {"--csv"}, 0},
      {"the table", original, {}, 0},
      {"bad data, the run goes on", bad, {"--json"}, 3},
      {"bad data, the run stops there", bad, {"--json", "--stop-on-error"}, 1},
      {"the demo", demo, {"--json"}, 0},
  };
  forEachCase(cases, [&](const Case& c) {
    SCOPED_TRACE(c.what);
    const Outcome one = settle(c.db, c.args, "1");
    EXPECT_EQ(one.exitCode, c.exitCode) << one.err;
    for (const char* jobs : {"2", "8"}) {
      SCOPED_TRACE(fmt::format("--jobs {}", jobs));
      expectSame(one, settle(c.db, c.args, jobs));
    }
  });
}

// Held after header N with fixed batches and killed there: what survives is
// exactly what the run on one thread leaves at the same place (the batches
// committed before header N), and a new run completes it as on one thread.
TEST_F(ParallelRun, KilledWhileHeldLeavesWhatOneThreadLeaves) {
  struct Case {
    long held;
    size_t batch;
  };
  forEachCase(std::vector<Case>{{1, 1}, {100, 7}, {200, 64}}, [&](const Case& c) {
    SCOPED_TRACE(fmt::format("held after header {}, batches of {}", c.held, c.batch));
    std::map<std::string, std::pair<std::string, std::string>> left;
    for (const char* jobs : {"1", "4"}) {
      const std::string db = dir.file(fmt::format("held-{}.db", jobs));
      copyDb(original, db);
      RunHold hold(dir.file(fmt::format("hold-{}", jobs)), {c.held}, c.batch);
      Child child = startCli({"settle", db, "--global", "--quiet", "--jobs", jobs}, db,
                             {.stdoutToNull = true, .env = hold.env()});
      Finished f;
      bool ended = false;
      ASSERT_TRUE(hold.waitHeld(child, c.held, f, ended)) << f.err;
      ::kill(child.pid, SIGKILL);
      f = waitCli(child);
      EXPECT_EQ(f.signal, SIGKILL);
      EXPECT_EQ(integrity(db), "ok");
      left[jobs] = {dumpTable(db, "LQD"), dumpTable(db, "LQE")};
    }
    EXPECT_TRUE(left["4"].first == left["1"].first) << "LQD differs";
    EXPECT_TRUE(left["4"].second == left["1"].second) << "LQE differs";
    // Settled again, each completes as on one thread.
    Outcome again[2];
    for (int i = 0; i < 2; ++i)
      again[i] = settle(dir.file(i ? "held-4.db" : "held-1.db"), {"--json"}, i ? "4" : "1");
    expectSame(again[0], again[1]);
  });
}

// Ctrl-C while held: the run stops after the header being settled, says so,
// and leaves exactly the headers done, as on one thread.
TEST_F(ParallelRun, CtrlCStopsWhereOneThreadStops) {
  const long held = 150;
  std::map<std::string, Outcome> stopped;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(fmt::format("--jobs {}", jobs));
    const std::string db = dir.file(fmt::format("int-{}.db", jobs));
    copyDb(original, db);
    RunHold hold(dir.file(fmt::format("int-hold-{}", jobs)), {held}, 64);
    Child child = startCli({"settle", db, "--global", "--quiet", "--json", "--jobs", jobs}, db,
                           {.env = hold.env()});
    Finished f;
    bool ended = false;
    ASSERT_TRUE(hold.waitHeld(child, held, f, ended)) << f.err;
    ::kill(child.pid, SIGINT);
    EXPECT_TRUE(
        pollUntil([&] { return saidSoFar(child, "stopping after the employee being settled"); }));
    hold.release(held);
    f = waitCli(child);
    Outcome& o = stopped[jobs];
    o.exitCode = f.exitCode;
    o.out = replaceAll(f.out, db, "DB");
    o.err = replaceAll(f.err, db, "DB");
    o.lqd = dumpTable(db, "LQD");
    o.lqe = dumpTable(db, "LQE");
  }
  EXPECT_EQ(stopped["1"].exitCode, 1);
  EXPECT_NE(stopped["1"].err.find(fmt::format("stopped at your request after {} of", held)),
            std::string::npos)
      << stopped["1"].err;
  expectSame(stopped["1"], stopped["4"]);
}

// Runs of two databases on two threads of one process, each settling on
// four threads of its own: each stores what a run alone on one thread
// stores (nothing of one run is shared with the other).
TEST_F(ParallelRun, TwoRunsOfOneProcessSideBySide) {
  const std::string alone = dir.file("alone.db");
  copyDb(original, alone);
  {
    InProcessRun r(alone);
    ASSERT_EQ(r.run(), "");
  }
  class Jobs : public RecordingRuntime {
   public:
    BatchPolicy batchPolicy() override {
      BatchPolicy p;
      p.jobs = 4;
      return p;
    }
  };
  const std::string a = dir.file("a.db"), b = dir.file("b.db");
  copyDb(original, a);
  copyDb(original, b);
  std::string errors[2];
  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i)
    runs.emplace_back([&, i] {
      Jobs rt;
      InProcessRun r(i ? b : a, &rt);
      errors[i] = r.run();
    });
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  for (const std::string& db : {a, b}) {
    EXPECT_TRUE(dumpTable(db, "LQD") == dumpTable(alone, "LQD")) << db;
    EXPECT_TRUE(dumpTable(db, "LQE") == dumpTable(alone, "LQE")) << db;
  }
}

// While a long run's readers keep snapshots, the log is copied into the
// database and flushed beside the writer, on a thread of the store's: a
// reader on the database file holds every copy back, and the writer is then
// told that the log is overdue; once the reader is done, the log reaches
// the file without the writer checkpointing. The writer's own checkpoint
// then starts the log again from its start.
TEST_F(ParallelRun, LogIsCopiedBesideTheWriterOnceNoReaderHoldsItBack) {
  const std::string db = dir.file("log.db");
  copyDb(original, db);
  SqliteStore store(db);
  SQLite::Database& own = store.db();
  own.exec("CREATE TABLE bulk (x)");
  store.checkpointsByCaller(true);
  // A reader begins on what the file holds (the log copied), so no copy may
  // write the file under it.
  own.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const uintmax_t fileBefore = std::filesystem::file_size(db);
  SQLite::Database reader(db, SQLite::OPEN_READONLY);
  reader.exec("BEGIN");
  reader.execAndGet("SELECT count(*) FROM LQE");
  // Commits of about 25 pages each, until the log is overdue.
  for (int i = 0; i < 80 && !store.logOverdue(); ++i)
    own.exec("INSERT INTO bulk VALUES (randomblob(100000))");
  EXPECT_TRUE(store.logOverdue()) << "the copies are held back: the writer must checkpoint";
  EXPECT_EQ(std::filesystem::file_size(db), fileBefore) << "a copy wrote under the reader";
  reader.exec("COMMIT");
  // The copies go on once the reader is done.
  own.exec("INSERT INTO bulk VALUES (1)");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (store.logOverdue() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(store.logOverdue()) << "the log was not copied and flushed beside the writer";
  EXPECT_GT(std::filesystem::file_size(db), fileBefore + 3'000'000);
  // The writer's checkpoint: the log is written again from its start.
  store.checkpointLog();
  for (int i = 0; i < 10; ++i) own.exec("INSERT INTO bulk VALUES (randomblob(10000))");
  SQLite::Database other(db, SQLite::OPEN_READWRITE);
  SQLite::Statement frames(other, "PRAGMA wal_checkpoint(PASSIVE)");
  ASSERT_TRUE(frames.executeStep());
  EXPECT_LT(frames.getColumn(1).getInt(), 100) << "pages in the log";
  store.checkpointsByCaller(false);
}

}  // namespace
}  // namespace finiquito::reliability
