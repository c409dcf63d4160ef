// The journal and the approvals where they can break, on a file and on a
// PostgreSQL server alike: a run killed midway leaves no entry without its
// settlement and no settlement without its entry; an approved header
// survives every run byte for byte; a journal row edited by hand is found by
// verify. On a server the user is the role connected.
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

#include "finiquito/records.hpp"
#include "reliability/support.hpp"
#include "store/journal_store.hpp"
#include "store/store.hpp"
#include "support/cli.hpp"
#include "support/pg_cluster.hpp"

namespace finiquito::reliability {
namespace {

using finiquito::testing::CliResult;
using finiquito::testing::PgCluster;
using finiquito::testing::runCli;

using Header = std::pair<std::string, std::string>;

// Each parameterised test runs once per value. start() stores the value, and the helpers of
// Payrolls branch on it through server(), so a test body rarely needs to ask which store it is on.
enum class Where { File, Server };

// A null and the text "NULL" come out the same, which is enough for rows(). Where the difference
// matters, storedSettlement() writes the kind of the value in front.
std::string cellOf(const StoredValue& v) {
  if (v.isNull()) return "NULL";
  if (v.isNumber()) return fmt::format("{}", v.number());
  return std::string(v.text);
}

// The payroll on a file or on a server, with what the tests do to it
// behind finiquito's back (SQL whose quoted names both understand) and read
// of it through the store.
class Payrolls : public ::testing::Test {
 protected:
  // The cluster is static and shared by the tests of one suite. Dropping it here stops the server
  // between suites, and the next suite that asks for one starts its own in start().
  static void TearDownTestSuite() { cluster_.reset(); }
  // False when the server's cluster cannot be started.
  bool start(Where where) {
    // Must come first: server(), and so each helper below, reads where_.
    where_ = where;
    if (where_ == Where::File) return true;
    // Started by the first server test of the suite and kept for the next ones, since starting a
    // cluster for each test would be slow.
    if (!cluster_) {
      try {
        cluster_ = std::make_unique<PgCluster>();
      } catch (const std::exception& e) {
        // The exception becomes a test failure and a false result, which the ASSERT_TRUE in the
        // callers' SetUp turns into a skipped test body; cluster_ stays null, so nothing may use
        // it afterwards.
        ADD_FAILURE() << e.what();
        return false;
      }
      // Roles belong to the cluster and not to one database, so they are created once with it. As
      // superusers, ana and luis can work on tables that the postgres role created in load(),
      // without any grants.
      for (const char* role : {"ana", "luis"})
        cluster_->sql("postgres", fmt::format("CREATE ROLE {} LOGIN SUPERUSER", role));
    }
    // A new database for each test keeps journals and approvals of one test out of the next.
    database_ = cluster_->newDatabase();
    return true;
  }
  bool server() const { return where_ == Where::Server; }

  // The payroll, made from a SQLite file.
  void load(const std::string& file) {
    // Both stores start from the same SQLite file: it is copied as it is, or carried over by the
    // program's own copy command, which therefore has to work before any server test can.
    if (!server()) {
      copyDb(file, db);
      return;
    }
    CliResult c = runCli({"copy", file, target()});
    ASSERT_EQ(c.exitCode, 0) << c.err;
  }
  // How a command reaches it: the file, or the server's database connected
  // as `role`.
  std::string target(const std::string& role = "postgres") const {
    return server() ? cluster_->uri(database_, role) : db;
  }
  // A command that journals, run by `user`: on a file named by --user, on
  // a server the role connected.
  std::vector<std::string> as(const std::string& user, const std::string& command,
                              std::vector<std::string> rest = {}) const {
    // The user travels in the connection on a server and in an option on a file. as("ana",
    // "settle", {"--global"}) gives "settle <db> --global --user ana" on a file and "settle <uri
    // of ana> --global" on a server.
    std::vector<std::string> args{command, target(user)};
    args.insert(args.end(), rest.begin(), rest.end());
    if (!server()) args.insert(args.end(), {"--user", user});
    return args;
  }
  // The SQLite connection lives only for this call, so no lock of the test's own is left when the
  // next command opens the file. Names need their quotes in `sql` because PostgreSQL folds
  // unquoted ones to lower case.
  void exec(const std::string& sql) {
    if (server()) {
      cluster_->sql(database_, sql);
    } else {
      SQLite::Database d(db, SQLite::OPEN_READWRITE);
      d.exec(sql);
    }
  }
  // A copy of the payroll, for a change tried on it: its target.
  std::string copy() {
    // The counter gives each copy its own name, so one test can make several.
    ++copies_;
    if (!server()) {
      const std::string to = dir.file(fmt::format("copy{}.db", copies_));
      copyDb(db, to);
      return to;
    }
    const std::string name = fmt::format("{}_copy{}", database_, copies_);
    // PostgreSQL refuses to copy a template database that other sessions are connected to. The
    // statement is therefore sent through the "postgres" database, and no store on the payroll may
    // be open when copy() is called.
    cluster_->sql("postgres",
                  fmt::format("CREATE DATABASE \"{}\" TEMPLATE \"{}\"", name, database_));
    return cluster_->uri(name);
  }
  void execOn(const std::string& copyTarget, const std::string& sql) {
    if (server()) {
      const size_t from = copyTarget.find(":///") + 4;
      cluster_->sql(copyTarget.substr(from, copyTarget.find('?') - from), sql);
    } else {
      SQLite::Database d(copyTarget, SQLite::OPEN_READWRITE);
      d.exec(sql);
    }
  }

