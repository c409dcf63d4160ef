// The C interface's rules that a C program cannot easily show: stores are
// independent and used by one thread at a time, calls out of order and from
// callbacks are refused, and every failure comes back as a status with its
// text.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "finiquito/finiquito.h"
#include "support/cases.hpp"
#include "support/cli_db.hpp"
#include "support/pg_cluster.hpp"

namespace finiquito::testing {
namespace {

// Fixture for the tests that start from the demo payroll. SetUp writes it to the file `db`, so a
// test may settle it, spoil a row or import over a table and the next test still starts from a new
// one. Tests reach the data in two ways: through a store opened on `db`, and directly through
// SQLiteCpp to prepare rows or count what a run left behind.
class CApiTest : public TempDirTest {
 protected:
  void SetUp() override { app::createDemo(db); }
};

// Counts through a read-only connection of its own, so it sees what has reached the database file
// and not what a store holds in its buffers. The table name is pasted into the SQL text, as a name
// cannot be a bound parameter; callers pass literals.
long countRows(const std::string& db, const char* table) {
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  return d.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
}

// A store may move from thread to thread between calls; while one thread is
// in a call on it (here held in a callback), another thread is refused.
TEST_F(CApiTest, AStoreIsUsedByOneThreadAtATime) {
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK) << finiquito_errmsg(nullptr);
  int status = -1;
  // The join ends this thread before the store is used again, so the calls follow one another and
  // do not overlap. That is what makes the change of thread allowed here, while the overlapping
  // call below is refused.
  std::thread([&] { status = finiquito_load_queue(s); }).join();
  EXPECT_EQ(status, FINIQUITO_OK) << "a store moves between threads";

  // Filled by the thread started in the callback and read by the test after the run. The join
  // inside the callback puts the writes before the reads, so no lock is needed.
  struct Held {
    finiquito_store* store;
    int status = -1;
    std::string text;
  } held{s, -1, {}};
  // The lambda captures nothing, so it converts to a C function pointer, and its state comes in
  // through `user`. It must join its thread before returning: the store is held just as long as
  // the callback lasts, and a thread left running could make its call after the run had ended and
  // be let in.
  ASSERT_EQ(finiquito_set_message_callback(
                s,
                [](void* user, const char*, const char*, int) {
                  auto* h = static_cast<Held*>(user);
                  std::thread([h] {
                    h->status = finiquito_queue_clear(h->store);
                    // Read on the refused thread, straight after the refusal, where it gives that
                    // thread's failure. The same call on the settling thread gives an empty text
                    // further down, so the refusal did not overwrite the store's own state.
                    h->text = finiquito_errmsg(h->store);
                  }).join();
                },
                &held),
            FINIQUITO_OK);
  finiquito_result* r = nullptr;
  // Employee 1005 is chosen because the run sends a message about that employee, and without a
  // message the callback would not be called. The run still returns FINIQUITO_OK: a refused
  // employee is reported in the result, not as a failed call.
  ASSERT_EQ(finiquito_settle(s, "1005", nullptr, FINIQUITO_DRY_RUN, &r), FINIQUITO_OK)
      << finiquito_errmsg(s);
  EXPECT_EQ(held.status, FINIQUITO_WRONG_THREAD)
      << "the pensioner's message came while the run held the store";
  EXPECT_NE(held.text.find("being used by another thread"), std::string::npos) << held.text;
  EXPECT_STREQ(finiquito_errmsg(s), "") << "the other thread's failure is not the store's";
  finiquito_result_free(r);
  EXPECT_EQ(finiquito_close(s), FINIQUITO_OK);
}

// Stores opened on one thread are independent: each has its own buffers, and
// closing one leaves the other open (a second store used to close the first).
TEST_F(CApiTest, StoresOpenedOnOneThreadAreIndependent) {
  finiquito_store* first = nullptr;
  finiquito_store* second = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &first), FINIQUITO_OK);
  ASSERT_EQ(finiquito_open(db.c_str(), &second), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(first, "1001", nullptr), FINIQUITO_OK) << finiquito_errmsg(first);
  // Both headers are set before either is read back. If the stores shared buffers, this call would
  // replace 1001 and the first read below would give 1002.
  ASSERT_EQ(finiquito_set_header(second, "1002", nullptr), FINIQUITO_OK)
      << finiquito_errmsg(second);
  char code[16];
  ASSERT_EQ(finiquito_header_get(first, "Empleado", code, sizeof code, nullptr), FINIQUITO_OK);
  EXPECT_STREQ(code, "1001");
  ASSERT_EQ(finiquito_header_get(second, "Empleado", code, sizeof code, nullptr), FINIQUITO_OK);
  EXPECT_STREQ(code, "1002");
  // Each store's last failure is its own.
  EXPECT_EQ(finiquito_set_header(first, "NOBODY", nullptr), FINIQUITO_NOT_FOUND);
  EXPECT_NE(std::string(finiquito_errmsg(first)).find("NOBODY"), std::string::npos);
  EXPECT_STREQ(finiquito_errmsg(second), "");
  // The first store is closed while the second still has a header in its buffers. The calls that
  // follow show that the second can still reach its database and that its header is still 1002,
  // even after loading a queue.
  EXPECT_EQ(finiquito_close(first), FINIQUITO_OK);
  EXPECT_EQ(finiquito_load_queue(second), FINIQUITO_OK) << finiquito_errmsg(second);
  ASSERT_EQ(finiquito_header_get(second, "Empleado", code, sizeof code, nullptr), FINIQUITO_OK);
  EXPECT_STREQ(code, "1002");
  EXPECT_EQ(finiquito_close(second), FINIQUITO_OK);
  // Closing a null store succeeds, so clean-up code may close without checking whether the open
  // worked, as settleAll does in the next test.
  EXPECT_EQ(finiquito_close(nullptr), FINIQUITO_OK);
}

