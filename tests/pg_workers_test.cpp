// A "Global" run split among worker processes on a PostgreSQL server: any
// number of jobs prints and writes exactly what one process does on a file,
// a worker killed mid-chunk loses only that chunk, which another worker
// settles, and a run whose server restarted is taken up by the next;
// nothing is settled twice.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "finiquito/records.hpp"
#include "finiquito/text.hpp"
#include "reliability/support.hpp"
#include "store/store.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/pg_cluster.hpp"

namespace finiquito::testing {
namespace {

// Each employee's rows of `table` (every column), in writing order.
std::map<std::string, std::vector<std::string>> rowsOf(const std::string& database,
                                                       const TableInfo& t) {
  auto store = openStore(database, Store::Access::Read);
  auto q = store->query(RowQuery::of(t));
  std::map<std::string, std::vector<std::string>> rows;
  while (q->step()) {
    std::string row;
    for (size_t c = 0; c < q->columns(); ++c) {
      const StoredValue v = q->value(c);
      row += (c ? "|" : "") + (v.isNull()     ? std::string("NULL")
                               : v.isNumber() ? fmt::format("{}", v.number())
                                              : std::string(v.text));
    }
    rows[std::string(rtrim(q->value(0).text))].push_back(row);
  }
  return rows;
}

using reliability::Child;
using reliability::Finished;
using reliability::RunHold;
using reliability::startCli;
using reliability::waitCli;

class PgWorkersTest : public PgTest {
 protected:
  TempDir dir;
};

TEST_F(PgWorkersTest, AnyNumberOfJobsPrintsAndWritesWhatOneProcessDoes) {
  const std::string file = (dir.path / "gen.db").string();
  ASSERT_EQ(runCli({"gen", file, "--employees", "300", "--seed", "5"}).exitCode, 0);
  std::vector<std::pair<int, std::string>> servers;  // jobs, database
  for (int jobs : {1, 2, 5}) {
    const std::string db = cluster().newDatabase();
    ASSERT_EQ(runCli({"copy", file, cluster().uri(db)}).exitCode, 0);
    servers.emplace_back(jobs, db);
  }
  const CliResult one = runCli({"settle", file, "--global", "--json", "--quiet"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  for (const auto& [jobs, db] : servers) {
    const std::string server = cluster().uri(db);
    const CliResult r =
        runCli({"settle", server, "--global", "--json", "--quiet", "--jobs", std::to_string(jobs)});
    ASSERT_EQ(r.exitCode, 0) << jobs << r.err;
    EXPECT_TRUE(r.out == one.out) << jobs << " jobs:\n" << r.out.substr(0, 1500);
    EXPECT_EQ(r.err, one.err) << jobs;
    for (const TableInfo* t : {&LqdRecord::table(), &LqeRecord::table()})
      EXPECT_EQ(rowsOf(server, *t), rowsOf(file, *t)) << jobs << " " << t->name;
    // One run in the journal whatever the number of workers: an entry per
    // header on one unbroken chain, the run's identity with its first.
    EXPECT_EQ(cluster().sql(db,
                            "SELECT count(DISTINCT \"Corrida\") || ' ' || count(*) || ' ' || "
                            "max(\"Secuencia\") || ' ' || count(*) FILTER (WHERE \"Comando\" <> "
                            "'') FROM \"JOURNAL\""),
              fmt::format("1 {0} {0} 1", openStore(file, Store::Access::Read)->count("JOURNAL")))
        << jobs;
    const CliResult verified = runCli({"verify", server});
    EXPECT_EQ(verified.exitCode, 0) << jobs << verified.out << verified.err;
  }
  // The statements, as a table.
  const std::string demo = (dir.path / "demo.db").string(),
                    server = cluster().uri(cluster().newDatabase());
  ASSERT_EQ(runCli({"demo", demo}).exitCode, 0);
  ASSERT_EQ(runCli({"copy", demo, server}).exitCode, 0);
  const CliResult onFile = runCli({"settle", demo, "--global", "--quiet"});
  const CliResult onServer = runCli({"settle", server, "--global", "--quiet", "--jobs", "3"});
  EXPECT_EQ(onServer.exitCode, 0) << onServer.err;
  EXPECT_EQ(onServer.out, onFile.out);
  // On a file --jobs settles on threads of one process; a dry run on a
  // server is one process's (it writes nothing to share out).
  EXPECT_EQ(runCli({"settle", demo, "--global", "--jobs", "2", "--quiet"}).out, onFile.out);
  const CliResult dry =
      runCli({"settle", server, "--global", "--jobs", "2", "--dry-run", "--quiet"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(runCli({"settle", server, "--employee", "1001", "--jobs", "2"}).exitCode, 2);
  const CliResult none = runCli({"worker", server});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("there is no run in progress"), std::string::npos) << none.err;
}

// A worker held after its 25th header (its batches of 10: 20 committed, 5
// not), killed there: the 5 are pending again, another worker settles them
// and the rest, and every header is settled once, as one process on a file
// settles it.
TEST_F(PgWorkersTest, AKilledWorkerLosesOnlyItsUncommittedChunk) {
  const std::string file = (dir.path / "gen.db").string();
  ASSERT_EQ(runCli({"gen", file, "--employees", "120", "--seed", "7"}).exitCode, 0);
  ASSERT_EQ(runCli({"copy", file, uri()}).exitCode, 0);
  const CliResult one = runCli({"settle", file, "--global", "--json", "--quiet"});
  ASSERT_EQ(one.exitCode, 0);
  // A run in progress, as settle --jobs starts one.
  sql("CREATE TABLE finiquito_runs (run bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, started "
      "timestamptz NOT NULL DEFAULT now(), state text NOT NULL DEFAULT 'running', chunk integer "
      "NOT NULL, journal_run text NOT NULL DEFAULT '', journal_time text NOT NULL DEFAULT '', "
      "journal_user text NOT NULL DEFAULT '', journal_command text NOT NULL DEFAULT '', explain "
      "boolean NOT NULL DEFAULT false, journaled boolean NOT NULL DEFAULT false);"
      "CREATE TABLE finiquito_run (run bigint NOT NULL, header bigint NOT NULL, ordinal bigint NOT "
      "NULL, state text NOT NULL DEFAULT 'pending', worker text NOT NULL DEFAULT '', output text "
      "NOT NULL DEFAULT '', PRIMARY KEY (run, header));"
      "INSERT INTO finiquito_runs (chunk, journal_run, journal_user) VALUES (32, "
      "'20261224T101500Z-abcdef', 'postgres');"
      "INSERT INTO finiquito_run (run, header, ordinal) SELECT 1, \"rowid\", row_number() OVER "
      "(ORDER BY \"rowid\") FROM \"LQE\"");
  const std::string headers = sql("SELECT count(*) FROM finiquito_run");
  RunHold hold((dir.path / "hold").string(), {25}, 10);
  const Child worker =
      startCli({"worker", uri(), "--run", "1"}, (dir.path / "w1").string(), {.env = hold.env()});
  Finished f;
  bool ended = false;
  ASSERT_TRUE(hold.waitHeld(worker, 25, f, ended)) << f.err;
  EXPECT_EQ(sql("SELECT count(*) FROM finiquito_run WHERE state NOT IN ('pending', 'claimed')"),
            "20");
  ::kill(worker.pid, SIGKILL);
  f = waitCli(worker);
  EXPECT_EQ(f.signal, SIGKILL);
  EXPECT_EQ(sql("SELECT count(*) FROM finiquito_run WHERE state = 'claimed'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM finiquito_run WHERE state = 'pending'"),
            std::to_string(std::stoi(headers) - 20));
  const CliResult second = runCli({"worker", uri(), "--run", "1"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(sql("SELECT count(*) FROM finiquito_run WHERE state IN ('pending', 'claimed')"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM finiquito_run"), headers);
  for (const TableInfo* t : {&LqdRecord::table(), &LqeRecord::table()})
    EXPECT_EQ(rowsOf(uri(), *t), rowsOf(file, *t)) << t->name;
  // Both workers' entries are the run's, each header's once, on one chain.
  EXPECT_EQ(sql("SELECT count(*) || ' ' || count(DISTINCT (\"Empleado\", \"Fecha\")) || ' ' || "
                "string_agg(DISTINCT \"Corrida\", ',') FROM \"JOURNAL\""),
            fmt::format("{0} {0} 20261224T101500Z-abcdef",
                        openStore(file, Store::Access::Read)->count("JOURNAL")));
  EXPECT_EQ(runCli({"verify", uri()}).exitCode, 0);
}

// The server restarted while a worker is held after its 25th header (20
// committed): the run stops with an error that says so, and the next run
// settles the rest; together they print and write what one process does,
// with one journal entry per header, on one chain.
TEST_F(PgWorkersTest, ARunWhoseServerRestartedIsTakenUpByTheNext) {
  const std::string file = (dir.path / "gen.db").string();
  ASSERT_EQ(runCli({"gen", file, "--employees", "120", "--seed", "7"}).exitCode, 0);
  ASSERT_EQ(runCli({"copy", file, uri()}).exitCode, 0);
  const CliResult one = runCli({"settle", file, "--global", "--json", "--quiet"});
  ASSERT_EQ(one.exitCode, 0);
  RunHold hold((dir.path / "hold").string(), {25}, 10);
  const Child run = startCli({"settle", uri(), "--global", "--json", "--quiet", "--jobs", "1"},
                             (dir.path / "s1").string(), {.env = hold.env()});
  Finished f;
  bool ended = false;
  ASSERT_TRUE(hold.waitHeld(run, 25, f, ended)) << f.err;
  cluster().halt();
  cluster().launch();
  hold.release(25);
  f = waitCli(run);
  EXPECT_EQ(f.exitCode, 1) << f.err;

  EXPECT_NE(f.err.find("the connection to the server"), std::string::npos) << f.err;
  EXPECT_NE(f.err.find("settle --global --jobs again"), std::string::npos) << f.err;
  EXPECT_EQ(sql("SELECT count(*) FROM finiquito_run WHERE state <> 'pending'"), "20");

  const CliResult next = runCli({"settle", uri(), "--global", "--json", "--quiet", "--jobs", "2"});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_NE(next.err.find("20 of its"), std::string::npos) << next.err;
  EXPECT_TRUE(next.out == one.out) << next.out.substr(0, 1500);
  for (const TableInfo* t : {&LqdRecord::table(), &LqeRecord::table()})
    EXPECT_EQ(rowsOf(uri(), *t), rowsOf(file, *t)) << t->name;
  EXPECT_EQ(sql("SELECT count(*) || ' ' || count(DISTINCT (\"Empleado\", \"Fecha\")) || ' ' || "
                "max(\"Secuencia\") || ' ' || count(DISTINCT \"Corrida\") FROM \"JOURNAL\""),
            fmt::format("{0} {0} {0} 2", openStore(file, Store::Access::Read)->count("JOURNAL")));
  EXPECT_EQ(runCli({"verify", uri()}).exitCode, 0);
  // Over: the run after it is a new one.
  EXPECT_EQ(sql("SELECT string_agg(state, ',' ORDER BY run) FROM finiquito_runs"), "done");
}

}  // namespace
}  // namespace finiquito::testing
