// A settlement run killed at a random moment, or whose disk stops taking
// writes, leaves every header either as it was (with its earlier lines) or
// fully settled, never half-written; the database stays sound and a new run
// completes.
#include <gtest/gtest.h>

#include <array>
#include <iostream>

#include "finiquito/error.hpp"
#include "finiquito/module_globals.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "reliability/support.hpp"
#include "store/sqlite/sqlite_store.hpp"

namespace finiquito::reliability {
namespace {

uint64_t baseSeed() {
  const char* e = std::getenv("FINIQUITO_RELIABILITY_SEED");
  return e && *e ? std::strtoull(e, nullptr, 10) : 20261222;
}

// A payroll and, on demand, its reference settlement (the same data settled
// by one run without any interruption). Interrupted runs are chained on one
// database: between two runs the hire dates of the headers are blanked again,
// so that the next run's progress shows and every header is settled anew
// (settling a settled header again gives the same result, checked below).
class InterruptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    employees = smallScale() ? 1000 : 3000;
    original = dir.file("original.db");
    buildPayroll(original, employees, baseSeed());
  }

  const Snapshot& reference() {
    if (!haveReference) {
      const std::string once = dir.file("once.db");
      copyDb(original, once);
      Finished f = runCliToEnd({"settle", once, "--global", "--quiet"}, dir.file("ref"),
                               {.stdoutToNull = true});
      EXPECT_EQ(f.exitCode, 0) << f.err;
      ref = snapshot(once);
      SQLite::Database a(original, SQLite::OPEN_READONLY), b(once, SQLite::OPEN_READONLY);
      pagesBefore = a.execAndGet("PRAGMA page_count").getInt64();
      pagesAfter = b.execAndGet("PRAGMA page_count").getInt64();
      haveReference = true;
      Comparison c = compareStates(snapshot(original), ref, ref);
      EXPECT_GT(c.settled, employees / 2) << "the reference run must settle most headers";
    }
    return ref;
  }

  // The state before the next run: hire dates of the headers blanked.
  Snapshot prepareNextRun(const std::string& db) {
    {
      SQLite::Database d(db, SQLite::OPEN_READWRITE);
      d.exec("UPDATE LQE SET F_Ingreso = ''");
    }
    return snapshot(db);
  }

  // After an interruption: a sound database, every header as before the run
  // or as the reference. Returns the number of headers found settled.
  long check(const std::string& db, const Snapshot& before, const std::string& what) {
    EXPECT_EQ(integrity(db), "ok") << what;
    Comparison c = compareStates(before, snapshot(db), reference());
    EXPECT_TRUE(c.halfWritten.empty())
        << what << ": " << c.halfWritten.size() << " header(s) half-written, the first:\n"
        << (c.halfWritten.empty() ? "" : c.halfWritten.front());
    halfWritten += static_cast<long>(c.halfWritten.size());
    return c.settled;
  }

  // A new run completes and gives the reference settlement.
  void resume(const std::string& db, const std::string& what) {
    prepareNextRun(db);
    Finished again =
        runCliToEnd({"settle", db, "--global", "--quiet"}, db + ".again", {.stdoutToNull = true});
    EXPECT_EQ(again.exitCode, 0) << what << ": the next run must complete\n" << again.err;
    EXPECT_EQ(integrity(db), "ok") << what;
    EXPECT_EQ(differences(reference(), snapshot(db)), "")
        << what << ": the next run must settle the data";
  }

  TempDir dir;
  long employees = 0;
  std::string original;
  bool haveReference = false;
  Snapshot ref;
  int64_t pagesBefore = 0, pagesAfter = 0;
  long halfWritten = 0;
};

TEST_F(InterruptedRun, SettlingAgainGivesTheSameResult) {
  const std::string db = dir.file("again.db");
  copyDb(original, db);
  resume(db, "the second run over a settled payroll");
}

