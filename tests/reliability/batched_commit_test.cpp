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
    for (const auto& [row, h] : before.headers)
      settled += reference.state(row) != before.state(row);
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
  // The headers that a complete run changes.
  std::vector<size_t> settles;
  for (size_t i = 0; i < rows.size(); ++i)
    if (reference.state(rows[i]) != before.state(rows[i])) settles.push_back(i);
  ASSERT_GT(settles.size(), 140u);
  // Batches of 64 employees, never cut by the clock: the places below are
  // the first header of the run and of a batch, within one, its last, the
  // next batch's first, and the last header of the run. The bad value is in
  // the header itself (a last payment that is not a date), so any header can
  // be the failing one, even one whose employee has an earlier header.
  const struct {
    const char* name;
    size_t wanted;  // the first settled header from this one on; the last one for SIZE_MAX
  } cases[] = {{"the first header", 0},         {"within the first batch", 5},
               {"the batch's 64th", 63},        {"the first of the second batch", 64},
               {"within the third batch", 130}, {"the last header", SIZE_MAX}};
  forEachCase(cases, [&](const auto& c) {
    const auto at = c.wanted == SIZE_MAX
                        ? settles.end() - 1
                        : std::lower_bound(settles.begin(), settles.end(), c.wanted);
    ASSERT_NE(at, settles.end()) << "no header for the place";
    const size_t failing = *at;
    if (c.wanted == SIZE_MAX) {
      ASSERT_EQ(failing, rows.size() - 1) << "the run's last header must be one it settles";
    }
    const std::string db = dir.file(fmt::format("fail-{}.db", failing));
    copyDb(original, db);
    std::string employee;
    {
      SQLite::Database d(db, SQLite::OPEN_READWRITE);
      SQLite::Statement q(d, "SELECT rtrim(Empleado) FROM LQE WHERE rowid = ?");
      q.bind(1, static_cast<int64_t>(rows[failing]));
      ASSERT_TRUE(q.executeStep());
      employee = q.getColumn(0).getString();
      SQLite::Statement bad(d, "UPDATE LQE SET Fecha_Ult_Pago = '2024-02-30' WHERE rowid = ?");
      bad.bind(1, static_cast<int64_t>(rows[failing]));
      ASSERT_EQ(bad.exec(), 1);
    }
    std::string error;
    {
      FixedBatchRuntime rt(64);
      InProcessRun r(db, &rt);
      error = r.run();
    }
    const std::string what =
        fmt::format("employee {} (header {} of {})", employee, failing + 1, rows.size());
    EXPECT_NE(error.find("employee " + employee + ":"), std::string::npos) << what << ": " << error;
    EXPECT_NE(error.find("'2024-02-30' is not a date"), std::string::npos) << what << ": " << error;
    EXPECT_EQ(error.find("as well"), std::string::npos)
        << what << ": nothing else is lost: " << error;
    const Snapshot after = snapshot(db);
    const std::vector<int64_t> settledRows(rows.begin(), rows.begin() + static_cast<long>(failing));
    // Every header before the failing one settled, it and the others as they
    // were (but for the bad date planted in it).
    Snapshot expected = mixed(before, reference, settledRows);
    expected.headers[rows[failing]] = after.headers.at(rows[failing]);
    EXPECT_NE(after.headers.at(rows[failing]).find("2024-02-30"), std::string::npos) << what;
    EXPECT_EQ(differences(expected, after), "") << what;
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
      EXPECT_EQ(differences(mixed(before, reference, settledRows), seen), "")
          << "stop after " << after;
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
