// Two settlement runs on the same database never interleave: two processes
// (the second waits on the run lock of the database), and two threads of
// one process (each with its own data library; the second waits for the
// first). The result equals that of the two runs one after the other.
#include <gtest/gtest.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <numeric>

#include "finiquito/error.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "reliability/support.hpp"
#include "store/run_lock.hpp"

namespace finiquito::reliability {
namespace {

class ConcurrentRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    employees = smallScale() ? 400 : 1200;
    original = dir.file("original.db");
    buildPayroll(original, employees, 77);
    before = snapshot(original);
    // The two runs one after the other.
    const std::string seq = dir.file("sequential.db");
    copyDb(original, seq);
    for (int i = 0; i < 2; ++i) {
      Finished f = runCliToEnd({"settle", seq, "--global", "--quiet"}, seq, {.stdoutToNull = true});
      ASSERT_EQ(f.exitCode, 0) << f.err;
      if (i == 0) once = snapshot(seq);
    }
    sequential = snapshot(seq);
  }

  TempDir dir;
  long employees = 0;
  std::string original;
  Snapshot before, once, sequential;
};

// A run that holds the lock: a second process waits, changes nothing while
// it waits, and settles once the lock is free.
TEST_F(ConcurrentRuns, ProcessWaitsWhileTheLockIsHeld) {
  const std::string db = dir.file("held.db");
  copyDb(original, db);
  auto lock = std::make_unique<RunLock>(db);
  Child child = startCli({"settle", db, "--global", "--quiet"}, db, {.stdoutToNull = true});
  Finished f;
  bool ended = false;
  EXPECT_TRUE(waitUntilSaid(child, kWaitingForRun + db + " ...", f, ended));
  EXPECT_FALSE(ended) << "the run must wait for the lock\n" << f.err;
  EXPECT_EQ(differences(before, snapshot(db)), "") << "nothing may change while the run waits";
  lock.reset();
  if (!ended) f = waitCli(child);
  EXPECT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(differences(once, snapshot(db)), "");
}

// A first run held after a header (FINIQUITO_TEST_HOLD) while a second one
// starts, on any machine: the second is seen waiting for the lock before the
// first goes on.
struct HeldFirstRun {
  HeldFirstRun(TempDir& dir, const std::string& db, long heldAfter)
      : hold(dir.file("hold"), {heldAfter}, 64),
        child(startCli({"settle", db, "--global", "--quiet"}, db + ".a",
                       {.stdoutToNull = true, .env = hold.env()})) {
    Finished f;
    bool ended = false;
    held = hold.waitHeld(child, heldAfter, f, ended);
    EXPECT_TRUE(held) << "the first run must reach the hold\n" << f.err;
    after = heldAfter;
  }
  // Waits until `b` waits for the lock; false when it ended first (reaped
  // into `fb`).
  bool waits(const Child& b, Finished& fb) {
    bool ended = false;
    EXPECT_TRUE(
        pollUntil([&] { return (ended = endedYet(b, fb)) || saidSoFar(b, kWaitingForRun); }));
    return !ended;
  }
  Finished release() {
    hold.release(after);
    return waitCli(child);
  }
  RunHold hold;
  Child child;
  long after = 0;
  bool held = false;
};

// Two settle processes on one database, several times: the second, started
// while the first is held after a header, waits for it every time; both
// complete, and the result is that of two runs in sequence.
TEST_F(ConcurrentRuns, TwoProcessesOnOneDatabase) {
  const int pairs = smallScale() ? 2 : 4;
  int waited = 0;
  std::vector<int> pairNumbers(pairs);
  std::iota(pairNumbers.begin(), pairNumbers.end(), 0);
  forEachCase(pairNumbers, [&](int p) {
    const std::string db = dir.file(fmt::format("pair{}.db", p));
    copyDb(original, db);
    HeldFirstRun a(dir, db, 10);  // before the first commit: nothing is stored yet
    ASSERT_TRUE(a.held);
    Child b = startCli({"settle", db, "--global", "--quiet"}, db + ".b", {.stdoutToNull = true});
    Finished fb;
    const bool bWaits = a.waits(b, fb);
    EXPECT_TRUE(bWaits) << "the second run must wait for the first\n" << fb.err;
    waited += bWaits;
    EXPECT_EQ(differences(before, snapshot(db)), "")
        << "nothing is committed while the first run is held";
    Finished fa = a.release();
    if (bWaits) fb = waitCli(b);
    EXPECT_EQ(fa.exitCode, 0) << fa.err;
    EXPECT_EQ(fb.exitCode, 0) << fb.err;
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(differences(sequential, snapshot(db)), "");
  });
  std::cout << fmt::format(
      "[reliability] concurrent processes: {} pairs, the second seen waiting in {}\n", pairs,
      waited);
  EXPECT_EQ(waited, pairs) << "the second run must wait for the first every time";
}