  // Rows of `table` through the store: the columns asked, each row's texts
  // joined by "|".
  std::vector<std::vector<std::string>> rows(const std::string& table,
                                             std::vector<std::string> columns) {
    std::vector<std::vector<std::string>> found;
    // The store is opened for each call and closed on return, so the caller sees what is committed
    // now and holds no connection during the next command or copy().
    auto store = openStore(target(), Store::Access::Read);
    // A table that does not exist reads as no rows, so the journal can be counted even before
    // anything was written to it.
    if (!store->hasTable(table)) return found;
    RowQuery q;
    q.table = table;
    q.columns = std::move(columns);
    auto c = store->query(q);
    while (c->step()) {
      std::vector<std::string> row;
      for (size_t i = 0; i < c->columns(); ++i) row.push_back(cellOf(c->value(i)));
      found.push_back(std::move(row));
    }
    return found;
  }
  // A header counts as settled once its F_Ingreso is filled; the killed-run test blanks that
  // column beforehand. The employee code is trimmed here and in journaledHeaders(), so that
  // padding cannot make the two sets differ.
  std::set<Header> settledHeaders() {
    std::set<Header> found;
    for (const auto& r : rows("LQE", {"Empleado", "F_Retiro", "F_Ingreso"}))
      if (!isBlank(r[2])) found.emplace(rtrim(r[0]), r[1]);
    return found;
  }
  // Being a set, it holds a header once however often it was settled. Entries for approvals and
  // reopenings are left out.
  std::set<Header> journaledHeaders() {
    std::set<Header> found;
    for (const auto& r : rows("JOURNAL", {"Empleado", "Fecha", "Accion"}))
      if (r[2] == "settle") found.emplace(rtrim(r[0]), r[1]);
    return found;
  }
  // One header's row and lines exactly as stored (kinds of value included).
  std::string storedSettlement(const std::string& employee) {
    // The text is built from the header rows first and the line rows after, each with its row id,
    // then "kind:value" for each column. A row deleted and written again under another id, or a
    // number turned into the same digits as text, thus shows as a change.
    auto store = openStore(target(), Store::Access::Read);
    std::string all;
    for (const TableInfo* t : {&LqeRecord::table(), &LqdRecord::table()}) {
      auto c = store->query(RowQuery::of(*t));
      while (c->step()) {
        // Relies on the employee code being the first column of both tables. All headers of the
        // employee are taken, whatever their termination date.
        if (rtrim(c->value(0).text) != employee) continue;
        all += std::to_string(c->rowid()) + "|";
        for (size_t i = 0; i < c->columns(); ++i) {
          const StoredValue v = c->value(i);
          all += std::to_string(static_cast<int>(v.kind)) + ":" + cellOf(v) + "|";
        }
        all += "\n";
      }
    }
    return all;
  }

  // Has to be declared before db, whose initialiser calls it; members are initialised in the order
  // of their declaration.
  TempDir dir;
  std::string db = dir.file("p.db");