// Two stores settle on two threads at once, each its own copy of the demo:
// each gets what it gets alone.
TEST_F(CApiTest, StoresOnTwoThreadsSettleTheirOwnDatabases) {
  const std::string other = file("other.db");
  // The copy is made before any store is opened, so both runs start from the same rows and their
  // JSON can be compared as text.
  std::filesystem::copy_file(db, other);
  // Takes a store through its whole life on the calling thread. The free and the close run on each
  // path, also when the open failed and both pointers are null, and `rc` keeps the status of the
  // open or the settlement. The JSON is copied into the caller's string before its result is
  // freed.
  auto settleAll = [](const std::string& path, std::string& json) {
    finiquito_store* s = nullptr;
    finiquito_result* r = nullptr;
    int rc = finiquito_open(path.c_str(), &s);
    if (rc == FINIQUITO_OK) rc = finiquito_settle(s, nullptr, nullptr, 0, &r);
    if (r) json = finiquito_result_json(r);
    finiquito_result_free(r);
    finiquito_close(s);
    return rc;
  };
  std::string a, b;
  int ra = -1, rb = -1;
  // Each thread writes a status and a string of its own, and they are read after both joins, so
  // nothing here needs a lock.
  std::thread ta([&] { ra = settleAll(db, a); });
  std::thread tb([&] { rb = settleAll(other, b); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra, FINIQUITO_OK);
  EXPECT_EQ(rb, FINIQUITO_OK);
  // Checked before the comparison because two empty strings would be equal as well.
  EXPECT_NE(a.find("\"lines_written\""), std::string::npos) << a;
  EXPECT_EQ(a, b);
}

// Runs on stores of different databases overlap: a run held between two
// headers (in its stop callback) does not keep a run on another thread from
// settling to its end. Were the runs of a process one at a time, the second
// would wait for the first, and the first would give up its wait.
TEST_F(CApiTest, RunsOnStoresOfDifferentDatabasesOverlap) {
  const std::string other = file("other.db");
  std::filesystem::copy_file(db, other);
  // `m` guards the fields. The one condition variable carries news both ways: that the first run
  // has reached its callback (`asked` above 0) and that the second has ended (`secondDone`). Both
  // waits use a predicate, so a notification meant for the other side does no harm.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool secondDone = false, sawSecondEnd = false;
    int asked = 0;
  } shared;
  finiquito_store* first = nullptr;
  finiquito_store* second = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &first), FINIQUITO_OK);
  ASSERT_EQ(finiquito_open(other.c_str(), &second), FINIQUITO_OK);
  // Called from within the first run. The first call raises `asked` to 1 and waits; wait_for lets
  // go of the mutex, and from then on the other thread can see the count. Later calls find `asked`
  // above 0 and return at once. The answer 0 lets the run go on, and the two-minute limit turns a
  // deadlock into a failed check instead of a test that hangs.
  ASSERT_EQ(finiquito_set_stop_callback(
                first,
                [](void* user) {
                  auto* sh = static_cast<Shared*>(user);
                  std::unique_lock<std::mutex> lock(sh->m);
                  sh->cv.notify_all();
                  if (sh->asked++ == 0)
                    sh->sawSecondEnd = sh->cv.wait_for(lock, std::chrono::minutes(2),
                                                       [sh] { return sh->secondDone; });
                  return 0;
                },
                &shared),
            FINIQUITO_OK);
  int firstStatus = -1, secondStatus = -1;
  std::string firstJson, secondJson;
  std::thread a([&] {
    finiquito_result* r = nullptr;
    firstStatus = finiquito_settle(first, nullptr, nullptr, 0, &r);
    if (r) firstJson = finiquito_result_json(r);
    finiquito_result_free(r);
  });
  std::thread b([&] {
    // Once the first run is held in its callback.
    {
      // The lock lives in a block of its own so that it is released before the settlement starts.
      // The predicate covers the case where the first run reached its callback before this thread
      // began to wait and its notification has already gone by.
      std::unique_lock<std::mutex> lock(shared.m);
      shared.cv.wait_for(lock, std::chrono::minutes(2), [&] { return shared.asked > 0; });
    }
    finiquito_result* r = nullptr;
    secondStatus = finiquito_settle(second, nullptr, nullptr, 0, &r);
    if (r) secondJson = finiquito_result_json(r);
    finiquito_result_free(r);
    // Set after the settlement has returned, so the waiting callback learns of a finished run and
    // not of one under way. The change is made under the mutex so that it cannot fall between the
    // callback's check of the predicate and its sleep.
    std::lock_guard<std::mutex> lock(shared.m);
    shared.secondDone = true;
    shared.cv.notify_all();
  });
  a.join();
  b.join();
  EXPECT_EQ(firstStatus, FINIQUITO_OK) << finiquito_errmsg(first);
  EXPECT_EQ(secondStatus, FINIQUITO_OK) << finiquito_errmsg(second);
  EXPECT_TRUE(shared.sawSecondEnd) << "the second run ended while the first was held";
  EXPECT_EQ(firstJson, secondJson);
  // Equal JSON compares what the runs reported; equal counts compare what they left in the two
  // databases.
  EXPECT_EQ(countRows(db, "LQD"), countRows(other, "LQD"));
  finiquito_close(first);
  finiquito_close(second);
}

// The settlement rules' entry refuses to run out of order, and says what to
// call first; a settlement type is one of the two.
TEST_F(CApiTest, CallsOutOfOrderAreRefusedWithWhatToDoFirst) {
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  // `says` is the text expected in the refusal while the step is still to be done, and `call` is
  // the step itself. Steps that take more arguments are wrapped in lambdas to fit the one
  // signature.
  struct Step {
    int (*call)(finiquito_store*);
    const char* says;
  };
  // The order must be that in which finiquito_run asks for its preconditions, because each round
  // expects the refusal to name the step it is about to take. Round one is refused for the
  // parameters and loads them, round two is refused for the queue, and after the fourth step
  // nothing is left to ask for.
  const std::vector<Step> steps = {
      {finiquito_load_parameters, "finiquito_load_parameters"},
      {finiquito_load_queue, "finiquito_load_queue"},
      {[](finiquito_store* st) { return finiquito_set_type(st, FINIQUITO_PARTICULAR); },
       "finiquito_set_type"},
      {[](finiquito_store* st) { return finiquito_set_header(st, "1001", nullptr); },
       "finiquito_set_header"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(finiquito_run(s), FINIQUITO_MISUSE);
    EXPECT_NE(std::string(finiquito_errmsg(s)).find(step.says), std::string::npos)
        << finiquito_errmsg(s);
    ASSERT_EQ(step.call(s), FINIQUITO_OK) << finiquito_errmsg(s);
  }
  EXPECT_EQ(finiquito_run(s), FINIQUITO_OK) << finiquito_errmsg(s);

  // The policies need a queue entry, the lookups a header.
  finiquito_store* fresh = nullptr;
  // A second store is used because `s` has now been through each step and would no longer refuse.
  ASSERT_EQ(finiquito_open(db.c_str(), &fresh), FINIQUITO_OK);
  int32_t n = 0;
  EXPECT_EQ(finiquito_termination_reason(fresh, &n), FINIQUITO_MISUSE);
  ASSERT_EQ(finiquito_load_parameters(fresh), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(fresh, "1001", nullptr), FINIQUITO_OK);
  // The parameters and a header are in place, so the queue entry is what is still wanting, and the
  // text names the call that supplies it. The granted vacation is then read with the same buffers
  // and needs no entry.
  EXPECT_EQ(finiquito_policy_severance(fresh), FINIQUITO_MISUSE);
  EXPECT_NE(std::string(finiquito_errmsg(fresh)).find("finiquito_queue_fetch"), std::string::npos);
  EXPECT_EQ(finiquito_granted_vacation(fresh, &n), FINIQUITO_OK) << finiquito_errmsg(fresh);

  // The name must match in full and in case: "particular" fails on its first letter and
  // "Globalisation" fails although it begins with "Global". Blanks after the name are the one
  // difference allowed, as the check after the loop shows.
  for (const char* type : {"Everyone", "particular", "", "Globalisation"}) {
    EXPECT_EQ(finiquito_set_settlement_type(fresh, type), FINIQUITO_BAD_ARGUMENT) << type;
    EXPECT_NE(std::string(finiquito_errmsg(fresh)).find("is not a settlement type"),
              std::string::npos);
  }
  EXPECT_EQ(finiquito_set_settlement_type(fresh, "Global    "), FINIQUITO_OK)
      << "trailing blanks do not count";
  EXPECT_EQ(finiquito_set_type(fresh, static_cast<finiquito_settlement_type>(7)),
            FINIQUITO_BAD_ARGUMENT);
  finiquito_close(fresh);
  finiquito_close(s);
}

// Callbacks may not call a function that takes a store: their own store or
// another. The run goes on.
TEST_F(CApiTest, ACallbackThatCallsAStoreIsRefused) {
  finiquito_store* s = nullptr;
  finiquito_store* other = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_open(db.c_str(), &other), FINIQUITO_OK);
  // Collects the status of each forbidden call in the order in which it was made, to be compared
  // as one list after the run.
  struct Tried {
    finiquito_store* self;
    finiquito_store* other;
    std::vector<int> statuses;
  } tried{s, other, {}};
  // Tries the four ways into a store that a callback has: its own store, another one that is idle,
  // closing its own, and opening a new one. Refusing the close matters most for the run, which
  // still needs the store when the callback returns.
  ASSERT_EQ(finiquito_set_message_callback(
                s,
                [](void* user, const char*, const char*, int) {
                  auto* t = static_cast<Tried*>(user);
                  t->statuses.push_back(finiquito_load_queue(t->self));
                  t->statuses.push_back(finiquito_load_queue(t->other));
                  t->statuses.push_back(finiquito_close(t->self));
                  finiquito_store* opened = nullptr;
                  t->statuses.push_back(finiquito_open("x.db", &opened));
                },
                &tried),
            FINIQUITO_OK);
  finiquito_result* r = nullptr;
  ASSERT_EQ(finiquito_settle(s, "1005", nullptr, FINIQUITO_DRY_RUN, &r), FINIQUITO_OK)
      << finiquito_errmsg(s);
  // The list has to match in length too. A second message during the run would add four more
  // statuses, so this also shows that the callback ran once.
  EXPECT_EQ(tried.statuses, (std::vector<int>{FINIQUITO_MISUSE, FINIQUITO_MISUSE, FINIQUITO_MISUSE,
                                              FINIQUITO_MISUSE}));
  EXPECT_EQ(finiquito_result_message_count(r), 1u) << "the run went on to its end";
  finiquito_result_free(r);
  // The other store was refused because of where the call came from and not because of its own
  // state, so outside the callback the same call succeeds.
  EXPECT_EQ(finiquito_load_queue(other), FINIQUITO_OK) << finiquito_errmsg(other);
  finiquito_close(other);
  finiquito_close(s);
}