// The first run is killed while the second waits for it: the lock goes with
// the killed process, the second run settles everything, nothing is lost.
TEST_F(ConcurrentRuns, KilledRunReleasesTheLock) {
  const std::string db = dir.file("killed.db");
  copyDb(original, db);
  HeldFirstRun a(dir, db, employees / 4);  // some batches committed, one pending
  ASSERT_TRUE(a.held);
  Child b = startCli({"settle", db, "--global", "--quiet"}, db + ".b", {.stdoutToNull = true});
  Finished fb;
  const bool bWaits = a.waits(b, fb);
  EXPECT_TRUE(bWaits) << fb.err;
  ::kill(a.child.pid, SIGKILL);
  Finished fa = waitCli(a.child);
  EXPECT_EQ(fa.signal, SIGKILL) << "the first run is killed while it holds the lock";
  if (bWaits) fb = waitCli(b);
  EXPECT_EQ(fb.exitCode, 0) << fb.err;
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(once, snapshot(db)), "");
}

// A particular settlement started while a global one runs waits for it, and
// changes nothing while it waits.
TEST_F(ConcurrentRuns, ParticularWhileGlobalRuns) {
  const std::string db = dir.file("mixed.db");
  copyDb(original, db);
  std::string employee;
  int64_t row = 0;
  {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    // The last header of an employee with one header: the global run reaches it last.
    SQLite::Statement q(
        d,
        "SELECT rtrim(Empleado), max(rowid) FROM LQE GROUP BY Empleado HAVING count(*) = 1 "
        "ORDER BY max(rowid) DESC LIMIT 1");
    ASSERT_TRUE(q.executeStep());
    employee = q.getColumn(0).getString();
    row = q.getColumn(1).getInt64();
  }
  HeldFirstRun a(dir, db, 1);
  ASSERT_TRUE(a.held);
  Child b = startCli({"settle", db, "--employee", employee, "--quiet"}, db + ".b",
                     {.stdoutToNull = true});
  Finished fb;
  const bool bWaits = a.waits(b, fb);
  EXPECT_TRUE(bWaits) << "the particular run must wait for the global one\n" << fb.err;
  EXPECT_EQ(snapshot(db).state(row), before.state(row))
      << "nothing of " << employee << " changes while it waits";
  Finished fa = a.release();
  if (bWaits) fb = waitCli(b);
  EXPECT_EQ(fa.exitCode, 0) << fa.err;
  EXPECT_EQ(fb.exitCode, 0) << fb.err;
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(sequential, snapshot(db)), "");
}

// A runtime that numbers the headers each run finishes, from one counter for
// the whole process.
class NumberingRuntime : public RecordingRuntime {
 public:
  explicit NumberingRuntime(std::atomic<long>& counter) : counter_(counter) {}
  void headerDone() override { done.push_back(counter_++); }
  std::vector<long> done;

 private:
  std::atomic<long>& counter_;
};

// Where two runs of one process meet: the first is held after its first
// header until the second has said that it waits for it.
struct Meeting {
  std::mutex m;
  std::condition_variable cv;
  bool held = false, waited = false;
  bool await(bool Meeting::*what) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::minutes(3), [&] { return this->*what; });
  }
  void tell(bool Meeting::*what) {
    std::lock_guard<std::mutex> g(m);
    this->*what = true;
    cv.notify_all();
  }
};

// The first run: held after its first header until the second waits.
class HeldFirstRuntime : public NumberingRuntime {
 public:
  HeldFirstRuntime(std::atomic<long>& counter, Meeting& meeting)
      : NumberingRuntime(counter), meeting_(meeting) {}
  void headerDone() override {
    NumberingRuntime::headerDone();
    if (done.size() != 1) return;
    meeting_.tell(&Meeting::held);
    meeting_.await(&Meeting::waited);
  }

