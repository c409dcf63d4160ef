// The command line on a PostgreSQL server: what a wrong connection string,
// a refused password, a server that is down, a database without our tables
// or with a column missing do to each command (a clear error, exit 1,
// nothing written, never the password), and the run lock that the commands
// that write take on the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "finiquito/records.hpp"
#include "records/tables.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/pg_cluster.hpp"

namespace finiquito::testing {
namespace {

class PgCliTest : public PgTest {
 protected:
  TempDir dir;
};

TEST_F(PgCliTest, InitAndSettleOnTheServer) {
  const CliResult init = runCli({"init", uri()});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(sql("SELECT count(*) FROM \"EMP\""), "0");
  // A second init does not write over the tables.
  const CliResult again = runCli({"init", uri()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("holds the tables of a finiquito database already"), std::string::npos)
      << again.err;
  const CliResult run = runCli({"settle", uri(), "--global", "--quiet"});
  EXPECT_EQ(run.exitCode, 1);  // no VSY, VLD, PCE rows: refused before anyone is settled
  EXPECT_NE(run.err.find("VSY"), std::string::npos) << run.err;
}

// Every failure to reach the database: a clear error naming it without the
// password, exit status 1, nothing written.
TEST_F(PgCliTest, ConnectionFaultsAreClearErrors) {
  cluster().createClerk("s3cret-horse");
  const std::string host = cluster().folder();
  const std::string empty = cluster().newDatabase();
  const std::string withTables = cluster().newDatabase();
  ASSERT_EQ(runCli({"init", cluster().uri(withTables)}).exitCode, 0);
  cluster().sql(withTables, "ALTER TABLE \"HSL\" DROP COLUMN \"Salario\"");
  struct Case {
    std::string target, says;
  };
  const std::vector<Case> cases = {
      {"postgresql://clerk:s3cret-horse@/" + database() + "?host=" + host + "&nonsense=1",
       "is not a valid PostgreSQL connection string"},
      {"postgresql://clerk:wrong-horse@/" + database() + "?host=" + host,
       "password authentication failed"},
      {"postgresql://clerk:s3cret-horse@/nosuchdb?host=" + host, "\"nosuchdb\" does not exist"},
      {"postgresql://clerk:s3cret-horse@/" + empty + "?host=" + host, "table EMP is missing"},
      {"postgresql://clerk:s3cret-horse@/" + withTables + "?host=" + host,
       "table HSL has no column Salario"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settle", c.target, "--global"},
          {"settle", c.target, "--employee", "E1"},
          {"explain", c.target, "--employee", "E1"},
          {"copy", c.target, (dir.path / "out.db").string()}}) {
      const CliResult r = runCli(args);
      EXPECT_EQ(r.exitCode, 1) << args[0] << " " << c.target << "\n" << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << args[0] << " " << c.target << "\n"
                                                       << r.err;
      EXPECT_EQ(r.err.find("horse"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("horse"), std::string::npos) << r.out;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path / "out.db"));
  EXPECT_EQ(
      cluster().sql(empty,
                    "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"),
      "0");
  // The password from the environment is not shown either.
  const CliResult r =
      runCli({"settle", "postgresql://clerk@/" + database() + "?host=" + host, "--global"},
             {{"PGPASSWORD", "wrong-horse"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("password authentication failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("horse"), std::string::npos) << r.err;
}

TEST_F(PgCliTest, AServerThatIsDownIsAClearError) {
  ASSERT_EQ(runCli({"init", uri()}).exitCode, 0);
  cluster().halt();
  const CliResult r = runCli({"settle", uri(), "--global"});
  cluster().launch();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot connect to postgresql:///" + database()), std::string::npos)
      << r.err;
}

// Another writer holds the server's run lock: a run waits, says so, and
// settles once the lock is free.
TEST_F(PgCliTest, ARunWaitsForTheServersRunLock) {
  const std::string file = (dir.path / "demo.db").string();
  ASSERT_EQ(runCli({"demo", file}).exitCode, 0);
  ASSERT_EQ(runCli({"copy", file, uri()}).exitCode, 0);
  PGconn* holder = PQconnectdb(uri().c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PQclear(PQexec(holder, "SELECT pg_advisory_lock(7379550863577409908)"));
  const std::string err = (dir.path / "err").string();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(FINIQUITO_CLI_PATH, FINIQUITO_CLI_PATH, "settle", uri().c_str(), "--global", "--quiet",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until it says that it waits (bounded: a run that does not wait settles
  // and ends, which the check below sees).
  auto said = [&] {
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 6000 && said().find("waiting for another run") == std::string::npos; ++i) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(ended) << "the run did not wait: " << said();
  EXPECT_EQ(sql("SELECT count(*) FROM \"LQD\""), "0");
  PQclear(PQexec(holder, "SELECT pg_advisory_unlock(7379550863577409908)"));
  PQfinish(holder);
  if (!ended) ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said();
  EXPECT_EQ(sql("SELECT count(*) FROM \"LQD\""), "64");
}

// Every command takes a connection string where it takes a file, and does
// on the server what it does on a file: the same tables, the same outputs.
// A password in the connection string is shown nowhere.
TEST_F(PgCliTest, EveryCommandDoesOnTheServerWhatItDoesOnAFile) {
  cluster().createClerk("s3cret-horse");
  const std::string server =
      "postgresql://clerk:s3cret-horse@/" + database() + "?host=" + cluster().folder();
  const std::string file = (dir.path / "demo.db").string();
  auto both = [&](std::vector<std::string> args) {
    std::vector<std::string> onServer = args;
    for (std::string& a : args)
      if (a == "DB") a = file;
    for (std::string& a : onServer)
      if (a == "DB") a = server;
    const CliResult f = runCli(args), s = runCli(onServer);
    EXPECT_EQ(s.exitCode, f.exitCode) << onServer[0] << "\n" << s.err << "\n" << f.err;
    EXPECT_EQ(s.err.find("horse"), std::string::npos) << s.err;
    EXPECT_EQ(s.out.find("horse"), std::string::npos) << s.out;
    return std::make_pair(f, s);
  };
  both({"demo", "DB"});
  const std::string csv = (dir.path / "vsv.csv").string();
  std::ofstream(csv) << "Nombre,Valor\nTOPE,99\n";
  both({"import", "DB", "VSV", csv});
  for (const TableInfo* t : allTables()) {
    auto [f, s] = both({"export", "DB", t->name});
    EXPECT_EQ(s.out, f.out) << t->name;
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"settle", "DB", "--global", "--dry-run", "--json"},
           {"explain", "DB", "--employee", "1001", "--json"},
           {"compare", "DB", "--employee", "1002", "--date", "2024-12-31", "--json"},
           {"provision", "DB", "--as-of", "2024-12-31", "--json"},
           {"settle", "DB", "--employee", "1003", "--csv"},
           {"settle", "DB", "--global", "--json"}}) {
    auto [f, s] = both(args);
    EXPECT_EQ(s.out, f.out) << args[0];
  }
  for (const TableInfo* t : {&LqdRecord::table(), &LqeRecord::table()}) {
    auto [f, s] = both({"export", "DB", t->name});
    EXPECT_EQ(s.out, f.out) << t->name;
  }
  // check finds the same (it names its database, without the password).
  auto [f, s] = both({"check", "DB"});
  EXPECT_NE(s.out.find("postgresql://clerk@/" + database()), std::string::npos) << s.out;
  const std::string init = cluster().newDatabase(), gen = cluster().newDatabase();
  for (const std::string& db : {init, gen})
    cluster().sql(db, "ALTER DATABASE \"" + db + "\" OWNER TO clerk");
  const CliResult starter =
      runCli({"init", "postgresql://clerk:s3cret-horse@/" + init + "?host=" + cluster().folder(),
              "--starter"});
  EXPECT_EQ(starter.exitCode, 0) << starter.err;
  EXPECT_EQ(starter.err.find("horse"), std::string::npos) << starter.err;
  const CliResult generated =
      runCli({"gen", "postgresql://clerk:s3cret-horse@/" + gen + "?host=" + cluster().folder(),
              "--employees", "20"});
  EXPECT_EQ(generated.exitCode, 0) << generated.err;
  EXPECT_EQ(generated.err.find("horse"), std::string::npos) << generated.err;
  EXPECT_EQ(cluster().sql(gen, "SELECT count(*) FROM \"EMP\""), "20");
}

}  // namespace
}  // namespace finiquito::testing