// Every status has a name; a text cut short says how much it needed.
TEST_F(CApiTest, StatusesHaveNamesAndCutTextsSayTheSizeTheyNeed) {
  std::set<std::string> names;
  // The set drops duplicates, so its size equals the number of codes only if each code has a name
  // different from the others. This relies on the codes running from 0 without gaps; a status
  // added after FINIQUITO_NO_MEMORY would need a new upper bound here.
  for (int code = FINIQUITO_OK; code <= FINIQUITO_NO_MEMORY; ++code)
    names.insert(finiquito_errstr(code));
  EXPECT_EQ(names.size(), static_cast<size_t>(FINIQUITO_NO_MEMORY + 1));
  EXPECT_STREQ(finiquito_errstr(FINIQUITO_MISUSE),
               "misuse: a call out of order, or from within a callback");
  EXPECT_STREQ(finiquito_errstr(-3), "unknown status code");
  EXPECT_STREQ(finiquito_libversion(), FINIQUITO_VERSION);
  // The three parts are packed into one integer that can be compared by size: version 1.2.3 would
  // give 1002003. Minor and patch have room for values up to 999.
  EXPECT_EQ(
      finiquito_libversion_number(),
      FINIQUITO_VERSION_MAJOR * 1000000 + FINIQUITO_VERSION_MINOR * 1000 + FINIQUITO_VERSION_PATCH);

  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "1001", nullptr), FINIQUITO_OK);
  size_t needed = 0;
  // A null buffer of size 0 together with a place for the size is a question about the size and
  // succeeds. The answer counts the closing NUL: ten characters and one make 11, which can be used
  // as the size of the buffer.
  EXPECT_EQ(finiquito_header_get(s, "F_Retiro", nullptr, 0, &needed), FINIQUITO_OK);
  EXPECT_EQ(needed, 11u) << "2024-06-30 and its NUL";
  char small[5];
  needed = 0;
  // Five bytes hold four characters and the NUL, hence "2024". The size reported is still that of
  // the whole text, so a caller can make a larger buffer and ask again.
  EXPECT_EQ(finiquito_header_get(s, "F_Retiro", small, sizeof small, &needed), FINIQUITO_TRUNCATED);
  EXPECT_STREQ(small, "2024");
  EXPECT_EQ(needed, 11u);
  EXPECT_NE(std::string(finiquito_errmsg(s)).find("does not fit"), std::string::npos);
  // With neither a buffer nor a place for the size, the call has nowhere to put an answer, so it
  // is a bad argument and not a size query.
  EXPECT_EQ(finiquito_header_get(s, "F_Retiro", nullptr, 0, nullptr), FINIQUITO_BAD_ARGUMENT);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  needed = 0;
  EXPECT_EQ(
      finiquito_concept_variable(s, "CES", "No", "No", "Ldf:Dias_Sal_Pro", 0, nullptr, 0, &needed),
      FINIQUITO_OK)
      << finiquito_errmsg(s);
  EXPECT_EQ(needed, 4u) << "360";
  finiquito_close(s);

  // The library's texts in the language the program chooses.
  EXPECT_EQ(finiquito_set_language("fr"), FINIQUITO_BAD_ARGUMENT);
  ASSERT_EQ(finiquito_set_language("es"), FINIQUITO_OK);
  // A failed open leaves no store to ask, so the text is read with a null store. It is copied into
  // a string before the language is set back, and checked after that.
  EXPECT_EQ(finiquito_open(file("missing.db").c_str(), &s), FINIQUITO_ERROR);
  const std::string spanish = finiquito_errmsg(nullptr);
  ASSERT_EQ(finiquito_set_language("en"), FINIQUITO_OK);
  EXPECT_NE(spanish.find("no existe"), std::string::npos) << spanish;
}

// A settlement comes back as a result: its headers with their figures and
// lines (description, kind, marked), its messages with the employee, its
// summary, and the JSON the command line prints for the same run.
TEST_F(CApiTest, ASettlementComesBackAsAResultAsTheCommandLineReportsIt) {
  {
    // Adds a line marked 'M' by hand, which the settlement must keep. The block closes this
    // connection before the file is copied, so the copy for the command line holds the line too.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(
        "INSERT INTO LQD (Empleado, Fecha, Concepto, Valor1, Marca) VALUES ('1002', '2024-05-15', "
        "'BON', 70000, "
        "'M')");
  }
  const std::string copy = file("copy.db");
  // Copied before the settlement, since that writes to `db`. The command line must start from the
  // same unsettled rows for its JSON to match.
  std::filesystem::copy_file(db, copy);
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  std::vector<std::string> handled;
  ASSERT_EQ(finiquito_set_line_handler(
                s,
                [](void* user, const finiquito_line* l) {
                  // Turns each line into text while the callback has it. The format must stay the
                  // same as the one used for `walked` below, since the two lists are compared as
                  // strings.
                  static_cast<std::vector<std::string>*>(user)->push_back(
                      std::string(l->concept_code) +
                      (l->kind == FINIQUITO_DEDUCTION ? " deduction" : " earning") +
                      (l->marked ? " marked" : ""));
                },
                &handled),
            FINIQUITO_OK);
  finiquito_result* r = nullptr;
  ASSERT_EQ(finiquito_settle(s, "1002", nullptr, 0, &r), FINIQUITO_OK) << finiquito_errmsg(s);
  ASSERT_EQ(finiquito_result_header_count(r), 1u);
  const finiquito_header* h = finiquito_result_header(r, 0);
  EXPECT_STREQ(h->employee, "1002");
  EXPECT_STREQ(h->date, "2024-05-15");
  EXPECT_GT(h->earnings, 0);
  EXPECT_EQ(h->deductions, 600000) << "the loan PRE and the deduction DED";
  EXPECT_EQ(h->net, h->earnings - h->deductions);
  ASSERT_GT(h->line_count, 2u);
  const finiquito_line* last = finiquito_result_line(r, 0, h->line_count - 1);
  EXPECT_STREQ(last->concept_code, "BON");
  EXPECT_EQ(last->marked, 1) << "the line entered by hand comes last";
  EXPECT_STREQ(last->mark, "M");
  // An index equal to the count is one past the end and gives null. The next check shows the same
  // for headers.
  EXPECT_EQ(finiquito_result_line(r, 0, h->line_count), nullptr);
  EXPECT_EQ(finiquito_result_header(r, 1), nullptr);
  std::vector<std::string> walked;
  double deductions = 0;
  // Walks the result's lines to check them against two other accounts of the same run: what the
  // line handler was given and the header's total of deductions.
  for (size_t i = 0; i < h->line_count; ++i) {
    const finiquito_line* l = finiquito_result_line(r, 0, i);
    EXPECT_STRNE(l->description, "") << l->concept_code;
    walked.push_back(std::string(l->concept_code) +
                     (l->kind == FINIQUITO_DEDUCTION ? " deduction" : " earning") +
                     (l->marked ? " marked" : ""));
    if (l->kind == FINIQUITO_DEDUCTION) deductions += l->amount;
  }
  EXPECT_EQ(walked, handled) << "the line handler saw the same lines as the result holds";
  EXPECT_EQ(deductions, h->deductions);
  char field[32];
  size_t needed = 0;
  ASSERT_EQ(finiquito_result_header_field(r, 0, "DiasCes", field, sizeof field, &needed),
            FINIQUITO_OK);
  EXPECT_GT(std::atoi(field), 0);
  EXPECT_EQ(finiquito_result_header_field(r, 0, "Nothing", field, sizeof field, nullptr),
            FINIQUITO_NOT_FOUND);
  ASSERT_EQ(finiquito_result_message_count(r), 1u);
  EXPECT_STREQ(finiquito_result_message(r, 0)->employee, "1002");
  EXPECT_STREQ(finiquito_result_message(r, 0)->text, "Empleado sin registro de vacaciones pagadas");
  const finiquito_summary* sum = finiquito_result_summary(r);
  EXPECT_EQ(sum->headers_settled, 1);
  EXPECT_EQ(sum->lines_kept, 1);
  // The header's line count includes the line entered by hand, which the run kept and did not
  // write. With five lines in the header, four would be written and one kept.
  EXPECT_EQ(sum->lines_written, static_cast<long>(h->line_count) - 1);
  EXPECT_EQ(sum->net, h->net);
  EXPECT_EQ(sum->dry_run, 0);
  EXPECT_STREQ(sum->failure, "");

  // The same run by the command line, on the copy, prints the same JSON.
  const CliResult cli = runCli({"settle", copy, "--employee", "1002", "--json"});
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(finiquito_result_json(r), cli.out);
  finiquito_result_free(r);
  finiquito_close(s);
}