 private:
  Meeting& meeting_;
};

// The second run: tells when it waits for the first.
class WaitingRuntime : public NumberingRuntime {
 public:
  WaitingRuntime(std::atomic<long>& counter, Meeting& meeting)
      : NumberingRuntime(counter), meeting_(meeting) {}
  void waiting(const std::string& what) override {
    waits.push_back(what);
    meeting_.tell(&Meeting::waited);
  }

 private:
  Meeting& meeting_;
};

// Two threads, each with its own data library, call O_DEF: the second,
// started while the first is held after its first header, waits for it; one
// run finishes all its headers before the other starts, and the result is
// that of two runs in sequence.
TEST_F(ConcurrentRuns, TwoThreadsOfOneProcess) {
  const int rounds = smallScale() ? 2 : 3;
  std::vector<int> roundNumbers(rounds);
  std::iota(roundNumbers.begin(), roundNumbers.end(), 0);
  forEachCase(roundNumbers, [&](int round) {
    const std::string db = dir.file(fmt::format("threads{}.db", round));
    copyDb(original, db);
    std::atomic<long> counter{0};
    Meeting meeting;
    HeldFirstRuntime first(counter, meeting);
    WaitingRuntime second(counter, meeting);
    std::string errors[2];
    auto body = [&](int i, NumberingRuntime* rt) {
      try {
        InProcessRun run(db, rt);
        errors[i] = run.run();
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    };
    std::thread t0(body, 0, &first);
    EXPECT_TRUE(meeting.await(&Meeting::held)) << "the first run must reach its first header";
    std::thread t1(body, 1, &second);
    const bool waited = meeting.await(&Meeting::waited);
    EXPECT_TRUE(waited) << "the second run must wait for the first";
    if (!waited) meeting.tell(&Meeting::waited);
    t0.join();
    t1.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    ASSERT_EQ(first.done.size(), before.headers.size());
    ASSERT_EQ(second.done.size(), before.headers.size());
    EXPECT_LT(first.done.back(), second.done.front()) << "the two runs interleaved";
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(differences(sequential, snapshot(db)), "");
  });
  std::cout << fmt::format(
      "[reliability] concurrent threads: {} pairs of runs, the second waiting each time\n", rounds);
}

// A thread of this process and a settle process at once: the thread's run,
// started while the process is held, waits for it.
TEST_F(ConcurrentRuns, ThreadAndProcess) {
  const std::string db = dir.file("both.db");
  copyDb(original, db);
  HeldFirstRun a(dir, db, 1);
  ASSERT_TRUE(a.held);
  std::string error;
  std::atomic<bool> done{false}, waits{false};
  struct Told : RecordingRuntime {
    std::atomic<bool>* waits;
    void waiting(const std::string&) override { *waits = true; }
  } rt;
  rt.waits = &waits;
  std::thread t([&] {
    try {
      error = InProcessRun(db, &rt).run();
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  });
  EXPECT_TRUE(pollUntil([&] { return done || waits; }));
  EXPECT_FALSE(done) << "the thread's run must wait for the process\n" << error;
  EXPECT_TRUE(waits);
  Finished fa = a.release();
  t.join();
  EXPECT_EQ(fa.exitCode, 0) << fa.err;
  EXPECT_EQ(error, "");
  EXPECT_EQ(differences(sequential, snapshot(db)), "");
}

}  // namespace
}  // namespace finiquito::reliability

