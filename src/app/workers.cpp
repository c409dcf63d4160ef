#include "app/workers.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <type_traits>

#include "app/session.hpp"
#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "run/journal.hpp"
#include "store/journal_store.hpp"
#include "store/postgres/connection.hpp"
#include "store/postgres/postgres_store.hpp"
#include "store/postgres/server_lock.hpp"

extern char** environ;

namespace finiquito::app {

namespace {
using nlohmann::json;

// One run at a time on a database: held by the coordinating settle.
constexpr int64_t kOneRunKey = pg::kRunLockKey + 1;
// Headers a worker claims at a time.
constexpr int kChunk = 64;

// The run's tables, made or brought up to date by the settle that starts a
// run (the workers only read them: a change of a table's shape would wait
// for every transaction that uses it).
const char* kRunTablesSql =
    "CREATE TABLE IF NOT EXISTS finiquito_runs (run bigint GENERATED ALWAYS AS IDENTITY PRIMARY "
    "KEY, started timestamptz NOT NULL DEFAULT now(), state text NOT NULL DEFAULT 'running', "
    "chunk integer NOT NULL);"
    "ALTER TABLE finiquito_runs ADD COLUMN IF NOT EXISTS journal_run text NOT NULL DEFAULT '', "
    "ADD COLUMN IF NOT EXISTS journal_time text NOT NULL DEFAULT '', ADD COLUMN IF NOT EXISTS "
    "journal_user text NOT NULL DEFAULT '', ADD COLUMN IF NOT EXISTS journal_command text NOT "
    "NULL DEFAULT '', ADD COLUMN IF NOT EXISTS explain boolean NOT NULL DEFAULT false, ADD "
    "COLUMN IF NOT EXISTS journaled boolean NOT NULL DEFAULT false;"
    "CREATE TABLE IF NOT EXISTS finiquito_run (run bigint NOT NULL, header bigint NOT NULL, "
    "ordinal bigint NOT NULL, state text NOT NULL DEFAULT 'pending', worker text NOT NULL "
    "DEFAULT '', output text NOT NULL DEFAULT '', PRIMARY KEY (run, header));"
    "CREATE INDEX IF NOT EXISTS finiquito_run_pending ON finiquito_run (run, state, ordinal);"
    "CREATE INDEX IF NOT EXISTS finiquito_run_order ON finiquito_run (run, ordinal)";

template <class T>
json fieldJson(const T& f) {
  if constexpr (std::is_same_v<T, DayNumber>)
    return f.value();
  else
    return f;
}
template <class T>
void fieldFrom(const json& j, T& f) {
  if constexpr (std::is_same_v<T, DayNumber>)
    f = DayNumber(j.get<int64_t>());
  else
    f = j.get<T>();
}

json headerJson(LqeRecord h) {
  json a = json::array();
  h.forEachField([&](int, auto& f) { a.push_back(fieldJson(f)); });
  return a;
}
LqeRecord headerFrom(const json& a) {
  LqeRecord h;
  h.forEachField([&](int i, auto& f) { fieldFrom(a.at(static_cast<size_t>(i)), f); });
  return h;
}
json linesJson(const std::vector<WrittenLine>& lines) {
  json a = json::array();
  for (const WrittenLine& l : lines)
    a.push_back({l.employee, l.date.value(), l.conceptCode, l.base, l.amount, l.rate, l.quantity,
                 l.note, l.mark});
  return a;
}
std::vector<WrittenLine> linesFrom(const json& a) {
  std::vector<WrittenLine> lines;
  for (const json& j : a) {
    WrittenLine l;
    l.employee = j.at(0).get<std::string>();
    l.date = DayNumber(j.at(1).get<int64_t>());
    l.conceptCode = j.at(2).get<std::string>();
    l.base = j.at(3).get<double>();
    l.amount = j.at(4).get<double>();
    l.rate = j.at(5).get<double>();
    l.quantity = j.at(6).get<double>();
    l.note = j.at(7).get<std::string>();
    l.mark = j.at(8).get<std::string>();
    lines.push_back(std::move(l));
  }
  return lines;
}

// What a worker's run tells, recorded header by header for the coordinator.
class WorkerRuntime : public Runtime {
 public:
  explicit WorkerRuntime(Runtime* ui) : ui_(ui) {}
  pg::PostgresStore* store = nullptr;

  bool stopRequested() override { return ui_ && ui_->stopRequested(); }
  void waiting(const std::string& what) override {
    if (ui_) ui_->waiting(what);
  }
  BatchPolicy batchPolicy() override { return ui_ ? ui_->batchPolicy() : BatchPolicy{}; }