// Every run is killed: held after a seeded header (FINIQUITO_TEST_HOLD) with
// seeded batches (FINIQUITO_TEST_BATCH), it is either killed while held,
// where exactly the employees of the batches committed before survive, or
// let go and killed a seeded moment later, before the next header is done
// (the run is held there too, so it cannot have ended).
TEST_F(InterruptedRun, KilledAtRandomMomentsLeavesNothingHalfWritten) {
  const int rounds = 8;
  std::mt19937_64 rng(baseSeed() + 1);
  reference();
  const std::string db = dir.file("kill.db");
  copyDb(original, db);
  const std::vector<WalkedHeader> walk = walkOrder(original);
  const long headers = static_cast<long>(walk.size());
  int killed = 0, killedHeld = 0, resumedRuns = 0;
  long settledAtKills = 0;
  for (int round = 0; round < rounds; ++round) {
    const Snapshot before = round == 0 ? snapshot(db) : prepareNextRun(db);
    const long target = std::uniform_int_distribution<long>(1, headers * 3 / 4)(rng);
    const size_t batch =
        std::array<size_t, 3>{1, 7, 64}[std::uniform_int_distribution<int>(0, 2)(rng)];
    const bool whileHeld = round % 2 == 0;
    const int pauseMicros = std::uniform_int_distribution<int>(0, 3000)(rng);
    const std::string what =
        fmt::format("kill {} (after {} headers, batches of {}, {})", round, target, batch,
                    whileHeld ? "held" : fmt::format("{} us after", pauseMicros));
    RunHold hold(dir.file("hold"), {target, target + 1}, batch);
    Child child = startCli({"settle", db, "--global", "--quiet"}, db,
                           {.stdoutToNull = true, .env = hold.env()});
    Finished f;
    bool ended = false;
    ASSERT_TRUE(hold.waitHeld(child, target, f, ended)) << what << ": the run must reach the hold\n"
                                                        << f.err;
    if (!whileHeld) {
      hold.release(target);
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicros));
    }
    ::kill(child.pid, SIGKILL);
    f = waitCli(child);
    ASSERT_EQ(f.signal, SIGKILL) << what << "\n" << f.err;
    ++killed;
    settledAtKills += check(db, before, what);
    if (whileHeld) {
      // Killed between two employees: the batches committed before the
      // held header survive, nothing after them.
      ++killedHeld;
      const std::vector<int64_t> committed = committedAtHold(walk, target, batch);
      EXPECT_EQ(differences(mixed(before, reference(), committed), snapshot(db)), "")
          << what << ": exactly the " << committed.size() << " employees of the committed batches";
    }
    // A new run over what the kill left completes (on a copy, so that the
    // next kill still meets a partly settled payroll; every fourth kill under
    // the sanitizers, for time).
    if (!smallScale() || round % 4 == 3) {
      const std::string resumed = dir.file("resumed.db");
      copyDb(db, resumed);
      resume(resumed, what + ", then a new run");
      ++resumedRuns;
    }
  }
  resume(db, "the run after the kills");
  std::cout << fmt::format(
      "[reliability] kills: {} ({} while held), {} headers found settled at the kills, {} "
      "half-written, {} new runs completed, {} employees\n",
      killed, killedHeld, settledAtKills, halfWritten, resumedRuns + 1, employees);
  RecordProperty("kills", killed);
  EXPECT_EQ(killed, rounds) << "every run is killed while it runs";
}

// The disk refuses writes past a size (RLIMIT_FSIZE: the process gets EFBIG,
// as on a full disk) after some employees: a clear error, exit status 1.
TEST_F(InterruptedRun, FullDiskStopsWithAClearError) {
  const int rounds = 4;
  std::mt19937_64 rng(baseSeed() + 2);
  reference();
  const std::string db = dir.file("full.db");
  copyDb(original, db);
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    const Snapshot before = round == 0 ? snapshot(db) : prepareNextRun(db);
    const rlim_t limit = std::uniform_int_distribution<rlim_t>(64 << 10, 1 << 20)(rng);
    Finished f = runCliToEnd({"settle", db, "--global", "--quiet"}, db,
                             {.fileSizeLimit = limit, .stdoutToNull = true});
    const std::string what = fmt::format("round {} (files limited to {} bytes)", round, limit);
    if (f.exitCode != 0) {
      ++failed;
      EXPECT_TRUE(cleanError(f)) << what;
      EXPECT_NE(f.err.find("rolled back"), std::string::npos) << what << "\n" << f.err;
    }
    check(db, before, what);
  }
  resume(db, "the run after the full disk");
  std::cout << fmt::format(
      "[reliability] full disk: {} of {} runs stopped by the limit, {} half-written\n", failed,
      rounds, halfWritten);
  EXPECT_GE(failed, 1);
}