namespace finiquito::reliability {
namespace {

// The employees all of whose headers come after the last one settled
// (`settled`: "employee|date" of the headers settled so far).
std::vector<std::string> laterEmployees(const Snapshot& s,
                                        const std::vector<std::string>& settled) {
  int64_t last = 0;
  for (const auto& [row, key] : s.keyOf)
    if (std::find(settled.begin(), settled.end(), key) != settled.end()) last = std::max(last, row);
  std::map<std::string, bool> allLater;
  for (const auto& [row, key] : s.keyOf) {
    const std::string employee = key.substr(0, key.find('|'));
    auto it = allLater.emplace(employee, true).first;
    if (row <= last) it->second = false;
  }
  std::vector<std::string> r;
  for (const auto& [employee, later] : allLater)
    if (later) r.push_back(employee);
  return r;
}

std::vector<int64_t> rowsOf(const Snapshot& s, const std::vector<std::string>& keys) {
  std::vector<int64_t> rows;
  for (const auto& [row, key] : s.keyOf)
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) rows.push_back(row);
  return rows;
}

// A change another program makes to the payroll: of the employees given, or
// of the configuration that every employee is settled with.
struct Change {
  const char* what;
  void (*apply)(SQLite::Database& db, const std::vector<std::string>& employees);
};

void forEach(SQLite::Database& db, const char* sql, const std::vector<std::string>& employees) {
  SQLite::Statement q(db, sql);
  for (const std::string& e : employees) {
    q.reset();
    q.bind(1, e);
    q.exec();
  }
}

const Change kChanges[] = {
    {"the salaries of the later employees doubled",
     [](SQLite::Database& db, const std::vector<std::string>& e) {
       forEach(db, "UPDATE HSL SET Salario = Salario * 2 WHERE Empleado = ?", e);
     }},
    {"the payments of the later employees doubled",
     [](SQLite::Database& db, const std::vector<std::string>& e) {
       forEach(db, "UPDATE PAGOS SET Valor = Valor * 2 WHERE Empleado = ?", e);
     }},
    {"a concept variable (the days of the indemnity)",
     [](SQLite::Database& db, const std::vector<std::string>&) {
       db.exec(
           "UPDATE VARCPT SET Valor = '60' WHERE Concepto = 'IND' AND Variable = "
           "'LdfDfc:Dias_pag'");
     }},
    {"a concept taken out of the concept queue",
     [](SQLite::Database& db, const std::vector<std::string>&) {
       db.exec("DELETE FROM TAB_C WHERE Concepto = 'BON'");
     }},
    {"a period parameter (PCE)",
     [](SQLite::Database& db, const std::vector<std::string>&) {
       db.exec("UPDATE PCE SET F_Corte = '2024-03-31'");
     }},
    {"a range table (TAG)",
     [](SQLite::Database& db, const std::vector<std::string>&) {
       db.exec("UPDATE TAG SET Valor = Valor + 5 WHERE Tabla = 'IN'");
     }},
};

void applyChange(const std::string& db, const Change& c,
                 const std::vector<std::string>& employees) {
  SQLite::Database w(db, SQLite::OPEN_READWRITE);
  w.setBusyTimeout(60000);
  SQLite::Transaction tx(w);
  c.apply(w, employees);
  tx.commit();
}

// The payroll changed as given and then settled by one run from the start.
Snapshot settledAfter(const std::string& original, const std::string& path, const Change& c,
                      const std::vector<std::string>& employees) {
  copyDb(original, path);
  applyChange(path, c, employees);
  EXPECT_EQ(InProcessRun(path).run(), "");
  return snapshot(path);
}

// How many of these headers two snapshots settle differently.
long differing(const Snapshot& a, const Snapshot& b, const std::vector<int64_t>& rows) {
  long n = 0;
  for (int64_t row : rows) n += a.state(row) != b.state(row);
  return n;
}

// What another program commits while a run is between two batches is what
// the next employees are settled on: nothing read, walked or kept before the
// change is handed again, and between batches the run holds no read of the
// database (which would keep it on the old data, and make SQLite refuse it
// the write lock at its next batch).
TEST_F(ConcurrentRuns, ChangesCommittedBetweenBatchesAreSettledOn) {
  long changedHeaders = 0;
  // On one thread, and on four: the threads that settled ahead on the old
  // data start again on the new.
  for (unsigned jobs : {1u, 4u})
    for (const Change& c : kChanges) {
      SCOPED_TRACE(fmt::format("{}, {} job(s)", c.what, jobs));
      const std::string db = dir.file("between.db");
      copyDb(original, db);
      HeldRun run(db, jobs);
      ASSERT_TRUE(run.waitHeld());
      EXPECT_EQ(run.readingWhenHeld, 0) << "a statement of the run still reads between two batches";
      ASSERT_FALSE(run.settledWhenHeld.empty());
      const std::vector<std::string> later = laterEmployees(before, run.settledWhenHeld);
      ASSERT_GT(later.size(), static_cast<size_t>(employees / 2));
      applyChange(db, c, later);
      EXPECT_EQ(run.join(), "");
      // The headers settled before the change as on the old data, all the others
      // as on the new data.
      const Snapshot after = settledAfter(original, dir.file("reference.db"), c, later);
      const std::vector<int64_t> earlier = rowsOf(before, run.settledWhenHeld);
      EXPECT_EQ(differences(mixed(after, once, earlier), snapshot(db)), "");
      std::vector<int64_t> rest;
      for (const auto& [row, key] : before.keyOf)
        if (std::find(earlier.begin(), earlier.end(), row) == earlier.end()) rest.push_back(row);
      const long changed = differing(once, after, rest);
      EXPECT_GT(changed, 0) << "the change must change some settlement";
      changedHeaders += changed;
    }
  std::cout << fmt::format(
      "[reliability] changes committed between two batches: {} kinds, {} headers settled on the "
      "changed data\n",
      std::size(kChanges), changedHeaders);
}

// A run that meets another program's write lock at the start of a batch
// waits for it, says so, and settles the next employees on what the other
// program committed: between two batches (a run of the library) and at the
// first batch (the command line).
TEST_F(ConcurrentRuns, RunWaitsForAnotherWriter) {
  const Change& salaries = kChanges[0];
  {
    const std::string db = dir.file("between.db");
    copyDb(original, db);
    HeldRun run(db);
    ASSERT_TRUE(run.waitHeld());
    const std::vector<std::string> later = laterEmployees(before, run.settledWhenHeld);
    SQLite::Database w(db, SQLite::OPEN_READWRITE);
    w.exec("BEGIN IMMEDIATE");
    salaries.apply(w, later);
    run.release();
    ASSERT_TRUE(run.waitUntilWaiting()) << run.join();
    EXPECT_EQ(run.waits().front(), kWaitingForWriter + db + " ...");
    w.exec("COMMIT");
    EXPECT_EQ(run.join(), "");
    const Snapshot after = settledAfter(original, dir.file("reference.db"), salaries, later);
    EXPECT_EQ(differences(mixed(after, once, rowsOf(before, run.settledWhenHeld)), snapshot(db)),
              "");
  }
  {
    const std::string db = dir.file("first.db");
    copyDb(original, db);
    std::vector<std::string> everyone;
    for (const auto& [row, key] : before.keyOf) everyone.push_back(key.substr(0, key.find('|')));
    SQLite::Database w(db, SQLite::OPEN_READWRITE);
    w.exec("BEGIN IMMEDIATE");
    salaries.apply(w, everyone);
    Child c = startCli({"settle", db, "--global", "--quiet"}, db, {.stdoutToNull = true});
    Finished f;
    bool ended = false;
    EXPECT_TRUE(waitUntilSaid(c, kWaitingForWriter + db + " ...", f, ended));
    EXPECT_FALSE(ended) << f.err;
    w.exec("COMMIT");
    if (!ended) f = waitCli(c);
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(differences(settledAfter(original, dir.file("reference.db"), salaries, everyone),
                          snapshot(db)),
              "");
  }
}

// Ctrl-C while a run waits, for another run or for another program's write,
// ends it at once with nothing settled.
TEST_F(ConcurrentRuns, InterruptWhileWaitingStopsAtOnce) {
  for (const bool forRun : {true, false}) {
    SCOPED_TRACE(forRun ? "waiting for another run" : "waiting for another program's write");
    const std::string db = dir.file(forRun ? "run.db" : "writer.db");
    copyDb(original, db);
    std::unique_ptr<RunLock> lock;
    std::unique_ptr<SQLite::Database> writer;
    if (forRun) {
      lock = std::make_unique<RunLock>(db);
    } else {
      writer = std::make_unique<SQLite::Database>(db, SQLite::OPEN_READWRITE);
      writer->exec("BEGIN IMMEDIATE");
    }
    Child c = startCli({"settle", db, "--global", "--quiet"}, db, {.stdoutToNull = true});
    Finished f;
    bool ended = false;
    EXPECT_TRUE(waitUntilSaid(c, forRun ? kWaitingForRun : kWaitingForWriter, f, ended));
    ASSERT_FALSE(ended) << f.err;
    ::kill(c.pid, SIGINT);
    // It ends while the other one still holds the database.
    EXPECT_TRUE(pollUntil([&] { return endedYet(c, f); }));
    EXPECT_TRUE(cleanError(f));
    EXPECT_NE(f.err.find("stopped at your request"), std::string::npos) << f.err;
    lock.reset();
    writer.reset();
    EXPECT_EQ(differences(before, snapshot(db)), "") << "nothing may be settled";
  }
}

// Every command that writes waits for a run that holds the run lock between
// two batches, and changes nothing until the run has ended: the run settles
// every employee on one salary history, and the other command does its work
// after it.
TEST_F(ConcurrentRuns, WritersWaitForTheRun) {
  const std::string csv = dir.file("raised.csv");
  double salaries = 0;
  {
    SQLite::Database d(original, SQLite::OPEN_READONLY);
    std::ofstream out(csv);
    out << "Empleado,F_AUMENTO,Salario\n";
    SQLite::Statement q(d, "SELECT Empleado, F_AUMENTO, Salario FROM HSL ORDER BY rowid");
    while (q.executeStep()) {
      out << q.getColumn(0).getString() << "," << q.getColumn(1).getString() << ","
          << fmt::format("{}", q.getColumn(2).getDouble() * 2) << "\n";
      salaries += q.getColumn(2).getDouble();
    }
  }
  auto salarySum = [](const std::string& db) {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    return d.execAndGet("SELECT total(Salario) FROM HSL").getDouble();
  };
  std::string employee;
  {
    SQLite::Database d(original, SQLite::OPEN_READONLY);
    employee = d.execAndGet(
                    "SELECT rtrim(Empleado) FROM LQE GROUP BY Empleado HAVING count(*) = 1 ORDER "
                    "BY max(rowid) DESC "
                    "LIMIT 1")
                   .getString();
  }
  struct Writer {
    const char* what;
    std::vector<std::string> args;  // after the command, before the database
    std::vector<std::string> rest;  // after the database
    const Snapshot* settled;        // the settlement state at the end
    double salaryFactor;            // the salaries at the end, against the original's
  };
  const Writer writers[] = {
      {"import of a raised salary history", {"import"}, {"HSL", csv, "--replace"}, &once, 2},
      {"a particular settlement", {"settle"}, {"--employee", employee, "--quiet"}, &sequential, 1},
      {"a global settlement", {"settle"}, {"--global", "--quiet"}, &sequential, 1},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string db = dir.file("writers.db");
    copyDb(original, db);
    HeldRun run(db);
    ASSERT_TRUE(run.waitHeld());
    const Snapshot held = snapshot(db);
    std::vector<std::string> args = w.args;
    args.push_back(db);
    args.insert(args.end(), w.rest.begin(), w.rest.end());
    Child c = startCli(args, db, {.stdoutToNull = true});
    Finished f;
    bool ended = false;
    EXPECT_TRUE(waitUntilSaid(c, kWaitingForRun + db + " ...", f, ended));
    EXPECT_FALSE(ended) << "the command must wait for the run\n" << f.err;
    EXPECT_EQ(differences(held, snapshot(db)), "") << "nothing may change while the command waits";
    EXPECT_DOUBLE_EQ(salarySum(db), salaries);
    EXPECT_EQ(run.join(), "");
    if (!ended) f = waitCli(c);
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(differences(*w.settled, snapshot(db)), "");
    EXPECT_DOUBLE_EQ(salarySum(db), salaries * w.salaryFactor);
  }
  // A command that only reads takes no lock: an export during the run does
  // not wait for it, and writes what was committed.
  {
    const std::string db = dir.file("reader.db");
    copyDb(original, db);
    HeldRun run(db);
    ASSERT_TRUE(run.waitHeld());
    Finished f = runCliToEnd({"export", db, "LQE"}, db);
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.err.find(kWaitingForRun), std::string::npos) << f.err;
    EXPECT_EQ(static_cast<size_t>(std::count(f.out.begin(), f.out.end(), '\n')),
              before.headers.size() + 1);
    EXPECT_EQ(run.join(), "");
  }
  std::cout << fmt::format(
      "[reliability] writers started during a run: {}, each waited and wrote after it\n",
      std::size(writers));
}

}  // namespace
}  // namespace finiquito::reliability