  void message(const Message& m) override {
    events_.push_back({{"e", "m"},
                       {"text", m.text},
                       {"caption", m.caption},
                       {"icon", static_cast<int>(m.icon)},
                       {"employee", m.employee}});
  }
  bool fatalError(const std::string& text) override { return ui_ ? ui_->fatalError(text) : false; }
  void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& lines) override {
    events_.push_back({{"e", "s"}, {"header", headerJson(h)}, {"lines", linesJson(lines)}});
    state_ = "settled";
  }
  void linesKept(const LqeRecord& h, const std::vector<WrittenLine>& kept) override {
    events_.push_back({{"e", "k"}, {"header", headerJson(h)}, {"lines", linesJson(kept)}});
  }
  void headerRefused(const LqeRecord& h) override {
    events_.push_back({{"e", "r"}, {"header", headerJson(h)}});
    state_ = "refused";
  }
  bool employeeFailed(const EmployeeError& e) override {
    events_.push_back({{"e", "f"},
                       {"employee", e.employee},
                       {"date", e.date.value()},
                       {"table", e.table},
                       {"row", e.row},
                       {"text", e.text}});
    state_ = "failed";
    return true;
  }
  void headerDone() override {
    done_.push_back({store ? store->lastHanded() : 0, state_, events_.dump()});
    events_ = json::array();
    state_ = "passed";
    if (ui_) ui_->headerDone();
  }
  // The headers done since the last commit, for the commit that stores them.
  std::vector<pg::PostgresStore::RunHeader> takeDone() { return std::exchange(done_, {}); }

 private:
  Runtime* ui_;
  json events_ = json::array();
  std::string state_ = "passed";
  std::vector<pg::PostgresStore::RunHeader> done_;
};

// Tells `rt` what a worker recorded of one header, as the run told it.
void replay(const std::string& output, Runtime& rt) {
  const json events = json::parse(output.empty() ? std::string("[]") : output);
  for (const json& e : events) {
    const std::string kind = e.at("e").get<std::string>();
    if (kind == "m") {
      Message m;
      m.text = e.at("text").get<std::string>();
      m.caption = e.at("caption").get<std::string>();
      m.icon = static_cast<Icon>(e.at("icon").get<int>());
      m.employee = e.at("employee").get<std::string>();
      rt.message(m);
    } else if (kind == "s") {
      rt.headerSettled(headerFrom(e.at("header")), linesFrom(e.at("lines")));
    } else if (kind == "k") {
      rt.linesKept(headerFrom(e.at("header")), linesFrom(e.at("lines")));
    } else if (kind == "r") {
      rt.headerRefused(headerFrom(e.at("header")));
    } else if (kind == "f") {
      EmployeeError err;
      err.employee = e.at("employee").get<std::string>();
      err.date = DayNumber(e.at("date").get<int64_t>());
      err.table = e.at("table").get<std::string>();
      err.row = e.at("row").get<int64_t>();
      err.text = e.at("text").get<std::string>();
      rt.employeeFailed(err);
    }
  }
  rt.headerDone();
}

std::string workerName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return std::string(host) + ":" + std::to_string(::getpid());
}

// Starts `program worker DB --run RUN`; its pid.
pid_t startWorker(const std::string& program, const std::string& database, int64_t run) {
  std::vector<std::string> args = {program, "worker", database, "--run", std::to_string(run)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw Error(trf("cannot start a worker ({}): {}", program, std::strerror(rc)));
  return pid;
}
}  // namespace

bool workOnRun(const std::string& database, std::optional<int64_t> run, Runtime* ui) {
  // The workers of a run share the run lock (a command that writes waits
  // for all of them).
  pg::ServerLock::shareWithRuns(true);
  SettleOptions o;
  o.database = database;
  o.global = true;
  o.sharedJournal = true;
  int64_t id = 0;
  {
    pg::Connection c(database);
    if (c.exec("SELECT to_regclass('finiquito_runs') IS NULL").text(0, 0) == "t") return false;
    const char* columns =
        "SELECT run, journal_run, journal_time, journal_user, journal_command, explain FROM "
        "finiquito_runs WHERE state = 'running'";
    pg::Result r = run ? c.exec(std::string(columns) + " AND run = $1", pg::Params().add(*run))
                       : c.exec(std::string(columns) + " ORDER BY run DESC LIMIT 1");
    if (r.rows() == 0) return false;
    id = r.int64(0, 0);
    // The journal's run is the one the settle that started it opened: every
    // worker's entries are the run's.
    o.runId = r.str(0, 1);
    o.runTime = r.str(0, 2);
    o.user = r.str(0, 3);
    if (!r.str(0, 4).empty()) o.command = r.str(0, 4);
    o.recordExplain = r.text(0, 5) == "t";
  }
  WorkerRuntime rt(ui);
  const std::string name = workerName();
  o.prepareStore = [&](Store& s) {
    auto* p = dynamic_cast<pg::PostgresStore*>(&s);
    if (!p) throw Error(tr("a worker settles a database on a PostgreSQL server"));
    p->joinRun(id, name, kChunk);
    p->setBeforeCommit([&rt] { return rt.takeDone(); });
    // The batch's journal entries, numbered and linked under the chain's
    // lock just before the commit (the run's settlements do not wait for
    // each other, only for the numbering of their entries).
    p->setBeforeChain([p] {
      if (RunJournal* journal = currentRunJournal()) {
        std::vector<JournalRow> entries = journal->takeUnchained();
        p->appendChained(entries);
      }
    });
    rt.store = p;
  };
  const SettleOutcome out = settle(o, &rt);
  if (!out.failure.empty()) throw Error(out.failure);
  return true;
}