// A dry run, an explanation, a comparison and a provision write nothing;
// each comes back as a result.
TEST_F(CApiTest, DryRunsExplanationsComparisonsAndProvisionsWriteNothing) {
  // The count taken before anything runs. It is compared twice, after the four kinds of run that
  // write nothing and again after the refused calls.
  const long lines = countRows(db, "LQD");
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  finiquito_result* r = nullptr;
  ASSERT_EQ(finiquito_settle(s, nullptr, nullptr, FINIQUITO_DRY_RUN, &r), FINIQUITO_OK)
      << finiquito_errmsg(s);
  const finiquito_summary* sum = finiquito_result_summary(r);
  EXPECT_EQ(sum->dry_run, 1);
  EXPECT_EQ(sum->headers_settled, 7);
  EXPECT_EQ(sum->headers_refused, 2);
  ASSERT_EQ(finiquito_result_unsettled_count(r), 2u);
  EXPECT_STREQ(finiquito_result_unsettled(r, 0)->employee, "1005");
  EXPECT_EQ(finiquito_result_unsettled(r, 0)->refused, 1);
  EXPECT_STREQ(finiquito_result_unsettled(r, 0)->text, "Empleado JUBILADO - No se Liquida");
  // Copied out now because `sum` was obtained from `r`, which is freed on the next line, while the
  // figure is checked at the end.
  const double net = sum->net;
  finiquito_result_free(r);

  // The same `r` receives each result in turn. The previous one must be freed before the call,
  // since its pointer is overwritten.
  ASSERT_EQ(finiquito_explain(s, "1001", "2024-06-30", &r), FINIQUITO_OK) << finiquito_errmsg(s);
  EXPECT_EQ(finiquito_result_header_count(r), 1u);
  const std::string explanation = finiquito_result_json(r);
  // No date is given here, while the C call names 2024-06-30. The outputs still agree, as that is
  // the termination date of 1001's header.
  const CliResult cli = runCli({"explain", db, "--employee", "1001", "--json"});
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(explanation, cli.out);
  finiquito_result_free(r);

  const char* dates[] = {"2024-06-30", "2024-12-31"};
  const char* reasons[] = {"RENUNCIA", "DESPIDO"};
  ASSERT_EQ(finiquito_compare(s, "1001", dates, 2, reasons, 2, &r), FINIQUITO_OK)
      << finiquito_errmsg(s);
  EXPECT_EQ(finiquito_result_header_count(r), 4u) << "two dates by two reasons";
  // Index 3 is the last of the four combinations, so it holds the last date with the last reason
  // whichever of the two lists varies faster.
  EXPECT_STREQ(finiquito_result_header(r, 3)->date, "2024-12-31");
  EXPECT_STREQ(finiquito_result_header(r, 3)->reason, "DESPIDO");
  finiquito_result_free(r);

  ASSERT_EQ(finiquito_provision(s, "2024-12-31", nullptr, &r), FINIQUITO_OK) << finiquito_errmsg(s);
  double earnings = 0, deductions = 0;
  for (size_t i = 0; i < finiquito_result_total_count(r); ++i) {
    // The conditional expression below picks the variable to add to, so each total goes to one
    // side according to its kind.
    const finiquito_total* t = finiquito_result_total(r, i);
    (t->kind == FINIQUITO_DEDUCTION ? deductions : earnings) += t->amount;
  }
  EXPECT_GT(finiquito_result_total_count(r), 0u);
  // The figures are compared with a tolerance of a few last digits, since sums of doubles can
  // differ with the order of adding. The check above that there are totals keeps two zeros from
  // passing as agreement.
  EXPECT_DOUBLE_EQ(finiquito_result_summary(r)->earnings, earnings);
  EXPECT_DOUBLE_EQ(finiquito_result_summary(r)->deductions, deductions);
  finiquito_result_free(r);

  EXPECT_EQ(countRows(db, "LQD"), lines);
  EXPECT_GT(net, 0);
  // Bad arguments and unknown employees, each with its status.
  EXPECT_EQ(finiquito_settle(s, "1001", "30/06/2024", 0, &r), FINIQUITO_BAD_ARGUMENT);
  // Until that call `r` still held the pointer freed above. A null here shows that a failed call
  // clears it, so a caller who frees the result after a failure does not free the old one twice.
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(finiquito_settle(s, "NOBODY", nullptr, 0, &r), FINIQUITO_NOT_FOUND);
  // 64 is not one of the flags the call accepts. It is refused and not ignored, so a caller learns
  // of a mistaken flag before anything is settled.
  EXPECT_EQ(finiquito_settle(s, nullptr, nullptr, 64, &r), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_settle(s, "1001", nullptr, 0, nullptr), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_compare(s, "1001", nullptr, 0, nullptr, 0, &r), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_provision(s, "", nullptr, &r), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_result_summary(nullptr), nullptr);
  finiquito_result_free(nullptr);
  EXPECT_EQ(countRows(db, "LQD"), lines);
  finiquito_close(s);
}

// Tables go out to CSV and back in through the store.
TEST_F(CApiTest, TablesGoOutAndComeBackAsCsv) {
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  const std::string csv = file("emp.csv");
  ASSERT_EQ(finiquito_export_csv(s, "EMP", csv.c_str(), 0), FINIQUITO_OK) << finiquito_errmsg(s);
  const long employees = countRows(db, "EMP");
  long rows = 0;
  // Replacing lets the rows just exported go back in over themselves: as many are read as were
  // exported, and the table neither grows nor shrinks.
  ASSERT_EQ(finiquito_import_csv(s, "EMP", csv.c_str(), FINIQUITO_IMPORT_REPLACE, &rows),
            FINIQUITO_OK)
      << finiquito_errmsg(s);
  EXPECT_EQ(rows, employees);
  EXPECT_EQ(countRows(db, "EMP"), employees);
  // Without the replace flag the same rows collide with the keys already in the table, and the
  // import fails. The count at the end of the test shows that the failed import left the table as
  // it was.
  EXPECT_EQ(finiquito_import_csv(s, "EMP", csv.c_str(), 0, &rows), FINIQUITO_ERROR)
      << "every key is stored";
  EXPECT_NE(std::string(finiquito_errmsg(s)).find("bad row"), std::string::npos)
      << finiquito_errmsg(s);
  EXPECT_EQ(finiquito_export_csv(s, "NOSUCH", csv.c_str(), 0), FINIQUITO_NOT_FOUND);
  EXPECT_EQ(finiquito_export_csv(s, "EMP", db.c_str(), 0), FINIQUITO_ERROR)
      << "never over the database";
  EXPECT_EQ(countRows(db, "EMP"), employees);
  finiquito_close(s);
}

