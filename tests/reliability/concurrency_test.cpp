// Two settlement runs on the same database never interleave: two processes
// (the second waits on the run lock beside the database), and two threads of
// one process (each with its own data library; the second waits for the
// first). The result equals that of the two runs one after the other.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <barrier>
#include <iostream>
#include <mutex>
#include <numeric>

#include "finiquito/error.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "reliability/support.hpp"

namespace finiquito::reliability {
namespace {

// True when `pid` waits for an flock (a "->" line of /proc/locks).
bool waitsForFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string me = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(me) != std::string::npos)
      return true;
  return false;
}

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
  int fd = ::open((db + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Child child = startCli({"settle", db, "--global", "--quiet"}, db, {.stdoutToNull = true});
  Finished f;
  bool ended = false;
  EXPECT_TRUE(pollUntil([&] { return (ended = endedYet(child, f)) || waitsForFlock(child.pid); }));
  EXPECT_FALSE(ended) << "the run must wait for the lock\n" << f.err;
  EXPECT_EQ(differences(before, snapshot(db)), "") << "nothing may change while the run waits";
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (!ended) f = waitCli(child);
  EXPECT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(differences(once, snapshot(db)), "");
}

// A first run held after a header (FINIQUITO_TEST_HOLD) while a second one
// starts, on any machine: the second is seen waiting for the lock before the
// first goes on.
struct HeldFirstRun {
  HeldFirstRun(TempDir& dir, const std::string& db, long after)
      : hold(dir.file("hold"), {after}, 64),
        child(startCli({"settle", db, "--global", "--quiet"}, db + ".a", {.stdoutToNull = true, .env = hold.env()})) {
    Finished f;
    bool ended = false;
    held = hold.waitHeld(child, after, f, ended);
    EXPECT_TRUE(held) << "the first run must reach the hold\n" << f.err;
    this->after = after;
  }
  // Waits until `b` waits for the lock; false when it ended first (reaped
  // into `fb`).
  bool waits(const Child& b, Finished& fb) {
    bool ended = false;
    EXPECT_TRUE(pollUntil([&] { return (ended = endedYet(b, fb)) || waitsForFlock(b.pid); }));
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
    EXPECT_EQ(differences(before, snapshot(db)), "") << "nothing is committed while the first run is held";
    Finished fa = a.release();
    if (bWaits) fb = waitCli(b);
    EXPECT_EQ(fa.exitCode, 0) << fa.err;
    EXPECT_EQ(fb.exitCode, 0) << fb.err;
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(differences(sequential, snapshot(db)), "");
  });
  std::cout << fmt::format("[reliability] concurrent processes: {} pairs, the second seen waiting in {}\n",
                           pairs, waited);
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
    SQLite::Statement q(d,
                        "SELECT rtrim(Empleado), max(rowid) FROM LQE GROUP BY Empleado HAVING count(*) = 1 "
                        "ORDER BY max(rowid) DESC LIMIT 1");
    ASSERT_TRUE(q.executeStep());
    employee = q.getColumn(0).getString();
    row = q.getColumn(1).getInt64();
  }
  HeldFirstRun a(dir, db, 1);
  ASSERT_TRUE(a.held);
  Child b = startCli({"settle", db, "--employee", employee, "--quiet"}, db + ".b", {.stdoutToNull = true});
  Finished fb;
  const bool bWaits = a.waits(b, fb);
  EXPECT_TRUE(bWaits) << "the particular run must wait for the global one\n" << fb.err;
  EXPECT_EQ(snapshot(db).state(row), before.state(row)) << "nothing of " << employee << " changes while it waits";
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

// A thread of this process and a settle process at once: the thread's run,
// started while the process is held, waits for it.
TEST_F(ConcurrentRuns, ThreadAndProcess) {
  const std::string db = dir.file("both.db");
  copyDb(original, db);
  HeldFirstRun a(dir, db, 1);
  ASSERT_TRUE(a.held);
  std::string error;
  std::atomic<bool> done{false};
  std::thread t([&] {
    try {
      error = InProcessRun(db).run();
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  });
  // The thread waits on the lock: the test process is seen waiting in /proc/locks.
  EXPECT_TRUE(pollUntil([&] { return done || waitsForFlock(::getpid()); }));
  EXPECT_FALSE(done) << "the thread's run must wait for the process\n" << error;
  Finished fa = a.release();
  t.join();
  EXPECT_EQ(fa.exitCode, 0) << fa.err;
  EXPECT_EQ(error, "");
  EXPECT_EQ(differences(sequential, snapshot(db)), "");
}

}  // namespace
}  // namespace finiquito::reliability
