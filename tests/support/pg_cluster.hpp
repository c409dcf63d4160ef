// A throwaway PostgreSQL cluster for the tests (scripts/pg-cluster.sh): its
// own folder, a Unix socket in it and no TCP address; stopped and deleted
// when the cluster object ends, and also when the test process dies (the
// script holds the cluster while the process holds its end of a pipe).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace finiquito::testing {

class PgCluster {
 public:
  // Starts a new cluster; std::runtime_error with the script's output when
  // it cannot.
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // The folder of the cluster, which holds its socket.
  const std::string& folder() const { return folder_; }
  // The URI of database `db` as `user` (no password).
  std::string uri(const std::string& db = "postgres", const std::string& user = "postgres") const;
  // Creates a new empty UTF-8 database (a fresh name when none is given);
  // returns its name.
  std::string newDatabase(std::string name = {});
  // Runs statements on database `db` as the superuser; std::runtime_error
  // with the server's message when they fail. Returns the first column of
  // the first row of the last statement ("" when none).
  std::string sql(const std::string& db, const std::string& statements);
  // The role "clerk", which must log in with `password`.
  void createClerk(const std::string& password);

  // Stops the server (its data kept) and starts it again.
  void halt();
  void launch();

 private:
  std::string folder_;
  pid_t holder_ = -1;
  int pipe_ = -1;  // the holder's standard input: the cluster lives while it is open
  int databases_ = 0;
};

// Tests against a real server: one cluster for the suite (the test program
// runs one test per process, so one per test fixture), a new database for
// each test.
class PgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static PgCluster& cluster() { return *cluster_; }
  // The test's database.
  const std::string& database() const { return database_; }
  std::string uri() const { return cluster_->uri(database_); }
  std::string sql(const std::string& statements) { return cluster_->sql(database_, statements); }

 private:
  static std::unique_ptr<PgCluster> cluster_;
  std::string database_;
};

}  // namespace finiquito::testing