// The salary is spoilt directly in the database, so the steps that prepare the run succeed and the
// error comes when the run reads the salary. With no error callback set, bad data is returned as
// the status of the run, and the text names the employee and the value.
TEST_F(CApiTest, ARunThatFailsComesBackAsAnErrorWithItsText) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("UPDATE HSL SET Salario = 'lots' WHERE Empleado = '1001'");
  }
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_settlement_type(s, "Particular"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "1001", "2024-06-30"), FINIQUITO_OK);
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_ERROR);
  std::string text = finiquito_last_error();
  EXPECT_NE(text.find("employee 1001"), std::string::npos) << text;
  EXPECT_NE(text.find("'lots' is not a number"), std::string::npos) << text;
  // The store stays usable.
  ASSERT_EQ(finiquito_set_header(s, "1002", nullptr), FINIQUITO_OK);
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  finiquito_close(s);
}

// A "Global" run with the error callback goes on past an employee with bad
// data when the callback says so, and stops there when it does not.
TEST_F(CApiTest, ErrorCallbackDecidesWhetherAGlobalRunGoesOn) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("UPDATE HSL SET Salario = 'lots' WHERE Empleado = '1001'");
  }
  // Receives what both callbacks report and holds `goOn`, the answer the error callback gives.
  struct Told {
    std::vector<std::string> errors;
    std::vector<std::string> employees;  // of the lines
    int goOn = 1;
  };
  // Both answers are tried on the same database. The salary of 1001 is not repaired in between, so
  // each round meets exactly one error; each round has its own store and its own Told.
  forEachCase(std::vector<int>{1, 0}, [&](int goOn) {
    Told told;
    told.goOn = goOn;
    finiquito_store* s = nullptr;
    ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
    finiquito_set_error_callback(
        s,
        [](void* user, const char* employee, const char* date, const char* table, int64_t,
           const char* text) {
          auto* t = static_cast<Told*>(user);
          // Joins the arguments into one line, so a single comparison checks the employee, the
          // date, the table and the start of the text.
          t->errors.push_back(std::string(employee) + " " + date + " " + table + ": " + text);
          return t->goOn;
        },
        &told);
    finiquito_set_line_callback(
        s,
        [](void* user, const char* employee, const char*, const char*, double, double, double,
           double, const char*) { static_cast<Told*>(user)->employees.push_back(employee); },
        &told);
    ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
    ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
    ASSERT_EQ(finiquito_set_settlement_type(s, "Global"), FINIQUITO_OK);
    const int status = finiquito_O_DEF(s);
    ASSERT_EQ(told.errors.size(), 1u);
    // rfind with position 0 tests whether the text starts with the prefix. The prefix stops before
    // the row number so that the test does not depend on it.
    EXPECT_EQ(told.errors[0].rfind("1001 2024-06-30 HSL: table HSL, column Salario, row ", 0), 0u)
        << told.errors[0];
    EXPECT_NE(told.errors[0].find("'lots' is not a number"), std::string::npos) << told.errors[0];
    if (goOn) {
      // The run counts as a success although 1001 was not settled. The caller knows of that
      // employee through the error callback and not through the status.
      EXPECT_EQ(status, FINIQUITO_OK) << finiquito_last_error();
      EXPECT_FALSE(told.employees.empty());
    } else {
      EXPECT_EQ(status, FINIQUITO_ERROR);
      EXPECT_NE(std::string(finiquito_last_error()).find("nothing was settled from employee 1001"),
                std::string::npos)
          << finiquito_last_error();
      EXPECT_TRUE(told.employees.empty()) << "1001 is the first header";
    }
    // Holds for both answers: going on means passing over the employee with bad data, not settling
    // it in part.
    for (const std::string& e : told.employees) EXPECT_NE(e, "1001");
    finiquito_close(s);
  });
}

// A call with a missing pointer or a malformed value gets FINIQUITO_BAD_ARGUMENT, while one that
// is well formed but cannot be carried out, such as creating a file that exists, gets
// FINIQUITO_ERROR.
TEST_F(CApiTest, BadArgumentsAreRefused) {
  finiquito_store* s = nullptr;
  EXPECT_EQ(finiquito_open(nullptr, &s), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_open(db.c_str(), nullptr), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_create(db.c_str()), FINIQUITO_ERROR) << "the file exists";
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  EXPECT_EQ(finiquito_header_field(s, "F_Retiro", nullptr, 0), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_set_settlement_type(s, nullptr), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_TOMARAPE(s, 0, 1.0, nullptr), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_day_number("1801-01-01", nullptr), FINIQUITO_BAD_ARGUMENT);
  int32_t n = 0;
  // Dates are accepted as year-month-day; the same day written with slashes is refused two lines
  // below. The 4 is the reference from which the larger day numbers of the last C API test are
  // worked out.
  EXPECT_EQ(finiquito_day_number("1801-01-01", &n), FINIQUITO_OK);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(finiquito_day_number("01/01/1801", &n), FINIQUITO_BAD_ARGUMENT);
  // Building the queue by hand.
  size_t size = 0;
  ASSERT_EQ(finiquito_queue_clear(s), FINIQUITO_OK);
  // The last three texts may be null, just as another test passes them empty. After the clear this
  // is the single entry, hence the size of 1.
  ASSERT_EQ(finiquito_queue_add(s, "SAL", "LD006", nullptr, nullptr, nullptr), FINIQUITO_OK);
  ASSERT_EQ(finiquito_queue_size(s, &size), FINIQUITO_OK);
  EXPECT_EQ(size, 1u);
  // Positions count from 1: position 0 is not found, and 1 is the entry just added.
  EXPECT_EQ(finiquito_queue_fetch(s, 0), FINIQUITO_NOT_FOUND);
  EXPECT_EQ(finiquito_queue_fetch(s, 1), FINIQUITO_OK);
  finiquito_close(s);
}

// Here finiquito_queue_add stands in for finiquito_load_queue. The run settles what the queue
// holds, wherever it came from, so one entry gives one line, that of SAL.
TEST_F(CApiTest, AQueueBuiltByTheApplicationIsSettled) {
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  std::vector<std::string> concepts;
  finiquito_set_line_callback(
      s,
      [](void* user, const char*, const char*, const char* cpt, double, double, double, double,
         const char*) { static_cast<std::vector<std::string>*>(user)->push_back(cpt); },
      &concepts);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_queue_add(s, "SAL", "LD006", "", "", ""), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_settlement_type(s, "Particular"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "1004", nullptr), FINIQUITO_OK);
  ASSERT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(concepts, std::vector<std::string>{"SAL"});
  finiquito_close(s);
}

// Every entry point of the C interface once, on a small payroll whose figures
// are worked out by hand: E1 hired 2020-01-01 on 3,000 a month (240 hours,
// 8 a day: 100 a day), terminated 2024-06-30 for reason "R1".
class CApiEveryEntryTest : public TempDirTest {
 protected:
  // Gathers what the static callbacks below receive. They have no object of their own, so the test
  // registers its Seen as the `user` pointer, and it must outlive the store's runs.
  struct Seen {
    std::vector<std::string> messages;
    std::vector<std::string> lines;  // "concept base amount rate quantity note"
    std::vector<std::string> fatal;
    int goOn = 0;  // what the fatal prompt answers
  };
  static void onMessage(void* user, const char* text, const char*, int) {
    static_cast<Seen*>(user)->messages.push_back(text);
  }
  static void onLine(void* user, const char*, const char*, const char* cpt, double base,
                     double amount, double rate, double quantity, const char* note) {
    char buf[200];
    // Fixed decimals let the tests state a whole line as text: two places for amounts and six for
    // the quantity, where fractions of days show. A line with an empty note ends in a blank, which
    // is why the expected strings do too.
    std::snprintf(buf, sizeof buf, "%s %.2f %.2f %.2f %.6f %s", cpt, base, amount, rate, quantity,
                  note);
    static_cast<Seen*>(user)->lines.push_back(buf);
  }
  static int onFatal(void* user, const char* text) {
    // `goOn` is read at each prompt, so a test can change the answer between two runs on the same
    // store.
    auto* seen = static_cast<Seen*>(user);
    seen->fatal.push_back(text);
    return seen->goOn;
  }
  void exec(const std::string& statements) {
    // The connection lasts for this call alone, so the statements are in the file before a store
    // next reads it.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(statements);
  }
  // Runs one policy on the buffers of E1's header, as the current queue entry.
  int policy(finiquito_store* s, const char* cpt, const char* code, int (*fn)(finiquito_store*)) {
    // The steps build on each other: the header fills the buffers, the cleared queue makes the new
    // entry number 1, and the fetch makes it current, without which a policy is refused as misuse.
    // The checks are EXPECT because the function returns a value, and ASSERT needs a void
    // function. Whatever queue was loaded before is gone afterwards.
    EXPECT_EQ(finiquito_set_header(s, "E1", "2024-06-30"), FINIQUITO_OK) << finiquito_last_error();
    EXPECT_EQ(finiquito_queue_clear(s), FINIQUITO_OK);
    EXPECT_EQ(finiquito_queue_add(s, cpt, code, "", "", ""), FINIQUITO_OK);
    EXPECT_EQ(finiquito_queue_fetch(s, 1), FINIQUITO_OK);
    return fn(s);
  }
};

