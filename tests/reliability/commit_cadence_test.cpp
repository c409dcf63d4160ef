// How often a "Global" run commits: at most 64 settled employees, or 200 ms
// of work, per commit, whatever the speed of the machine (a slower machine
// only commits smaller batches).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "finiquito/runtime.hpp"
#include "reliability/support.hpp"

namespace finiquito::reliability {
namespace {

// Counts the employees settled between two commits; `slowFirst` employees
// take 250 ms each (longer than the batch clock) before they are done.
class CountingRuntime : public RecordingRuntime {
 public:
  explicit CountingRuntime(int slowFirst = 0) : slowFirst_(slowFirst) {}
  void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& l) override {
    RecordingRuntime::headerSettled(h, l);
    ++pending_;
    if (settled_++ < slowFirst_) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  void committed() override {
    if (pending_ > 0) batches.push_back(pending_);
    pending_ = 0;
  }
  std::vector<long> batches;  // employees of each commit, in order

 private:
  int slowFirst_;
  int settled_ = 0;
  long pending_ = 0;
};

class CommitCadence : public ::testing::Test {
 protected:
  void SetUp() override {
    db = dir.file("cadence.db");
    buildPayroll(db, 300, 11);
  }
  TempDir dir;
  std::string db;
};

TEST_F(CommitCadence, AtMost64EmployeesACommit) {
  CountingRuntime rt;
  {
    InProcessRun run(db, &rt);
    ASSERT_EQ(run.run(), "");
  }
  long total = 0;
  for (long b : rt.batches) total += b;
  EXPECT_EQ(total, static_cast<long>(rt.headers.size()))
      << "every settled employee is committed once";
  ASSERT_GT(rt.headers.size(), 128u) << "enough employees for three batches";
  EXPECT_LE(*std::max_element(rt.batches.begin(), rt.batches.end()), 64)
      << ::testing::PrintToString(rt.batches);
  // At least as many commits as batches of 64 (more on a slow machine).
  EXPECT_GE(rt.batches.size(), (rt.headers.size() + 63) / 64)
      << ::testing::PrintToString(rt.batches);
}

TEST_F(CommitCadence, WorkOfMoreThan200MsIsCommittedAtOnce) {
  // Each of the first three employees takes longer than the batch clock:
  // each is committed alone, right after it.
  CountingRuntime rt(3);
  {
    InProcessRun run(db, &rt);
    ASSERT_EQ(run.run(), "");
  }
  ASSERT_GE(rt.batches.size(), 4u) << ::testing::PrintToString(rt.batches);
  EXPECT_EQ(std::vector<long>(rt.batches.begin(), rt.batches.begin() + 3),
            (std::vector<long>{1, 1, 1}))
      << ::testing::PrintToString(rt.batches);
  EXPECT_LE(*std::max_element(rt.batches.begin(), rt.batches.end()), 64);
}

// A runtime may fix the batches, as the tests that must meet a run at a
// known commit do: every 5 employees, never by the clock, even when each
// takes longer than the clock's 200 ms.
TEST_F(CommitCadence, FixedBatchesIgnoreTheClock) {
  class Fixed : public CountingRuntime {
   public:
    Fixed() : CountingRuntime(2) {}
    BatchPolicy batchPolicy() override { return {5, std::chrono::milliseconds(0)}; }
  } rt;
  {
    InProcessRun run(db, &rt);
    ASSERT_EQ(run.run(), "");
  }
  // A batch counts every employee the run went through, refused ones too:
  // at most 5 settled a commit, and the two slow ones share the first.
  ASSERT_GT(rt.batches.size(), 2u);
  EXPECT_GE(rt.batches[0], 2) << ::testing::PrintToString(rt.batches);
  EXPECT_LE(*std::max_element(rt.batches.begin(), rt.batches.end()), 5)
      << ::testing::PrintToString(rt.batches);
  EXPECT_GE(rt.batches.size(), (rt.headers.size() + 4) / 5);
  long fives = std::count(rt.batches.begin(), rt.batches.end(), 5);
  EXPECT_GT(fives, static_cast<long>(rt.batches.size()) / 2)
      << "most batches hold 5 settled employees";
}

// A commit that fails: the error names how many employees were rolled back
// with it and from which one on, and none of them is stored.
TEST_F(CommitCadence, FailedCommitSaysWhichEmployeesWereRolledBack) {
  const Snapshot before = snapshot(db);
  FailingVfs vfs;
  // From the first settled employee on, every write fails: the employees'
  // changes stay in the cache of the transaction, so the first write is the
  // batch's commit.
  class ArmingRuntime : public CountingRuntime {
   public:
    explicit ArmingRuntime(FailingVfs& v) : vfs_(v) {}
    void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& l) override {
      CountingRuntime::headerSettled(h, l);
      if (headers.size() == 1) vfs_.failAfter(0, SQLITE_IOERR_WRITE);
    }

   private:
    FailingVfs& vfs_;
  } rt(vfs);
  std::string error;
  {
    InProcessRun run(db, &rt);
    error = run.run();
    vfs.disarm();
  }
  ASSERT_FALSE(rt.headers.empty());
  EXPECT_TRUE(rt.batches.empty()) << "no commit went through";
  const std::string first(rtrim(rt.headers.front().Empleado));
  EXPECT_NE(error.find(fmt::format(
                "the settlements of {} employee(s) from {} on could not be committed: disk "
                "I/O error (they were rolled back)",
                rt.headers.size(), first)),
            std::string::npos)
      << error;
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(before, snapshot(db)), "") << "nothing of the batch is stored";
}

}  // namespace
}  // namespace finiquito::reliability
