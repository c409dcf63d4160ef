// Settled employees are committed in batches, each employee a unit of its
// own: a failure, a stop or the end of the run commits every employee
// settled before it, and a failing employee takes nothing else with it.
#include <gtest/gtest.h>

#include <algorithm>

#include "finiquito/error.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "reliability/support.hpp"
#include "support/cases.hpp"

namespace finiquito::reliability {
namespace {

using testing::forEachCase;

class BatchedCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    original = dir.file("original.db");
    // More employees than one batch holds, so that runs cross batches.
    buildPayroll(original, 300, 7);
    before = snapshot(original);
    const std::string once = dir.file("reference.db");
    copyDb(original, once);
    {
      InProcessRun r(once);
      ASSERT_EQ(r.run(), "");
    }
    reference = snapshot(once);
    // The reference run must have settled (and committed) most headers.
    long settled = 0;
    for (const auto& [row, h] : before.headers) settled += reference.state(row) != before.state(row);
    ASSERT_GT(settled, 250);
  }

  // The rows of the headers in file order.
  std::vector<int64_t> headerRows() const {
    std::vector<int64_t> rows;
    for (const auto& [row, h] : before.headers) rows.push_back(row);
    return rows;
  }

  TempDir dir;
  std::string original;
  Snapshot before, reference;
};

// An employee whose data is bad stops the run at any place of a batch: the
// headers before it are settled as by a complete run, it and the headers
// after it are as they were, and the error names it alone.
TEST_F(BatchedCommit, FailingEmployeeKeepsTheEmployeesBeforeIt) {
  const std::vector<int64_t> rows = headerRows();
  // Only a header that a run settles reads the salary history.
  std::vector<size_t> settles;
  for (size_t i = 0; i < rows.size(); ++i)
    if (reference.state(rows[i]) != before.state(rows[i])) settles.push_back(i);
  ASSERT_GT(settles.size(), 140u);
  // The failing header must be its employee's first: an earlier header of
  // the same employee would fail first.
  std::vector<size_t> firsts;
  {
    SQLite::Database d(original, SQLite::OPEN_READONLY);
    SQLite::Statement q(d,
                        "SELECT count(*) FROM LQE a, LQE b WHERE a.rowid = ? AND rtrim(b.Empleado) = "
                        "rtrim(a.Empleado) AND b.rowid < a.rowid");
    for (size_t i : settles) {
      q.reset();
      q.bind(1, static_cast<int64_t>(rows[i]));
      ASSERT_TRUE(q.executeStep());
      if (q.getColumn(0).getInt() == 0) firsts.push_back(i);
    }
  }
  // Batches of 64 employees, never cut by the clock: the places below are
  // the first of the run and of a batch, within one, its last, the next
  // batch's first, and the last header of the run.
  const struct {
    const char* name;
    size_t wanted;  // the first such header from this one on; the last one for SIZE_MAX
  } cases[] = {{"the first header", 0},       {"within the first batch", 5},
               {"the batch's 64th", 63},     {"the first of the second batch", 64},
               {"within the third batch", 130}, {"the last header", SIZE_MAX}};
  forEachCase(cases, [&](const auto& c) {
    const auto at = c.wanted == SIZE_MAX ? firsts.end() - 1 : std::lower_bound(firsts.begin(), firsts.end(), c.wanted);
    ASSERT_NE(at, firsts.end()) << "no header for the place";
    const size_t failing = *at;
    const std::string db = dir.file(fmt::format("fail-{}.db", failing));
    copyDb(original, db);
    std::string employee;
    {
      SQLite::Database d(db, SQLite::OPEN_READWRITE);
      SQLite::Statement q(d, "SELECT rtrim(Empleado) FROM LQE WHERE rowid = ?");
      q.bind(1, static_cast<int64_t>(rows[failing]));
      ASSERT_TRUE(q.executeStep());
      employee = q.getColumn(0).getString();
      SQLite::Statement bad(d, "UPDATE HSL SET Salario = 'not a number' WHERE rtrim(Empleado) = ?");
      bad.bind(1, employee);
      ASSERT_GT(bad.exec(), 0);
    }
    std::string error;
    {
      FixedBatchRuntime rt(64);
      InProcessRun r(db, &rt);
      error = r.run();
    }
    const std::string what = fmt::format("employee {} (header {} of {})", employee, failing + 1, rows.size());
    EXPECT_NE(error.find("employee " + employee + ":"), std::string::npos) << what << ": " << error;
    EXPECT_NE(error.find("not a number"), std::string::npos) << what << ": " << error;
    EXPECT_EQ(error.find("as well"), std::string::npos) << what << ": nothing else is lost: " << error;
    const Snapshot after = snapshot(db);
    const std::vector<int64_t> settledRows(rows.begin(), rows.begin() + static_cast<long>(failing));
    // The failing employee's salary history differs, not its header or lines.
    EXPECT_EQ(differences(mixed(before, reference, settledRows), after), "") << what;
    EXPECT_EQ(integrity(db), "ok");
  });
}

// A stop asked after the first header: that header is committed when the
// run returns (seen from another connection), the others are untouched.
TEST_F(BatchedCommit, StopCommitsWhatWasSettled) {
  const std::vector<int64_t> rows = headerRows();
  const std::string db = dir.file("stop.db");
  copyDb(original, db);
  struct StopAfter : RecordingRuntime {
    long done = 0, after = 0;
    void headerDone() override { ++done; }
    bool stopRequested() override { return done >= after; }
  };
  forEachCase(std::vector<long>{1, 70}, [&](long after) {
    copyDb(original, db);
    StopAfter rt;
    rt.after = after;
    {
      InProcessRun r(db, &rt);
      ASSERT_EQ(r.run(), "");
      // Read while the run's connection is still open: committed, not only
      // written in its transaction.
      const Snapshot seen = snapshot(db);
      const std::vector<int64_t> settledRows(rows.begin(), rows.begin() + after);
      EXPECT_EQ(differences(mixed(before, reference, settledRows), seen), "") << "stop after " << after;
    }
    EXPECT_EQ(rt.done, after);
  });
}

// The runtime is told of each header while the data library still holds it
// (its buffers are that employee's), whatever the batch.
TEST_F(BatchedCommit, HeaderSettledSeesTheEmployeesBuffers) {
  const std::string db = dir.file("buffers.db");
  copyDb(original, db);
  struct Checking : RecordingRuntime {
    long mismatches = 0, told = 0;
    void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& l) override {
      ++told;
      const DataLibrary& d = DataLibrary::current();
      if (!same(d.LQE.Empleado, h.Empleado) || !same(d.EMP.Empleado, h.Empleado)) ++mismatches;
      for (const WrittenLine& line : l)
        if (!same(line.employee, h.Empleado)) ++mismatches;
    }
  } rt;
  {
    InProcessRun r(db, &rt);
    ASSERT_EQ(r.run(), "");
  }
  EXPECT_GT(rt.told, 64);
  EXPECT_EQ(rt.mismatches, 0);
  EXPECT_EQ(differences(reference, snapshot(db)), "");
}

}  // namespace
}  // namespace finiquito::reliability