TEST_F(CApiEveryEntryTest, EachEntryPointGivesItsFigures) {
  EXPECT_STREQ(finiquito_version(), "0.1.0");
  EXPECT_EQ(std::string(finiquito_version())
                .rfind(std::to_string(FINIQUITO_VERSION_MAJOR) + "." +
                           std::to_string(FINIQUITO_VERSION_MINOR) + ".",
                       0),
            0u);
  ASSERT_EQ(finiquito_create(db.c_str()), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(finiquito_create(db.c_str()), FINIQUITO_ERROR) << "the file exists now";
  int32_t termination = 0, yearStart = 0;
  ASSERT_EQ(finiquito_day_number("2024-06-30", &termination), FINIQUITO_OK);
  ASSERT_EQ(finiquito_day_number("2024-01-01", &yearStart), FINIQUITO_OK);
  // 1801-01-01 is day 4; 2024-01-01 is 81,449 days later, 2024-06-30 another 181.
  EXPECT_EQ(yearStart, 81453);
  EXPECT_EQ(termination, 81634);
  exec(kPayrollConfigurationSql);
  // The rows are chosen for the figures checked below. The range 10 to 20 in TIM holds 15 but not
  // 30; the 16 hours in APE make two days; the 15 days in VAC are taken off the vacation earned;
  // and 81453 in VARCPT is 2024-01-01 as a day number, the same as `yearStart`.
  exec(R"sql(
    INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, CodRS, CodCtb, F_UltAumento)
      VALUES ('E1', 'Ana', '2020-01-01', '01', '01', 'BASICO', 'R1', 'IND', '2020-01-01');
    INSERT INTO HSL (Empleado, F_AUMENTO, Salario) VALUES ('E1', '2020-01-01', 3000);
    INSERT INTO LQE (Empleado, F_Retiro, Estado, Fecha_Ult_Pago, MotRetiro) VALUES ('E1', '2024-06-30', '0',
      '2024-06-15', 'R1');
    INSERT INTO TAB_C (Posicion, Concepto, Politica) VALUES (1, 'CES', 'LD001'), (2, 'INT', 'LD002');
    INSERT INTO TIM (Tabla, Desde, Hasta, Valor) VALUES ('R1', 10, 20, 3);
    INSERT INTO APT (Codigo, Descuenta) VALUES ('EN', 'S');
    INSERT INTO APE (Empleado, TipoAusencia, F_Inicio, Horas, HorasLiq) VALUES ('E1', 'EN', '2024-03-01', 16, 16);
    INSERT INTO VAC (Empleado, Secuencia, Tipo, F_Desde, F_Hasta, Dias) VALUES ('E1', 1, '3', '2021-07-01',
      '2021-07-16', 15);
    INSERT INTO CAD (Grupo, Concepto, Signo) VALUES ('G1', 'C1', '+');
    INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES
      ('PRI', 'RS', 'R1', 'LdfDfs:Dias_Pag', '1500'),
      ('PRI', 'No', 'No', 'Ldf:Fecha', '81453'),
      ('PRI', 'No', 'No', 'Ldf:Fecha_2', '81453'),
      ('VAC', 'MT', 'R1', 'LdfDfr:Mot_Retiro', 'S');
  )sql");

  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK) << finiquito_last_error();
  Seen seen;
  finiquito_set_message_callback(s, onMessage, &seen);
  finiquito_set_line_callback(s, onLine, &seen);
  finiquito_set_fatal_callback(s, onFatal, &seen);
  long progressCalls = 0;
  finiquito_set_progress_callback(
      s, [](void* user, long, long) { ++*static_cast<long*>(user); }, &progressCalls);
  finiquito_set_stop_callback(
      s, [](void*) { return 0; }, nullptr);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
  size_t entries = 0;
  ASSERT_EQ(finiquito_queue_size(s, &entries), FINIQUITO_OK);
  // One entry for each row put into TAB_C, CES and INT, so the run below gives two lines for the
  // one header.
  EXPECT_EQ(entries, 2u);

  // The run: severance of 1,619 commercial days (4 x 360 + 5 x 30 + 29) at
  // 100 a day / 12 = 13,491.67, and its interest of 12 % a year for the 179
  // days from the cut-off 2023-12-31: 5.966667 %, 805.00.
  ASSERT_EQ(finiquito_set_settlement_type(s, "Global"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  // The amount paid is rounded to whole units, 13,491.67 to 13,492, but the interest is worked out
  // on the unrounded figure, which is its base. The quantity of CES is 1,619 / 12 = 134.916667
  // days, and the rate of interest is 12 x 179 / 360 = 5.966667.
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"CES 3000.00 13492.00 0.00 134.916667 ",
                                                  "INT 13491.67 805.00 0.00 5.966667 "}));
  EXPECT_EQ(progressCalls, 2) << "before the first header and after it";
  char field[64];
  // The header is read again after the run, so the two fields checked next are those the
  // settlement stored.
  ASSERT_EQ(finiquito_set_header(s, "E1", nullptr), FINIQUITO_OK);
  ASSERT_EQ(finiquito_header_field(s, "DiasCes", field, sizeof field), FINIQUITO_OK);
  EXPECT_STREQ(field, "1619");
  ASSERT_EQ(finiquito_header_field(s, "SalarioBase", field, sizeof field), FINIQUITO_OK);
  EXPECT_STREQ(field, "3000");

  // The policies called one by one on the settled header.
  seen.lines.clear();
  // The header is already settled here, and CES and INT still give the figures of the run: calling
  // a policy again does not add to what is there.
  EXPECT_EQ(policy(s, "CES", "LD001", finiquito_LD001), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(policy(s, "INT", "LD002", finiquito_LD002), FINIQUITO_OK) << finiquito_last_error();
  // Vacation: the termination reason R1 is marked for VAC, so the days are
  // proportional: 1,642 days from 2020-01-01 to 2024-06-30 earn
  // 15 x 1,642 / 360 = 68.416667, less the 15 granted in July 2021: 53.416667
  // days at 100.
  EXPECT_EQ(policy(s, "VAC", "LD003", finiquito_LD003), FINIQUITO_OK) << finiquito_last_error();
  // Semester bonus: 1 January to 30 June 2024, 179 commercial days, pay 15
  // days per 180: 14.916667 days at 100.
  EXPECT_EQ(policy(s, "PRI", "LD004", finiquito_LD004), FINIQUITO_OK) << finiquito_last_error();
  // The vacation divides 1,642 calendar days by 360, unlike the severance, which counts 1,619
  // commercial days. The amounts are rounded as before: 53.416667 days at 100 are 5,341.67, paid
  // as 5,342, and 14.916667 days are 1,491.67, paid as 1,492.
  EXPECT_EQ(seen.lines,
            (std::vector<std::string>{
                "CES 3000.00 13492.00 0.00 134.916667 ", "INT 13491.67 805.00 0.00 5.966667 ",
                "VAC 3000.00 5342.00 0.00 53.416667 ", "PRI 3000.00 1492.00 0.00 14.916667 "}));

  // The lookups, with the header of E1 and concept VAC current.
  ASSERT_EQ(policy(s, "VAC", "LD003", [](finiquito_store*) { return int{FINIQUITO_OK}; }),
            FINIQUITO_OK);
  char value[32];
  ASSERT_EQ(finiquito_VARCPTDEF(s, "PRI", "RS", "R1", "LdfDfs:Dias_Pag", 0, value, sizeof value),
            FINIQUITO_OK);
  EXPECT_STREQ(value, "1500");
  ASSERT_EQ(finiquito_HALLARSLRCPT(s, "CES", 360, "", termination, value, sizeof value),
            FINIQUITO_OK);
  EXPECT_STREQ(value, "B") << "no salary type configured: the basic salary";
  // Starts at 9, a value the checks do not expect, so finding 0 afterwards shows that the call
  // wrote its answer. `days` and `n` start at -1 for the same reason.
  uint8_t flag = 9;
  seen.messages.clear();
  ASSERT_EQ(finiquito_CPTO_REL(s, "VAC", 1, &flag), FINIQUITO_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(seen.messages,
            std::vector<std::string>{
                "Concepto Sin Salario Definido VAC |Relacion E1 no Matriculada en VAC "});
  seen.messages.clear();
  // The call succeeds for both groups, and what it found is told through the message callback. G1
  // has a member in CAD and gives no message; G9 has none and gives one.
  ASSERT_EQ(finiquito_BASELQD(s, "C7", "G1"), FINIQUITO_OK);
  EXPECT_TRUE(seen.messages.empty()) << "a group with a member concept";
  ASSERT_EQ(finiquito_BASELQD(s, "C7", "G9"), FINIQUITO_OK);
  EXPECT_EQ(seen.messages, std::vector<std::string>{"Agrupacion G9 del C7 Sin Conceptos - Revise"});
  ASSERT_EQ(finiquito_TABLAIMP(s, 15, "R1", &flag), FINIQUITO_OK);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(finiquito_TABLAIMP(s, 30, "R1", &flag), FINIQUITO_OK);
  EXPECT_EQ(flag, 0);
  double days = -1;
  // The start date decides what counts: from 1 January the absence of 1 March is included, and
  // from the termination date nothing is left.
  ASSERT_EQ(finiquito_TOMARAPE(s, yearStart, 1.0, &days), FINIQUITO_OK);
  EXPECT_EQ(days, 2) << "16 hours of 8";
  ASSERT_EQ(finiquito_TOMARAPE(s, termination, 1.0, &days), FINIQUITO_OK);
  EXPECT_EQ(days, 0) << "no absence from the termination date on";
  int32_t n = -1;
  // Takes neither a concept nor a reason. It works on the header and queue entry left current by
  // the policy call above that did nothing, which is why that call has to come before the lookups.
  ASSERT_EQ(finiquito_TOMARMTVRET(s, &n), FINIQUITO_OK);
  EXPECT_EQ(n, 1) << "reason R1 is marked for VAC";
  ASSERT_EQ(finiquito_VEAULTPAG(s, &n), FINIQUITO_OK);
  // The days from the last payment in LQE, 2024-06-15, to the termination on 2024-06-30.
  EXPECT_EQ(n, 15);

  // The fatal prompt: a statement that cannot be prepared (the salary
  // history is gone before a new store first reads it).
  finiquito_close(s);
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK) << finiquito_last_error();
  // Callbacks belong to a store, so the new one has to be given its own.
  finiquito_set_fatal_callback(s, onFatal, &seen);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
  // The table is dropped after the parameters and the queue have loaded, so neither of those
  // fails, and before the first run, so the run is the first to miss it.
  exec("DROP TABLE HSL");
  ASSERT_EQ(finiquito_set_settlement_type(s, "Particular"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "E1", nullptr), FINIQUITO_OK);
  // The answer 1 carries the run past the failed statement, and it returns FINIQUITO_OK after one
  // prompt. The answer 0 below ends the same run with an error that carries the statement's text.
  seen.goOn = 1;
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(seen.fatal, std::vector<std::string>{"1 no such table: HSL"});
  seen.goOn = 0;
  seen.fatal.clear();
  ASSERT_EQ(finiquito_set_header(s, "E1", nullptr), FINIQUITO_OK);
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_ERROR);
  EXPECT_EQ(seen.fatal, std::vector<std::string>{"1 no such table: HSL"});
  EXPECT_NE(std::string(finiquito_last_error()).find("no such table: HSL"), std::string::npos)
      << finiquito_last_error();
  finiquito_close(s);
}

