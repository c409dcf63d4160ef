// Dry runs, explanations, what-ifs and provisions write nothing: every table
// is as it was after them (every table's export unchanged), they give the
// figures a real run gives, and they work on a database the user may only
// read.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "records/tables.hpp"
#include "support/cli.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Runs the program on a demo database and judges it by its exit code, its output and the database
// it leaves behind. The tests use the program's own export command to take a snapshot of the
// tables before the commands and compare it with a new one afterwards. One test pairs a dry run
// with a real run on a copy, and another goes through runReadOnly, which gives up root rights so
// that file permissions count. Rows that a test adds go in through a connection that is closed
// before the program starts.
class CliSandboxTest : public DemoDbTest {
 protected:
  // Every table of the database as its export writes it.
  std::map<std::string, std::string> exports(const std::string& database) {
    std::map<std::string, std::string> all;
    for (const TableInfo* t : allTables()) {
      CliResult r = runCli({"export", database, t->name});
      // A function that returns a value cannot use ASSERT_EQ, so a failed export is reported and
      // the map still gets whatever was printed.
      EXPECT_EQ(r.exitCode, 0) << t->name << ": " << r.err;
      all[t->name] = r.out;
    }
    return all;
  }
};

TEST_F(CliSandboxTest, NothingIsWrittenAndEveryTableIsAsItWas) {
  // Earlier automatic lines and a line entered by hand, so that a run would
  // have something to remove, keep and rewrite.
  ASSERT_EQ(runCli({"settle", db, "--global", "--quiet"}).exitCode, 0);
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(
        "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
        "VALUES ('1002', '2024-05-15', 'BON', 0, 250000, 0, 0, 'acuerdo', 'M')");
    // The real run has already stored its figures, so writing the same ones again could go unseen.
    // The value 1 is one that a run would replace, which makes a stray write to this header show
    // up.
    d.exec("UPDATE LQE SET SalarioBase = 1 WHERE Empleado = '1001'");
  }
  const auto before = exports(db);
  const std::string html = (dir / "out.html").string();
  const std::vector<std::vector<std::string>> commands = {
      {"settle", db, "--global", "--dry-run", "--json"},
      {"settle", db, "--global", "--dry-run", "--csv"},
      {"settle", db, "--employee", "1002", "--dry-run", "--html", html},
      {"explain", db, "--employee", "1002", "--html", html},
      {"explain", db, "--employee", "1005", "--json"},
      {"compare", db, "--employee", "1001", "--date", "2024-06-30", "--date", "2024-12-31",
       "--reason", "DSJ", "--reason", "REN"},
      {"compare", db, "--employee", "1002", "--date", "2024-05-15", "--json"},
      {"provision", db, "--as-of", "2024-12-31", "--json"},
      {"provision", db, "--as-of", "2024-12-31", "--csv", "--html", html},
  };
  for (const auto& c : commands) {
    CliResult r = runCli(c);
    EXPECT_EQ(r.exitCode, 0) << c[0] << " " << c[2] << ": " << r.err;
    EXPECT_FALSE(r.out.empty()) << c[0];
    // Exported after each command and not once at the end, so that a failure names the command.
    // The first snapshot is not renewed: a change made by one command is reported for those after
    // it as well.
    const auto after = exports(db);
    for (const auto& [table, csv] : before)
      EXPECT_EQ(after.at(table), csv) << c[0] << " " << c[2] << " changed " << table;
  }
}