 private:
  static std::unique_ptr<PgCluster> cluster_;
  // The default lets a fixture that works only on a file skip start().
  Where where_ = Where::File;
  std::string database_;
  int copies_ = 0;
};
std::unique_ptr<PgCluster> Payrolls::cluster_;

class Audit : public Payrolls, public ::testing::WithParamInterface<Where> {
 protected:
  void SetUp() override { ASSERT_TRUE(start(GetParam())); }
};

// The name becomes the end of the test's name, as in
// Stores/Audit.KilledRunLeavesEveryEntryWithItsSettlement/OnFile. GoogleTest accepts only letters,
// digits and underscores there, and each name must be unique.
std::string whereName(const ::testing::TestParamInfo<Where>& i) {
  return i.param == Where::File ? "OnFile" : "OnServer";
}

// The run is stopped at a known header, killed with a signal it cannot handle, and the store is
// then read as the dead process left it. The settled headers and the journaled ones must be the
// same set.
TEST_P(Audit, KilledRunLeavesEveryEntryWithItsSettlement) {
  const std::string file = dir.file("built.db");
  // Even the small payroll has to be large enough for a run to reach header 150, the later of the
  // two holds.
  buildPayroll(file, smallScale() ? 200 : 600, 20261224);
  load(file);
  const std::string unsettle = "UPDATE \"LQE\" SET \"F_Ingreso\" = ''";
  exec(unsettle);
  // Neither hold falls on the end of a batch: 5 x 7 = 35 is short of 37 and 2 x 64 = 128 short of
  // 150. The kill therefore hits a batch that is begun but not full.
  for (const auto& [held, batch] : {std::pair<long, size_t>{37, 7}, {150, 64}}) {
    const std::string what = fmt::format("killed after header {} (batches of {})", held, batch);
    RunHold hold(dir.file("hold"), {held}, batch);
    Child child = startCli(as("ana", "settle", {"--global", "--quiet"}), dir.file("run"),
                           {.stdoutToNull = true, .env = hold.env()});
    Finished f;
    bool ended = false;
    ASSERT_TRUE(hold.waitHeld(child, held, f, ended)) << what << "\n" << f.err;
    ::kill(child.pid, SIGKILL);
    f = waitCli(child);
    // Shows that the run died from the kill. A run that had ended by itself would also have
    // matching sets and would prove nothing.
    ASSERT_EQ(f.signal, SIGKILL) << what;
    if (!server()) {
      EXPECT_EQ(integrity(db), "ok") << what;
    }
    const std::set<Header> settled = settledHeaders(), journaled = journaledHeaders();
    EXPECT_FALSE(settled.empty()) << what << ": the committed batches survive";
    // Fewer than `held` headers means that the work of the open batch is gone, as it should be,
    // and not partly kept.
    EXPECT_LT(settled.size(), static_cast<size_t>(held)) << what;
    EXPECT_EQ(settled, journaled) << what;
    // What survived is a whole chain.
    CliResult v = runCli({"verify", target()});
    EXPECT_EQ(v.exitCode, 0) << what << "\n" << v.out << v.err;
    // Only the headers are blanked; the journal keeps the entries of the first round. The sets
    // match in the second round because it gets further and settles those headers, at most 36,
    // again.
    exec(unsettle);
  }
}

// Starts each test from the demo payroll settled by ana, which leaves luis free to approve even
// under the two-person rule.
class Approval : public Audit {
 protected:
  void SetUp() override {
    Audit::SetUp();
    // A failed ASSERT in Audit::SetUp() returns from that function only. Without this check,
    // load() would go on to use a cluster that never started.
    if (HasFatalFailure()) return;
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runCli({"demo", demo}).exitCode, 0);
    load(demo);
    CliResult s = runCli(as("ana", "settle", {"--global"}));
    ASSERT_EQ(s.exitCode, 0) << s.err;
  }
};

// The order matters: approve, take a snapshot, change the salary, try the runs, compare, then
// reopen. The snapshot is compared before the reopening, since the settlement after it is meant to
// differ.
TEST_P(Approval, ApprovedHeaderSurvivesEveryRunByteForByte) {
  CliResult a = runCli(as("luis", "approve", {"--employee", "1002", "--by", "luis"}));
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_NE(a.out.find("approved by luis"), std::string::npos) << a.out;
  const std::string approved = storedSettlement("1002");
  // Guards the comparisons below: two empty snapshots would be equal as well.
  ASSERT_NE(approved.find("CES"), std::string::npos) << approved;
  // The data changes afterwards: a run would settle it otherwise.
  exec("UPDATE \"HSL\" SET \"Salario\" = \"Salario\" * 2 WHERE \"Empleado\" = '1002'");

  // A global run passes over the approved header, says so and still succeeds. Asking for that
  // employee by name, further down, is an error instead.
  CliResult g = runCli(as("ana", "settle", {"--global", "--json"}));
  EXPECT_EQ(g.exitCode, 0) << g.err;
  EXPECT_NE(g.err.find("employee 1002 terminated 2024-05-15: approved by luis"), std::string::npos)
      << g.err;
  if (server()) {
    // The worker processes of a run pass it over too.
    CliResult w = runCli(as("ana", "settle", {"--global", "--jobs", "2", "--quiet"}));
    EXPECT_EQ(w.exitCode, 0) << w.err;
    EXPECT_NE(w.err.find("employee 1002 terminated 2024-05-15: approved by luis"),
              std::string::npos)
        << w.err;
  }
  CliResult p = runCli(as("ana", "settle", {"--employee", "1002"}));
  EXPECT_EQ(p.exitCode, 1);
  EXPECT_NE(p.err.find("approved by luis"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("reopen"), std::string::npos) << p.err;
  EXPECT_EQ(storedSettlement("1002"), approved);

  // verify: the figures no longer follow from the salary history.
  CliResult v = runCli({"verify", target(), "--json"});
  EXPECT_EQ(v.exitCode, 1) << v.out;
  const nlohmann::json j = nlohmann::json::parse(v.out);
  // Exactly one header differs, and HSL, the table changed above, is the only input named as the
  // cause.
  ASSERT_EQ(j["differing"].size(), 1u) << v.out;
  EXPECT_EQ(j["differing"][0]["employee"], "1002");
  EXPECT_EQ(j["differing"][0]["inputs"], nlohmann::json::array({"HSL"})) << v.out;

  // Reopened on the record, it is settled again.
  CliResult r = runCli(
      as("luis", "reopen", {"--employee", "1002", "--reason", "salary corrected", "--by", "luis"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  CliResult again = runCli(as("ana", "settle", {"--employee", "1002"}));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // The doubled salary takes effect now, which shows that the approval, and not a change without
  // consequence, had kept the figures still.
  EXPECT_NE(storedSettlement("1002"), approved);
  CliResult h = runCli({"history", target(), "--employee", "1002"});
  EXPECT_EQ(h.exitCode, 0) << h.err;
  for (const char* said : {"settled by ana", "approved by luis",
                           "reopened by luis: salary corrected", "amount changed: CES"})
    EXPECT_NE(h.out.find(said), std::string::npos) << said << "\n" << h.out;
}

TEST_P(Approval, RefusedApprovals) {
  // Two people: whoever ran the settlement may not approve it.
  exec("INSERT INTO \"AJUSTES\" (\"DosPersonas\") VALUES ('S')");
  CliResult same = runCli(as("ana", "approve", {"--employee", "1001", "--by", "ana"}));
  EXPECT_EQ(same.exitCode, 1);
  EXPECT_NE(same.err.find("second person"), std::string::npos) << same.err;
  // Lines changed by hand after the settlement.
  exec(
      "UPDATE \"LQD\" SET \"Valor1\" = \"Valor1\" + 1 WHERE \"Empleado\" = '1003' AND "
      "\"Concepto\" = 'CES'");
  CliResult changed = runCli(as("luis", "approve", {"--employee", "1003", "--by", "luis"}));
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("changed after its settlement"), std::string::npos) << changed.err;
  // The rest of the run at once, with the count.
  CliResult all = runCli(as("luis", "approve", {"--global", "--by", "luis"}));
  EXPECT_EQ(all.exitCode, 0) << all.err;
  // The one left out is 1003, whose line was edited above. 1001 is among the six: the refusal to
  // ana did not block it for luis, as the next command confirms. A header left out does not make
  // the command fail.
  EXPECT_NE(all.err.find("approved 6 header(s) of the run, 1 not approved"), std::string::npos)
      << all.err;
  CliResult twice = runCli(as("luis", "approve", {"--employee", "1001", "--by", "luis"}));
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("already approved"), std::string::npos) << twice.err;
  EXPECT_EQ(runCli({"verify", target()}).exitCode, 0);
}

TEST_P(Approval, HandEditOfTheJournalIsFound) {
  // The untouched journal has to pass first, so that each failure below can only come from its
  // edit.
  ASSERT_EQ(runCli({"verify", target()}).exitCode, 0);
  const struct {
    const char* what;
    const char* sql;
    const char* said;
  } kEdits[] = {
      {"an amount",
       "UPDATE \"JOURNAL\" SET \"Despues\" = replace(\"Despues\", '1', '2') WHERE \"Secuencia\" = "
       "2",
       "journal entry 2 (employee"},
      {"the user", "UPDATE \"JOURNAL\" SET \"Usuario\" = 'nobody' WHERE \"Secuencia\" = 3",
       "journal entry 3"},
      // The run's identity is kept with its first entry; the others read it there.
      {"the run's user", "UPDATE \"JOURNAL\" SET \"Usuario\" = 'nobody' WHERE \"Secuencia\" = 1",
       "journal entry 2 (employee"},
      // So is the configuration's fingerprint.
      {"the run's configuration",
       "UPDATE \"JOURNAL\" SET \"Entradas\" = replace(\"Entradas\", '\"configuration\":\"', "
       "'\"configuration\":\"0') WHERE \"Secuencia\" = 1",
       "journal entry 1 (employee"},
      {"an entry removed", "DELETE FROM \"JOURNAL\" WHERE \"Secuencia\" = 4",
       "journal entry 4 is missing"},
  };
  for (const auto& e : kEdits) {
    // Each edit gets its own copy; on a shared one, the break left by an earlier edit would make
    // verify fail for the later ones too.
    const std::string edited = copy();
    execOn(edited, e.sql);
    CliResult v = runCli({"verify", edited});
    EXPECT_EQ(v.exitCode, 1) << e.what << "\n" << v.out;
    EXPECT_NE(v.out.find(e.said), std::string::npos) << e.what << "\n" << v.out;
  }
  // No command takes the journal's tables.
  const std::string csv = dir.file("journal.csv");
  {
    std::ofstream f(csv);
    f << "Secuencia,Accion\n99,settle\n";
  }
  for (const char* table : {"JOURNAL", "APROBADO"}) {
    CliResult i = runCli({"import", target(), table, csv});
    EXPECT_EQ(i.exitCode, 1) << table;
    EXPECT_NE(i.err.find(fmt::format("unknown table '{}'", table)), std::string::npos) << i.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Audit, ::testing::Values(Where::File, Where::Server), whereName);
INSTANTIATE_TEST_SUITE_P(Stores, Approval, ::testing::Values(Where::File, Where::Server),
                         whereName);

// On a server the journal's user is the role the server authenticated, and
// --user and --by must name it; the two-person rule compares roles.
class ServerRoles : public Payrolls {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start(Where::Server));
    const std::string demo = dir.file("demo.db");
    ASSERT_EQ(runCli({"demo", demo}).exitCode, 0);
    load(demo);
    exec("INSERT INTO \"AJUSTES\" (\"DosPersonas\") VALUES ('S')");
  }
};

// The cases build on each other and must keep their order. ana settles everyone, then luis settles
// 1002 again, so each of them may approve only the header that the other settled last.
TEST_F(ServerRoles, TheUserIsTheRoleConnected) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* said;  // in the error, when refused
  } kCases[] = {
      {{"settle", target("ana"), "--global", "--user", "luis"},
       1,
       "--user luis: the server authenticated this connection as role ana"},
      {{"settle", target("ana"), "--global", "--user", "ana", "--quiet"}, 0, ""},
      {{"settle", target("luis"), "--employee", "1002"}, 0, ""},
      {{"approve", target("ana"), "--employee", "1001", "--by", "luis"},
       1,
       "--by luis: the server authenticated this connection as role ana"},
      {{"approve", target("luis"), "--employee", "1001", "--by", "luis", "--user", "ana"},
       1,
       "--user ana: the server authenticated this connection as role luis"},
      // Two people: ana settled 1001, luis 1002.
      {{"approve", target("ana"), "--employee", "1001", "--by", "ana"}, 1, "second person"},
      {{"approve", target("luis"), "--employee", "1002", "--by", "luis"}, 1, "second person"},
      {{"approve", target("luis"), "--employee", "1001", "--by", "luis"}, 0, ""},
      {{"approve", target("ana"), "--employee", "1002", "--by", "ana"}, 0, ""},
      {{"reopen", target("luis"), "--employee", "1002", "--reason", "typo", "--by", "ana"},
       1,
       "--by ana: the server authenticated this connection as role luis"},
      {{"reopen", target("luis"), "--employee", "1002", "--reason", "typo", "--by", "luis"}, 0, ""},
  };
  for (const auto& c : kCases) {
    const std::string what = fmt::format("{}", fmt::join(c.args, " "));
    const size_t entries = rows("JOURNAL", {"Secuencia"}).size();
    CliResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << what << "\n" << r.err;
      // Compared with the count taken just before the command: a refusal must not leave a trace in
      // the journal.
      EXPECT_EQ(rows("JOURNAL", {"Secuencia"}).size(), entries) << what << ": nothing journaled";
    }
  }
  // Every entry names the role that wrote it.
  std::multiset<std::string> users;
  // Entries with an empty user are passed over because only the first entry of a run carries it.
  // The global run thus adds "settle ana" once and not once per header.
  for (const auto& r : rows("JOURNAL", {"Accion", "Usuario", "Por"}))
    if (!r[1].empty()) users.insert(r[0] + " " + r[1] + (r[2].empty() ? "" : " by " + r[2]));
  // Five commands of the table are accepted and each gives one element here. A multiset would also
  // show an entry written twice.
  EXPECT_EQ(users, (std::multiset<std::string>{"settle ana", "settle luis", "approve luis by luis",
                                               "approve ana by ana", "reopen luis by luis"}));
  CliResult h = runCli({"history", target(), "--employee", "1002"});
  for (const char* said :
       {"settled by ana", "settled by luis", "approved by ana", "reopened by luis: typo"})
    EXPECT_NE(h.out.find(said), std::string::npos) << said << "\n" << h.out;
  EXPECT_EQ(runCli({"verify", target()}).exitCode, 0);
}