// The interface's own texts (the statuses' names, the refusals of calls out
// of order or of a type that is not one) speak the language chosen.
TEST_F(CApiTest, TheInterfacesOwnTextsSpeakTheLanguageChosen) {
  // Sets English again when the test ends, also when an ASSERT returns early. The language is not
  // set on a store, so closing the store would not bring it back, and later tests compare English
  // texts.
  struct English {
    ~English() { finiquito_set_language("en"); }
  } english;
  ASSERT_EQ(finiquito_set_language("es"), FINIQUITO_OK);
  EXPECT_STREQ(finiquito_errstr(FINIQUITO_MISUSE),
               "uso indebido: una llamada fuera de orden, o desde una función de retorno");
  EXPECT_STREQ(finiquito_errstr(FINIQUITO_WRONG_THREAD),
               "hilo equivocado: otro hilo está usando el almacén");
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  EXPECT_EQ(finiquito_run(s), FINIQUITO_MISUSE);
  EXPECT_STREQ(finiquito_errmsg(s),
               "finiquito_run: cargue primero los parámetros (finiquito_load_parameters)");
  EXPECT_EQ(finiquito_set_type(s, static_cast<finiquito_settlement_type>(7)),
            FINIQUITO_BAD_ARGUMENT);
  EXPECT_STREQ(finiquito_errmsg(s), "7 no es un tipo de liquidación");
  EXPECT_EQ(finiquito_set_header(s, "NOBODY", nullptr), FINIQUITO_NOT_FOUND);
  EXPECT_STREQ(finiquito_errmsg(s), "el empleado NOBODY no tiene liquidación");
  ASSERT_EQ(finiquito_set_language("en"), FINIQUITO_OK);
  // The same refusal on the same store now comes in English, so the language is looked up when a
  // call fails and is not fixed when the store is opened.
  EXPECT_EQ(finiquito_run(s), FINIQUITO_MISUSE);
  EXPECT_STREQ(finiquito_errmsg(s),
               "finiquito_run: load the parameters first (finiquito_load_parameters)");
  finiquito_close(s);
}

// Stores on a PostgreSQL server, opened with its URI.
class CApiServerTest : public PgTest {
 protected:
  // The demo payroll copied to the test's database and to `others` more.
  std::vector<std::string> demoOnServer(int others) {
    const std::string demo = tmp.file("demo.db");
    app::createDemo(demo);
    // The test's own database comes first in the list. That is the one sql() reads, so tests
    // settle uris[0] through the C interface when they mean to check its rows, and leave uris[1]
    // to the command line.
    std::vector<std::string> uris{uri()};
    for (int i = 0; i < others; ++i) uris.push_back(cluster().uri(cluster().newDatabase()));
    for (const std::string& u : uris) {
      // The demo is made as a file and carried to each server database by the command line's copy,
      // so they start with the same payroll.
      const CliResult copied = runCli({"copy", demo, u});
      EXPECT_EQ(copied.exitCode, 0) << copied.err;
    }
    return uris;
  }
  // Holds the folder of the demo file until the test is over.
  TempDir tmp;
};

