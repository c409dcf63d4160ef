// Ctrl-C during a command-line "Global" run, met at a known place: the run
// is held after a header (FINIQUITO_TEST_HOLD, batches fixed by
// FINIQUITO_TEST_BATCH) when the interrupt comes. The first Ctrl-C stops the
// run after the employee being settled, commits every employee settled and
// says how far it got; a second one ends the program at once, and only the
// batches committed before survive.
#include <gtest/gtest.h>

#include "reliability/support.hpp"

namespace finiquito::reliability {
namespace {

constexpr const char* kStopping =
    "stopping after the employee being settled (Ctrl-C again stops at once)";

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    original = dir.file("original.db");
    buildPayroll(original, smallScale() ? 400 : 1000, 31);
    walk = walkOrder(original);
    const std::string once = dir.file("once.db");
    copyDb(original, once);
    Finished f = runCliToEnd({"settle", once, "--global", "--quiet"}, dir.file("ref"),
                             {.stdoutToNull = true});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    reference = snapshot(once);
    db = dir.file("run.db");
    copyDb(original, db);
    before = snapshot(db);
  }

  // The settled rows of the first `n` headers of the walk.
  std::vector<int64_t> firstHeaders(long n) const {
    std::vector<int64_t> rows;
    for (long i = 0; i < n; ++i)
      if (!walk[i].skipped) rows.push_back(walk[i].row);
    return rows;
  }

  // Starts the run held after header `held`, with batches of `batch`, and
  // interrupts it there once (the handler has run when this returns).
  Child startAndInterrupt(RunHold& hold, long held) {
    Child c = startCli({"settle", db, "--global", "--quiet"}, db,
                       {.stdoutToNull = true, .env = hold.env()});
    Finished f;
    bool ended = false;
    EXPECT_TRUE(hold.waitHeld(c, held, f, ended)) << "the run must reach the hold\n" << f.err;
    ::kill(c.pid, SIGINT);
    EXPECT_TRUE(pollUntil([&] { return saidSoFar(c, kStopping); })) << "the interrupt must be told";
    return c;
  }

  TempDir dir;
  std::string original, db;
  std::vector<WalkedHeader> walk;
  Snapshot before, reference;
};

TEST_F(Interrupt, CtrlCStopsAfterTheEmployeeBeingSettledAndSaysHowFar) {
  const long held = 150;  // within the third batch of 64
  RunHold hold(dir.file("hold"), {held}, 64);
  Child c = startAndInterrupt(hold, held);
  hold.release(held);
  Finished f = waitCli(c);
  EXPECT_EQ(f.signal, 0) << f.err;
  EXPECT_EQ(f.exitCode, 1) << f.err;
  EXPECT_NE(f.err.find(kStopping), std::string::npos) << f.err;
  EXPECT_NE(f.err.find(fmt::format(
                "stopped at your request after {} of {} headers; the headers settled so far "
                "are complete, the others were not touched",
                held, walk.size())),
            std::string::npos)
      << f.err;
  // The headers it reports done are committed, the others untouched.
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(mixed(before, reference, firstHeaders(held)), snapshot(db)), "");
  // The run can simply be made again.
  Finished again =
      runCliToEnd({"settle", db, "--global", "--quiet"}, db + ".again", {.stdoutToNull = true});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(differences(reference, snapshot(db)), "");
}

TEST_F(Interrupt, SecondCtrlCStopsAtOnce) {
  const long held = 150;
  RunHold hold(dir.file("hold"), {held}, 64);
  Child c = startAndInterrupt(hold, held);
  ::kill(c.pid, SIGINT);
  // The run is held: only the signal can end it.
  Finished f;
  if (!pollUntil([&] { return endedYet(c, f); })) {
    ::kill(c.pid, SIGKILL);
    f = waitCli(c);
    FAIL() << "the second Ctrl-C did not end the program";
  }
  EXPECT_EQ(f.signal, SIGINT) << "the second Ctrl-C ends the program\n" << f.err;
  EXPECT_EQ(f.err.find("stopped at your request"), std::string::npos) << f.err;
  // The employees since the last commit (headers 129 to 150) are rolled
  // back; the two batches committed before them survive.
  const std::vector<int64_t> committed = committedAtHold(walk, held, 64);
  EXPECT_EQ(committed.size(), 128u);
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(mixed(before, reference, committed), snapshot(db)), "");
  Finished again =
      runCliToEnd({"settle", db, "--global", "--quiet"}, db + ".again", {.stdoutToNull = true});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(differences(reference, snapshot(db)), "");
}

}  // namespace
}  // namespace finiquito::reliability
