// Two settlement runs on the same database never interleave: two processes
// (the second waits on the run lock of the database), and two threads of
// one process (each with its own data library; the second waits for the
// first). The result equals that of the two runs one after the other.
#include <gtest/gtest.h>

#include <barrier>
#include <iostream>
#include <mutex>

#include "finiquito/error.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "reliability/support.hpp"
#include "services/run_lock.hpp"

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

// Two settle processes started together, several times: both complete, one
// after the other, and the result is that of two runs in sequence.
TEST_F(ConcurrentRuns, TwoProcessesOnOneDatabase) {
  const int pairs = smallScale() ? 2 : 4;
  int waited = 0;
  for (int p = 0; p < pairs; ++p) {
    const std::string db = dir.file(fmt::format("pair{}.db", p));
    copyDb(original, db);
    Child a = startCli({"settle", db, "--global", "--quiet"}, db + ".a", {.stdoutToNull = true});
    // The second starts once the first is settling.
    ProgressReader progress(db);
    Finished fa, fb;
    bool aEnded = false, bEnded = false;
    EXPECT_TRUE(pollUntil([&] { return (aEnded = endedYet(a, fa)) || progress.settled() > 0; }));
    Child b = startCli({"settle", db, "--global", "--quiet"}, db + ".b", {.stdoutToNull = true});
    EXPECT_TRUE(pollUntil([&] {
      return (bEnded = endedYet(b, fb)) || (!aEnded && (aEnded = endedYet(a, fa))) || saidSoFar(b, kWaitingForRun);
    }));
    if (!bEnded && !aEnded && saidSoFar(b, kWaitingForRun)) ++waited;
    if (!aEnded) fa = waitCli(a);
    if (!bEnded) fb = waitCli(b);
    EXPECT_EQ(fa.exitCode, 0) << fa.err;
    EXPECT_EQ(fb.exitCode, 0) << fb.err;
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(differences(sequential, snapshot(db)), "") << "pair " << p;
  }
  std::cout << fmt::format("[reliability] concurrent processes: {} pairs, the second seen waiting in {}\n",
                           pairs, waited);
  EXPECT_GE(waited, 1) << "the second run must be seen waiting for the first at least once";
}

// The first run is killed while the second waits for it: the lock goes with
// the killed process, the second run settles everything, nothing is lost.
TEST_F(ConcurrentRuns, KilledRunReleasesTheLock) {
  const std::string db = dir.file("killed.db");
  copyDb(original, db);
  Child a = startCli({"settle", db, "--global", "--quiet"}, db + ".a", {.stdoutToNull = true});
  ProgressReader progress(db);
  Finished fa, fb;
  bool aEnded = false, bEnded = false;
  EXPECT_TRUE(pollUntil([&] { return (aEnded = endedYet(a, fa)) || progress.settled() > employees / 4; }));
  Child b = startCli({"settle", db, "--global", "--quiet"}, db + ".b", {.stdoutToNull = true});
  EXPECT_TRUE(pollUntil([&] {
    return (bEnded = endedYet(b, fb)) || (!aEnded && (aEnded = endedYet(a, fa))) || saidSoFar(b, kWaitingForRun);
  }));
  if (!aEnded) {
    ::kill(a.pid, SIGKILL);
    fa = waitCli(a);
    EXPECT_EQ(fa.signal, SIGKILL);
  }
  if (!bEnded) fb = waitCli(b);
  EXPECT_EQ(fb.exitCode, 0) << fb.err;
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(once, snapshot(db)), "");
}

// A particular settlement started while a global one runs waits for it.
TEST_F(ConcurrentRuns, ParticularWhileGlobalRuns) {
  const std::string db = dir.file("mixed.db");
  copyDb(original, db);
  std::string employee;
  {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    // The last header of an employee with one header: the global run reaches it last.
    employee = d.execAndGet(
                    "SELECT rtrim(Empleado) FROM LQE GROUP BY Empleado HAVING count(*) = 1 ORDER BY max(rowid) DESC "
                    "LIMIT 1")
                   .getString();
  }
  Child a = startCli({"settle", db, "--global", "--quiet"}, db + ".a", {.stdoutToNull = true});
  ProgressReader progress(db);
  Finished fa, fb;
  bool aEnded = false;
  EXPECT_TRUE(pollUntil([&] { return (aEnded = endedYet(a, fa)) || progress.settled() > 0; }));
  Child b = startCli({"settle", db, "--employee", employee, "--quiet"}, db + ".b", {.stdoutToNull = true});
  fb = waitCli(b);
  if (!aEnded) fa = waitCli(a);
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

// Two threads, each with its own data library, call O_DEF at once: one run
// finishes all its headers before the other starts, and the result is that of
// two runs in sequence.
TEST_F(ConcurrentRuns, TwoThreadsOfOneProcess) {
  const int rounds = smallScale() ? 2 : 3;
  for (int round = 0; round < rounds; ++round) {
    const std::string db = dir.file(fmt::format("threads{}.db", round));
    copyDb(original, db);
    std::atomic<long> counter{0};
    std::barrier start(2);
    NumberingRuntime rt[2]{NumberingRuntime(counter), NumberingRuntime(counter)};
    std::string errors[2];
    auto body = [&](int i) {
      try {
        InProcessRun run(db, &rt[i]);
        start.arrive_and_wait();
        errors[i] = run.run();
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    };
    std::thread t0(body, 0), t1(body, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    ASSERT_FALSE(rt[0].done.empty());
    ASSERT_FALSE(rt[1].done.empty());
    EXPECT_EQ(rt[0].done.size(), before.headers.size());
    EXPECT_EQ(rt[1].done.size(), before.headers.size());
    const bool firstThenSecond = rt[0].done.back() < rt[1].done.front();
    const bool secondThenFirst = rt[1].done.back() < rt[0].done.front();
    EXPECT_TRUE(firstThenSecond || secondThenFirst) << "the two runs interleaved";
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(differences(sequential, snapshot(db)), "") << "round " << round;
  }
  std::cout << fmt::format("[reliability] concurrent threads: {} pairs of runs, none interleaved\n", rounds);
}

// A thread of this process and a settle process at once.
TEST_F(ConcurrentRuns, ThreadAndProcess) {
  const std::string db = dir.file("both.db");
  copyDb(original, db);
  Child a = startCli({"settle", db, "--global", "--quiet"}, db + ".a", {.stdoutToNull = true});
  ProgressReader progress(db);
  Finished fa;
  bool aEnded = false;
  EXPECT_TRUE(pollUntil([&] { return (aEnded = endedYet(a, fa)) || progress.settled() > 0; }));
  std::string error;
  std::thread t([&] {
    try {
      error = InProcessRun(db).run();
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  t.join();
  if (!aEnded) fa = waitCli(a);
  EXPECT_EQ(fa.exitCode, 0) << fa.err;
  EXPECT_EQ(error, "");
  EXPECT_EQ(differences(sequential, snapshot(db)), "");
}

}  // namespace
}  // namespace finiquito::reliability