// What does not depend on the store: the statements and the explanation.
class ApprovalOnFile : public Payrolls {
 protected:
  // The demo is written straight to db and start() is not called, as where_ already stands for a
  // file.
  void SetUp() override {
    ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
    CliResult s = runCli(as("ana", "settle", {"--global"}));
    ASSERT_EQ(s.exitCode, 0) << s.err;
  }
};

TEST_F(ApprovalOnFile, StatementsShowTheApprovalOrADraft) {
  const std::string draft = dir.file("draft.html"), dry = dir.file("dry.html");
  CliResult s = runCli({"settle", db, "--employee", "1001", "--html", draft});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_EQ(s.out.find("DRAFT"), std::string::npos) << "the run's report stays as it was";
  EXPECT_NE(readFile(draft).find("DRAFT, not approved (run "), std::string::npos);
  // The dry run stands between the settlement and the approval of the same header, and the
  // approval below still succeeds.
  ASSERT_EQ(runCli({"settle", db, "--employee", "1001", "--dry-run", "--html", dry}).exitCode, 0);
  EXPECT_EQ(readFile(dry).find("DRAFT"), std::string::npos)
      << "a dry run is no settlement on record";
  const std::string html = dir.file("approved.html"), pdf = dir.file("approved.pdf");
  CliResult a =
      runCli({"approve", db, "--employee", "1001", "--by", "luis", "--html", html, "--pdf", pdf});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  const std::string page = readFile(html);
  EXPECT_NE(page.find("; approved by luis on "), std::string::npos);
  EXPECT_EQ(page.find("DRAFT"), std::string::npos);
  // The final "-" sends the text to standard output, where runProgram() collects it; the PDF
  // itself cannot be searched for the phrase.
  CliResult text = finiquito::testing::runProgram("pdftotext", {"-layout", pdf, "-"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("approved by luis"), std::string::npos) << text.out;
  EXPECT_NE(a.out.find("; approved by luis on "), std::string::npos) << a.out;
  // In Spanish too.
  const std::string es = dir.file("es.html");
  ASSERT_EQ(runCli({"settle", db, "--employee", "1002", "--lang", "es", "--html", es}).exitCode, 0);
  EXPECT_NE(readFile(es).find("BORRADOR, sin aprobar (corrida "), std::string::npos);
}

// A journal whose hashes earlier versions wrote in hexadecimal: verified as
// it stands, a hand edit still found.
TEST_F(ApprovalOnFile, HexadecimalHashesOfEarlierVersionsVerify) {
  std::vector<JournalRow> entries;
  {
    auto store = openStore(db, Store::Access::Read);
    JournalStore(*store).forEach(nullptr, [&](const JournalRow& r) { entries.push_back(r); });
  }
  ASSERT_GT(entries.size(), 3u);
  // 32 bytes take 44 characters in base64: 40 for the first 30 bytes, then three and one "=" for
  // the last two.
  EXPECT_EQ(entries.front().hash.size(), 44u) << "base64";
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    std::string previous;
    for (JournalRow& r : entries) {
      // Each hash covers the one before it, so the whole chain is rebuilt in order: the
      // predecessor's hexadecimal hash goes in before the entry's own is computed. Converting the
      // stored hashes one by one, without this, would break every link.
      r.previous = previous;
      const std::string base64 = journalHash(r);
      unsigned char digest[48];
      // EVP_DecodeBlock counts the padding as data: 44 characters give 44 / 4 x 3 = 33 bytes, the
      // last of them a zero to be ignored. The buffer of 48 leaves room for it.
      ASSERT_EQ(EVP_DecodeBlock(digest, reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size())),
                33);  // 32 bytes and the padding's
      previous.clear();
      // Two digits for each byte, with leading zeros, so 64 characters in all; the 33rd byte is
      // left out.
      for (int i = 0; i < 32; ++i) previous += fmt::format("{:02x}", digest[i]);
      SQLite::Statement u(d, "UPDATE JOURNAL SET Hash = ? WHERE Secuencia = ?");
      u.bind(1, previous);
      u.bind(2, static_cast<int64_t>(r.sequence));
      ASSERT_EQ(u.exec(), 1);
    }
  }
  CliResult v = runCli({"verify", db});
  EXPECT_EQ(v.exitCode, 0) << v.out;
  {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    // The shortest hash has 64 characters, so none was left in base64 with 44 and verify did not
    // rewrite any.
    EXPECT_EQ(d.execAndGet("SELECT min(length(Hash)) FROM JOURNAL").getInt(), 64);
  }
  exec("UPDATE JOURNAL SET Despues = replace(Despues, '1', '2') WHERE Secuencia = 2");
  v = runCli({"verify", db});
  EXPECT_EQ(v.exitCode, 1) << v.out;
  EXPECT_NE(v.out.find("journal entry 2 (employee"), std::string::npos) << v.out;
}

TEST_F(ApprovalOnFile, HistoryKeepsTheExplanationRecordedWithTheRun) {
  ASSERT_EQ(runCli({"settle", db, "--employee", "1001", "--record-explain"}).exitCode, 0);
  CliResult h = runCli({"history", db, "--employee", "1001", "--json"});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  const nlohmann::json j = nlohmann::json::parse(h.out);
  // One entry from the global run in SetUp() and one from the run above, oldest first, so index 1
  // is the run that recorded its explanation.
  ASSERT_EQ(j["entries"].size(), 2u) << h.out;
  EXPECT_TRUE(j["entries"][0]["explanation"].is_null()) << "the Global run recorded none";
  const nlohmann::json& x = j["entries"][1]["explanation"];
  ASSERT_TRUE(x.is_object()) << h.out;
  ASSERT_FALSE(x["lines"].empty());
  EXPECT_FALSE(x["lines"][0]["steps"].empty());
  EXPECT_TRUE(j["entries"][1]["changes"].empty()) << "settled again on the same data";
  CliResult text = runCli({"history", db, "--employee", "1001"});
  EXPECT_NE(text.out.find("explanation recorded with the run:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("no line changed"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace finiquito::reliability