SettleOutcome settleWithWorkers(const SettleOptions& o, int jobs, const std::string& program,
                                Runtime* ui) {
  if (!pg::isTarget(o.database))
    throw Error(
        tr("--jobs needs a database on a PostgreSQL server (a file is settled by one process)"));
  SettleOutcome out;
  out.global = true;
  CollectingRuntime collect(out, ui, true);
  pg::Connection c(o.database);
  // One run at a time: a second one waits for the first.
  bool told = false;
  while (!c.tryLock(kOneRunKey)) {
    if (!told) {
      told = true;
      collect.waiting(trf("waiting for another run on {} ...", c.name()));
    }
    if (collect.stopRequested()) {
      out.stopped = true;
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  pg::ServerLock::shareWithRuns(true);
  pg::ServerLock lock(o.database, collect);
  // A database of ours, with the journal's tables, before any worker starts
  // (they would each make them at once).
  // The journal's run: every worker's entries are this run's.
  RunIdentity identity;
  {
    pg::PostgresStore store(o.database, Store::Access::Write);
    Transaction tx(store);
    JournalStore(store).ensure();
    tx.commit();
    identity = RunIdentity::fresh(store, o.command, o.user);
  }
  c.exec(kRunTablesSql);
  out.run = identity.id;
  c.begin();
  // A run whose settle lost the server (or died) before the end is taken up
  // where it stopped: what its workers committed stays, the headers they
  // did not settle are settled now, with those added since.
  const pg::Result left = c.exec(
      "SELECT run, (SELECT count(*) FROM finiquito_run r WHERE r.run = s.run AND r.state = "
      "'pending') FROM finiquito_runs s WHERE state = 'running' ORDER BY run DESC LIMIT 1 FOR "
      "UPDATE");
  int64_t run = 0;
  if (left.rows() > 0 && left.int64(0, 1) > 0) {
    run = left.int64(0, 0);
    c.exec(
        "UPDATE finiquito_runs SET chunk = $2, journal_run = $3, journal_time = $4, journal_user "
        "= $5, journal_command = $6, explain = $7, journaled = false WHERE run = $1",
        pg::Params()
            .add(run)
            .add(kChunk)
            .add(identity.id)
            .add(identity.time)
            .add(identity.user)
            .add(identity.command)
            .add(o.recordExplain ? "true" : "false"));
    c.exec(
        "DELETE FROM finiquito_run r WHERE r.run = $1 AND r.state = 'pending' AND NOT EXISTS "
        "(SELECT 1 FROM \"LQE\" h WHERE h.\"rowid\" = r.header)",
        pg::Params().add(run));
    c.exec(
        "INSERT INTO finiquito_run (run, header, ordinal) SELECT $1, h.\"rowid\", (SELECT "
        "coalesce(max(ordinal), 0) FROM finiquito_run WHERE run = $1) + row_number() OVER (ORDER "
        "BY h.\"rowid\") FROM \"LQE\" h WHERE NOT EXISTS (SELECT 1 FROM finiquito_run r WHERE "
        "r.run = $1 AND r.header = h.\"rowid\")",
        pg::Params().add(run));
    const pg::Result settled = c.exec(
        "SELECT count(*) FILTER (WHERE state <> 'pending'), count(*) FROM finiquito_run WHERE run "
        "= $1",
        pg::Params().add(run));
    collect.waiting(
        trf("taking up run {}, which stopped before its end: {} of its {} headers "
            "were settled then; settling the others",
            run, settled.int64(0, 0), settled.int64(0, 1)));
  } else {
    // One that had nothing left to settle is over.
    if (left.rows() > 0) {
      c.exec("UPDATE finiquito_runs SET state = 'done' WHERE run = $1",
             pg::Params().add(left.int64(0, 0)));
      c.exec("DELETE FROM finiquito_run WHERE run = $1", pg::Params().add(left.int64(0, 0)));
    }
    run = c.exec(
               "INSERT INTO finiquito_runs (chunk, journal_run, journal_time, journal_user, "
               "journal_command, explain) VALUES ($1, $2, $3, $4, $5, $6) RETURNING run",
               pg::Params()
                   .add(kChunk)
                   .add(identity.id)
                   .add(identity.time)
                   .add(identity.user)
                   .add(identity.command)
                   .add(o.recordExplain ? "true" : "false"))
              .int64(0, 0);
    c.exec(
        "INSERT INTO finiquito_run (run, header, ordinal) SELECT $1, \"rowid\", row_number() "
        "OVER (ORDER BY \"rowid\") FROM \"LQE\"",
        pg::Params().add(run));
  }
  const int64_t total =
      c.exec("SELECT count(*) FROM finiquito_run WHERE run = $1", pg::Params().add(run))
          .int64(0, 0);
  c.commit();
  // Its statistics, for the workers' claims to be found by the indexes.
  c.exec("ANALYZE finiquito_run");
  collect.runStarted(static_cast<long>(total));
  // The workers; as long as headers are pending and no worker stopped on an
  // error, another one takes the place of one that died.
  std::string failure;
  bool lost = false;  // the server went away: the run is left to be taken up
  auto pending = [&] {
    return c
        .exec(
            "SELECT count(*) FROM finiquito_run WHERE run = $1 AND state IN ('pending', 'claimed')",
            pg::Params().add(run))
        .int64(0, 0);
  };
  // Whether the server still answers this connection.
  auto serverLost = [&] {
    try {
      c.exec("SELECT 1");
      return false;
    } catch (const Error&) {
      return true;
    }
  };
  // What the workers committed, told in header order as one process tells
  // it, while they go on: the headers done from the last one told up to the
  // first still pending (with `all`, every one done, past those pending).
  int64_t toldUpTo = 0;  // the ordinal of the header told last
  auto tell = [&](bool all) {
    constexpr int kRows = 2000;
    for (;;) {
      const pg::Result rows = c.exec(
          "SELECT ordinal, state, output FROM finiquito_run WHERE run = $1 AND ordinal > $2 "
          "ORDER BY ordinal LIMIT $3",
          pg::Params().add(run).add(toldUpTo).add(kRows));
      int i = 0;
      for (; i < rows.rows(); ++i) {
        const std::string_view state = rows.text(i, 1);
        if (state == "pending" || state == "claimed") {
          if (!all) break;
        } else {
          replay(rows.str(i, 2), collect);
        }
        toldUpTo = rows.int64(i, 0);
      }
      if (i > 0) collect.committed();
      if (rows.rows() < kRows || i < rows.rows()) return;
    }
  };
  bool telling = true;  // false once the server stopped answering
  int started = 0;
  for (int round = 0; failure.empty(); ++round) {
    const int n = round == 0 ? jobs : 1;
    std::vector<pid_t> workers;
    for (int i = 0; i < n; ++i) workers.push_back(startWorker(program, o.database, run));
    started += n;
    while (!workers.empty()) {
      for (auto w = workers.begin(); w != workers.end();) {
        int status = 0;
        const pid_t r = ::waitpid(*w, &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
          ++w;
          continue;
        }
        if (r == *w && WIFEXITED(status) && WEXITSTATUS(status) != 0 && failure.empty())
          failure = trf("a worker of run {} stopped on an error (see above)", run);
        w = workers.erase(w);
      }
      if (workers.empty()) break;
      if (telling) {
        try {
          tell(false);
        } catch (const Error&) {
          telling = false;  // the server is gone: told below
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (serverLost()) {
      lost = true;
      failure =
          trf("run {}: the connection to the server {} was lost; what the workers committed before "
              "is kept: settle --global --jobs again, once the server is back, to settle the rest",
              run, c.name());
      break;
    }
    if (!failure.empty() || pending() == 0) break;
    if (started > jobs + 1000) {
      failure = trf("run {}: the workers keep dying; headers are left pending", run);
      break;
    }
  }
  if (lost) {
    out.failure = failure;
    return out;
  }
  // The rest of what they settled, in header order.
  tell(true);
  collect.committed();
  c.exec("UPDATE finiquito_runs SET state = $2 WHERE run = $1",
         pg::Params().add(run).add(failure.empty() ? "done" : "stopped"));
  c.exec("DELETE FROM finiquito_run WHERE run = $1", pg::Params().add(run));
  out.failure = failure;
  return out;
}

}  // namespace finiquito::app
