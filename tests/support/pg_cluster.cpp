/*
 * Runs a private PostgreSQL server through a shell script and talks to it with libpq. A forked
 * child holds the cluster while its standard input stays open, and the one line read from it, the
 * cluster's folder, tells the parent that the server is ready. Connections, halt and launch all
 * work from that folder. The gtest fixture shares one cluster and gives each test a new database.
 */
#include "support/pg_cluster.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace finiquito::testing {

namespace {
const std::string kScript = std::string(FINIQUITO_SOURCE_DIR) + "/scripts/pg-cluster.sh";

// Runs the script with `args` and waits for it; its output, or
// std::runtime_error with it when it fails.
std::string runScript(const std::vector<std::string>& args) {
  std::string command = "bash '" + kScript + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  // popen reads standard output only; the merge puts the script's errors into the exception.
  command += " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + kScript);
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = ::pclose(p);
  if (status != 0) throw std::runtime_error(command + " failed: " + out);
  return out;
}
}  // namespace

PgCluster::PgCluster() {
  int in[2], out[2];
  // Close-on-exec keeps the pipe's write end out of the script. With a copy of it, the script
  // would never see its own input end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  holder_ = ::fork();
  if (holder_ < 0) throw std::runtime_error("fork failed");
  // The copies made by dup2 lose close-on-exec and so survive into bash.
  if (holder_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execlp("bash", "bash", kScript.c_str(), "hold", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  pipe_ = in[1];
  // The script prints the folder once the server accepts connections, or
  // ends (its errors go to the test's stderr).
  std::string line;
  char c = 0;
  // Ends at the newline, or at end of file when the script dies, which shows only because the
  // parent has closed its copy of out[1].
  for (;;) {
    const ssize_t n = ::read(out[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  ::close(out[0]);
  // The destructor does not run when a constructor throws, so pipe and child are released here.
  if (line.empty() || line[0] != '/') {
    ::close(pipe_);
    pipe_ = -1;
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
    throw std::runtime_error("the PostgreSQL test cluster did not start (" + kScript + " hold)");
  }
  folder_ = line;
}

PgCluster::~PgCluster() {
  // Closing comes first: it ends the script's input, and waiting before that would block forever.
  if (pipe_ >= 0) ::close(pipe_);
  if (holder_ > 0) ::waitpid(holder_, nullptr, 0);
}

// libpq takes a host that starts with a slash as the folder of a Unix socket.
std::string PgCluster::uri(const std::string& db, const std::string& user) const {
  return "postgresql:///" + db + "?host=" + folder_ + "&user=" + user;
}

std::string PgCluster::sql(const std::string& db, const std::string& statements) {
  PGconn* c = PQconnectdb(uri(db).c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string why = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot connect to the test cluster: " + why);
  }
  // Several statements in one call run as one transaction unless they say otherwise, and only the
  // last result comes back.
  PGresult* r = PQexec(c, statements.c_str());
  const ExecStatusType s = PQresultStatus(r);
  std::string value;
  if (s == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) value = PQgetvalue(r, 0, 0);
  const bool ok = s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
  // Copied before PQclear frees the message.
  std::string why = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("test cluster: " + statements + ": " + why);
  return value;
}

std::string PgCluster::newDatabase(std::string name) {
  if (name.empty()) name = "t" + std::to_string(++databases_);
  // Only template0 accepts an encoding and locale that differ from the template's. CREATE DATABASE
  // cannot run inside a transaction, so it is sent alone.
  sql("postgres", "CREATE DATABASE \"" + name +
                      "\" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
  return name;
}

void PgCluster::createClerk(const std::string& password) {
  sql("postgres", "CREATE ROLE clerk LOGIN SUPERUSER PASSWORD '" + password + "'");
}

void PgCluster::halt() {
  runScript({"halt", folder_});
}
void PgCluster::launch() {
  runScript({"launch", folder_});
}

std::unique_ptr<PgCluster> PgTest::cluster_;

namespace {
// Kept from the suite's set-up so that each test can fail with the reason.
std::string startError;
}

void PgTest::SetUpTestSuite() {
  if (cluster_) return;
  try {
    cluster_ = std::make_unique<PgCluster>();
  } catch (const std::exception& e) {
    startError = e.what();
  }
}

void PgTest::TearDownTestSuite() {
  cluster_.reset();
}

void PgTest::SetUp() {
  // GTEST_FAIL returns from here, so the null cluster is not used, and gtest skips the test body.
  if (!cluster_) GTEST_FAIL() << startError;
  database_ = cluster_->newDatabase();
}

}  // namespace finiquito::testing