TEST_F(CliSandboxTest, ADryRunGivesWhatTheRunWritesAndShowsTheLinesEnteredByHand) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(
        "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
        "VALUES ('1002', '2024-05-15', 'BON', 0, 250000, 0, 0, 'acuerdo', 'M')");
  }
  // The dry run comes first, on the database that the copy is then made from, so both runs start
  // from the same rows as long as the dry run wrote nothing.
  CliResult dry = runCli({"settle", db, "--global", "--dry-run", "--json"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const std::string copy = (dir / "copy.db").string();
  std::filesystem::copy_file(db, copy);
  CliResult real = runCli({"settle", copy, "--global", "--json"});
  ASSERT_EQ(real.exitCode, 0) << real.err;
  nlohmann::json a = nlohmann::json::parse(dry.out), b = nlohmann::json::parse(real.out);
  EXPECT_TRUE(a["dry_run"].get<bool>());
  EXPECT_FALSE(b["dry_run"].get<bool>());
  EXPECT_EQ(a["lines"], b["lines"]);
  EXPECT_EQ(a["kept"], b["kept"]);
  EXPECT_EQ(a["summary"]["earnings"], b["summary"]["earnings"]);
  EXPECT_EQ(a["messages"], b["messages"]);
  // Two empty or absent lists would also compare equal, so the size shows that the kept line is
  // really there. It also guards the index below.
  ASSERT_EQ(a["kept"].size(), 1u);
  EXPECT_EQ(a["kept"][0]["mark"], "M");
  // The table says that nothing was written.
  CliResult table = runCli({"settle", db, "--employee", "1002", "--dry-run"});
  EXPECT_NE(table.out.find(
                "1 header(s) settled, 10 line(s) would be written (dry run: nothing was written)"),
            std::string::npos)
      << table.out;
}

// Runs the program as a user who may only read the database: as an
// unprivileged user when the tests run as root (whom no permission stops).
CliResult runReadOnly(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
  // Both streams go to files that the parent reads once the child has ended. With pipes it would
  // have to empty them while waiting, or a long output could block the child.
  const std::string out = (scratch / "ro.out").string(), err = (scratch / "ro.err").string();
  // Built before the fork, so that the child has little left to do but open files, change user and
  // exec.
  ChildCommand command(FINIQUITO_CLI_PATH, args, {}, false);
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before the change of user, so the output files belong to the tests' own user, who can
    // truncate them again in the next call.
    int in = ::open("/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // The group goes first, because after setuid the process no longer has the right to change it.
    // _exit leaves without running exit handlers or flushing buffers copied from the parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(126);
    command.exec();
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  // A child ended by a signal gets 128 plus the signal's number, as a shell reports it: signal 9
  // gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

TEST_F(CliSandboxTest, AllFourWorkOnADatabaseTheUserMayOnlyRead) {
  // An auditor's copy: the file and its folder read-only, no write-ahead
  // log beside it.
  const std::filesystem::path audit = dir / "audit";
  std::filesystem::create_directories(audit);
  const std::string ro = (audit / "p.db").string();
  std::filesystem::copy_file(db, ro);
  const auto before = exports(ro);
  const std::filesystem::path scratch = dir / "scratch";
  std::filesystem::create_directories(scratch);
  std::filesystem::permissions(scratch, std::filesystem::perms::all);
  std::filesystem::permissions(ro, std::filesystem::perms::owner_read |
                                       std::filesystem::perms::group_read |
                                       std::filesystem::perms::others_read);
  // SQLite makes its journal and log files beside the database, so the folder loses its write
  // permission as well as the file. The execute bits stay, because without them nothing in the
  // folder could be opened.
  std::filesystem::permissions(
      audit, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                 std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  // Names no database, so 126 (the change of user failed) or 127 (exec returned) says nothing
  // about the permissions under test.
  CliResult probe = runReadOnly({"--version"}, scratch);
  if (probe.exitCode == 126 || probe.exitCode == 127)
    GTEST_SKIP() << "the program cannot be run as an unprivileged user here";

  // A real run cannot write it.
  CliResult real = runReadOnly({"settle", ro, "--employee", "1002"}, scratch);
  EXPECT_EQ(real.exitCode, 1) << real.out;
  EXPECT_NE(real.err.find("cannot be written"), std::string::npos) << real.err;

  const std::vector<std::vector<std::string>> commands = {
      {"settle", ro, "--global", "--dry-run", "--json"},
      {"explain", ro, "--employee", "1002", "--json"},
      {"compare", ro, "--employee", "1001", "--date", "2024-12-31", "--json"},
      {"provision", ro, "--as-of", "2024-12-31", "--json"},
  };
  for (const auto& c : commands) {
    CliResult r = runReadOnly(c, scratch);
    ASSERT_EQ(r.exitCode, 0) << c[0] << ": " << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    // The counts come from the demo data and show that the rows were really read, not just that
    // the program ended well.
    if (c[0] == "settle") {
      EXPECT_EQ(j["lines"].size(), 64u);
    }
    if (c[0] == "explain") {
      // Ten, as in the dry run for 1002 above, where the line entered by hand was not counted.
      EXPECT_EQ(j["lines"].size(), 10u);
      EXPECT_EQ(j["lines"][0]["description"], "Cesantías") << "the names are read too";
    }
    if (c[0] == "compare") {
      EXPECT_TRUE(j["scenarios"][0]["settled"].get<bool>());
    }
    if (c[0] == "provision") {
      EXPECT_EQ(j["settled"], 7);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(ro + "-wal"));
  const auto after = exports(ro);
  for (const auto& [table, csv] : before) EXPECT_EQ(after.at(table), csv) << table;
}

}  // namespace
}  // namespace finiquito::testing