TEST_F(CApiServerTest, AStoreOnAServerSettlesAsTheCommandLine) {
  const std::vector<std::string> uris = demoOnServer(1);
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(uris[0].c_str(), &s), FINIQUITO_OK) << finiquito_errmsg(nullptr);
  finiquito_result* r = nullptr;
  ASSERT_EQ(finiquito_settle(s, nullptr, nullptr, 0, &r), FINIQUITO_OK) << finiquito_errmsg(s);
  // Runs on the second copy, because the store's run has already written its settlement to the
  // first.
  const CliResult cli = runCli({"settle", uris[1], "--global", "--json"});
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(finiquito_result_json(r), cli.out);
  const finiquito_summary* sum = finiquito_result_summary(r);
  EXPECT_GT(sum->headers_settled, 0);
  // Each line in the table must be accounted for, either as written by this run or as kept from
  // before.
  EXPECT_EQ(sql("SELECT count(*) FROM \"LQD\""),
            std::to_string(sum->lines_written + sum->lines_kept));
  finiquito_result_free(r);
  finiquito_close(s);
}

// Two stores on the same server database at once, each settling its
// employee on its own thread (the server's run lock puts the runs one after
// the other): each gets what the command line gets for the employee, and
// both employees' lines are on the server.
TEST_F(CApiServerTest, TwoStoresOnTheSameServerDatabaseAtOnce) {
  const std::vector<std::string> uris = demoOnServer(1);
  finiquito_store* a = nullptr;
  finiquito_store* b = nullptr;
  ASSERT_EQ(finiquito_open(uris[0].c_str(), &a), FINIQUITO_OK) << finiquito_errmsg(nullptr);
  ASSERT_EQ(finiquito_open(uris[0].c_str(), &b), FINIQUITO_OK) << finiquito_errmsg(nullptr);
  // One thread's input and outcome. Each thread works on its own Run, and the array is neither
  // moved nor read until the joins.
  struct Run {
    finiquito_store* store;
    const char* employee;
    int status = -1;
    std::string json, error;
  };
  Run runs[] = {{a, "1001", -1, {}, {}}, {b, "1002", -1, {}, {}}};
  std::vector<std::thread> threads;
  for (Run& run : runs)
    threads.emplace_back([&run] {
      finiquito_result* r = nullptr;
      run.status = finiquito_settle(run.store, run.employee, nullptr, 0, &r);
      // Read on the thread that made the call, right after it, so the text belongs to this run's
      // outcome.
      run.error = finiquito_errmsg(run.store);
      if (r) run.json = finiquito_result_json(r);
      finiquito_result_free(r);
    });
  for (std::thread& t : threads) t.join();
  for (const Run& run : runs) {
    EXPECT_EQ(run.status, FINIQUITO_OK) << run.employee << ": " << run.error;
    // The command line settles the two employees one after the other on the untouched copy. Equal
    // JSON shows that running at the same time changed neither result.
    const CliResult cli = runCli({"settle", uris[1], "--employee", run.employee, "--json"});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(run.json, cli.out) << run.employee;
  }
  // Two employees with lines mean that the run which came second did not remove what the first had
  // written.
  EXPECT_EQ(sql("SELECT count(DISTINCT \"Empleado\") FROM \"LQD\""), "2");
  EXPECT_EQ(finiquito_close(a), FINIQUITO_OK);
  EXPECT_EQ(finiquito_close(b), FINIQUITO_OK);
}

// A URI that is not one, a refused password, a database that is not there
// and a server that is down: FINIQUITO_ERROR with a text that says so and
// never shows the password.
TEST_F(CApiServerTest, ServerFaultsAreErrorsWithTheirText) {
  // Both the right password and the wrong one used below end in "horse", so one search of the text
  // shows whether either has leaked into it.
  cluster().createClerk("s3cret-horse");
  // The host is a folder, which PostgreSQL's client library takes as the place of a Unix-domain
  // socket and not as a network name.
  const std::string host = cluster().folder();
  demoOnServer(0);
  struct Case {
    std::string target, says;
  };
  const std::vector<Case> cases = {
      {"postgresql://clerk:s3cret-horse@/" + database() + "?host=" + host + "&nonsense=1",
       "is not a valid PostgreSQL connection string"},
      {"postgresql://clerk:wrong-horse@/" + database() + "?host=" + host,
       "password authentication failed"},
      {"postgresql://clerk:s3cret-horse@/nosuchdb?host=" + host, "\"nosuchdb\" does not exist"},
  };
  // A fault may show when the store is opened or at its first run, and both are accepted: if the
  // open succeeds, the status and text are taken from a settlement. If it fails, there must be no
  // store, and the text comes from the null store.
  auto tryTarget = [](const std::string& target, int& status, std::string& text) {
    finiquito_store* s = nullptr;
    status = finiquito_open(target.c_str(), &s);
    text = finiquito_errmsg(nullptr);
    if (status == FINIQUITO_OK) {
      finiquito_result* r = nullptr;
      status = finiquito_settle(s, nullptr, nullptr, 0, &r);
      text = finiquito_errmsg(s);
      finiquito_result_free(r);
      finiquito_close(s);
    } else {
      EXPECT_EQ(s, nullptr);
    }
  };
  for (const Case& c : cases) {
    int status = -1;
    std::string text;
    tryTarget(c.target, status, text);
    EXPECT_EQ(status, FINIQUITO_ERROR) << c.target;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.target << "\n" << text;
    EXPECT_EQ(text.find("horse"), std::string::npos) << text;
  }
  // The server down: the store that was open says so too.
  finiquito_store* open = nullptr;
  // Opened while the server is still up, so that the halt below catches a store already in use as
  // well as a new open.
  ASSERT_EQ(finiquito_open(uri().c_str(), &open), FINIQUITO_OK) << finiquito_errmsg(nullptr);
  cluster().halt();
  int status = -1;
  std::string text;
  tryTarget(uri(), status, text);
  finiquito_result* r = nullptr;
  // While the server is down, outcomes are only collected. The server is launched again before
  // they are checked, since the last step needs it.
  const int openStatus = finiquito_settle(open, nullptr, nullptr, 0, &r);
  const std::string openText = finiquito_errmsg(open);
  finiquito_result_free(r);
  cluster().launch();
  EXPECT_EQ(status, FINIQUITO_ERROR);
  // The address in the text is cut down to the database name, without the user, password or host.
  EXPECT_NE(text.find("cannot connect to postgresql:///" + database()), std::string::npos) << text;
  EXPECT_EQ(openStatus, FINIQUITO_ERROR);
  EXPECT_NE(openText.find("cannot connect to postgresql:///" + database()), std::string::npos)
      << openText;
  // The server back: the store that was open settles again.
  r = nullptr;
  // The same store is used without being opened again, so a lost connection does not end its life:
  // the next run connects anew.
  EXPECT_EQ(finiquito_settle(open, nullptr, nullptr, FINIQUITO_DRY_RUN, &r), FINIQUITO_OK)
      << finiquito_errmsg(open);
  finiquito_result_free(r);
  finiquito_close(open);
}

}  // namespace
TEST_F(CApiTest, ATextCutToItsBufferNeverEndsInHalfACharacter) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    // In UTF-8 this reason takes four bytes, one each for D and S and two for Ñ, and five with the
    // NUL.
    d.exec("UPDATE LQE SET MotRetiro = 'DSÑ' WHERE Empleado = '1001'");
  }
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "1001", "2024-06-30"), FINIQUITO_OK) << finiquito_last_error();
  char out[8];
  // The size passed is 4, less than the array has, to force the cut. Three bytes are left beside
  // the NUL, enough for DS and half of Ñ, so the text stops after DS. With size 5 the whole text
  // fits exactly.
  EXPECT_EQ(finiquito_header_field(s, "MotRetiro", out, 4), FINIQUITO_TRUNCATED);
  EXPECT_STREQ(out, "DS") << "Ñ takes two bytes, and only one is left";
  EXPECT_EQ(finiquito_header_field(s, "MotRetiro", out, 5), FINIQUITO_OK);
  EXPECT_STREQ(out, "DSÑ");
  finiquito_close(s);
}

}  // namespace finiquito::testing