// A database file that cannot be written: a clear error, nothing changed.
TEST_F(InterruptedRun, ReadOnlyDatabaseIsRefused) {
  const std::string db = dir.file("readonly.db");
  copyDb(original, db);
  std::filesystem::permissions(db, std::filesystem::perms::owner_read |
                                       std::filesystem::perms::group_read |
                                       std::filesystem::perms::others_read);
  Finished f =
      runCliToEnd({"settle", db, "--global", "--quiet"}, dir.file("ro"), {.dropPrivileges = true});
  if (::geteuid() == 0 && (f.exitCode == 126 || f.exitCode == 127))
    GTEST_SKIP() << "the binary cannot be run as nobody from this folder";
  EXPECT_TRUE(cleanError(f));
  EXPECT_NE(f.err.find("read-only"), std::string::npos) << f.err;
  std::filesystem::permissions(
      db, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
              std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(snapshot(original), snapshot(db)), "") << "nothing may change";
}

// In the library: the disk stops taking writes at a random write of the run
// (full, read-only, or failing), inside an employee's transaction or at its
// commit; and a database that may not grow past a few pages (SQLITE_FULL).
TEST_F(InterruptedRun, FailingWritesInTheLibraryLeaveNothingHalfWritten) {
  reference();
  FailingVfs vfs;
  const int rounds = 9;
  std::mt19937_64 rng(baseSeed() + 3);
  const int codes[] = {SQLITE_FULL, SQLITE_READONLY, SQLITE_IOERR_WRITE};
  // How many writes a whole run makes (settled employees are committed in
  // batches, so far fewer than one per employee): the failure is drawn from
  // the first half of them, so it comes before the end of the run.
  long runWrites = 0;
  {
    const std::string calibration = dir.file("vfs-count.db");
    copyDb(original, calibration);
    const long start = vfs.writes();
    InProcessRun r(calibration);
    ASSERT_EQ(r.run(), "");
    runWrites = vfs.writes() - start;  // before the closing checkpoint
  }
  ASSERT_GT(runWrites, 10);
  const std::string db = dir.file("vfs.db");
  copyDb(original, db);
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    const Snapshot before = round == 0 ? snapshot(db) : prepareNextRun(db);
    const long n = std::uniform_int_distribution<long>(0, runWrites / 2)(rng);
    const int code = codes[round % 3];
    std::string error;
    {
      InProcessRun r(db);
      vfs.failAfter(n, code);
      error = r.run();
      vfs.disarm();
    }
    const std::string what = fmt::format("round {} (write {} fails with {})", round, n, code);
    if (!error.empty()) ++failed;
    EXPECT_NE(error, "") << what << ": the run must stop with an error";
    EXPECT_NE(error.find("rolled back"), std::string::npos) << what << ": " << error;
    check(db, before, what);
  }
  resume(db, "the run after the failing writes");
  std::cout << fmt::format(
      "[reliability] failing writes in the library: {} of {} runs stopped, {} half-written\n",
      failed, rounds, halfWritten);
}

TEST_F(InterruptedRun, DatabaseThatCannotGrowStopsWithFull) {
  const int rounds = 3;
  std::mt19937_64 rng(baseSeed() + 4);
  reference();
  ASSERT_GT(pagesAfter, pagesBefore) << "the reference run must need new pages";
  const std::string db = dir.file("pages.db");
  copyDb(original, db);
  for (int round = 0; round < rounds; ++round) {
    const Snapshot before = round == 0 ? snapshot(db) : prepareNextRun(db);
    int64_t pages = 0;
    {
      SQLite::Database d(db, SQLite::OPEN_READONLY);
      pages = d.execAndGet("PRAGMA page_count").getInt64();
    }
    const int64_t extra =
        std::uniform_int_distribution<int64_t>(0, (pagesAfter - pagesBefore) / 2)(rng);
    std::string error;
    {
      InProcessRun r(db);
      sqliteStore(DataLibrary::current().store())
          .db()
          .exec(fmt::format("PRAGMA max_page_count = {}", pages + extra));
      error = r.run();
    }
    const std::string what = fmt::format("round {} ({} more pages allowed)", round, extra);
    EXPECT_NE(error.find("full"), std::string::npos) << what << ": " << error;
    EXPECT_NE(error.find("rolled back"), std::string::npos) << what << ": " << error;
    check(db, before, what);
  }
  resume(db, "the run after the full database");
}

}  // namespace
}  // namespace finiquito::reliability
