// The run lock is the lock of the database file itself: every path that
// reaches the file (a symlink, a hard link, another spelling) meets the same
// lock, no file beside the database is made or followed, a command that
// cannot lock says so and writes nothing, a new database appears only once
// it is complete, and the lock never costs SQLite the locks it holds on the
// file.
#include "store/run_lock.hpp"

#include <gtest/gtest.h>
#include <pwd.h>

#include <iostream>

#include "reliability/support.hpp"

namespace finiquito::reliability {
namespace {

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = dir.file("p.db");
    app::createDemo(db);
    before = snapshot(db);
    pristine = dir.file("pristine.db");
    copyDb(db, pristine);
    // Settled once, and twice (a further run changes nothing more).
    const std::string copy = dir.file("reference.db");
    copyDb(db, copy);
    for (int i = 0; i < 2; ++i) {
      Finished f =
          runCliToEnd({"settle", copy, "--global", "--quiet"}, copy, {.stdoutToNull = true});
      ASSERT_EQ(f.exitCode, 0) << f.err;
      (i == 0 ? once : twice) = snapshot(copy);
    }
  }

  TempDir dir;
  std::string db, pristine;
  Snapshot before, once, twice;
};

// Settle processes that reach the database by other paths wait for the lock
// taken through its own path, change nothing meanwhile, and settle after it.
TEST_F(RunLockTest, EveryPathToTheFileMeetsTheSameLock) {
  std::filesystem::create_directories(dir.path / "sub");
  std::filesystem::create_symlink(db, dir.file("link.db"));
  std::filesystem::create_hard_link(db, dir.file("sub/hard.db"));
  std::filesystem::create_directory_symlink(dir.path, dir.file("alias"));
  const std::vector<std::string> paths{dir.file("link.db"), dir.file("sub/hard.db"),
                                       dir.file("alias/p.db"), dir.file("sub/../p.db")};
  auto lock = std::make_unique<RunLock>(db);
  std::vector<Child> children;
  for (size_t i = 0; i < paths.size(); ++i)
    children.push_back(startCli({"settle", paths[i], "--global", "--quiet"},
                                dir.file(fmt::format("c{}", i)), {.stdoutToNull = true}));
  int waited = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    Finished f;
    bool ended = false;
    EXPECT_TRUE(waitUntilSaid(children[i], kWaitingForRun + paths[i] + " ...", f, ended));
    EXPECT_FALSE(ended) << "the run must wait for the lock\n" << f.err;
    waited += !ended;
  }
  EXPECT_EQ(differences(before, snapshot(db)), "") << "nothing may change while the lock is held";
  lock.reset();
  for (size_t i = 0; i < paths.size(); ++i) {
    Finished f = waitCli(children[i]);
    EXPECT_EQ(f.exitCode, 0) << paths[i] << "\n" << f.err;
  }
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(twice, snapshot(db)), "");
  std::cout << fmt::format(
      "[reliability] paths to one database (symlink, hard link, linked folder, "
      "another spelling): {} of {} runs waited for the lock\n",
      waited, paths.size());
}

// Nothing beside the database takes part: a file DB.lock that the run could
// not open for writing (made by root, or read-only) does not keep it from
// locking, and a symlink planted as DB.lock is never followed.
TEST_F(RunLockTest, NoFileBesideTheDatabaseIsMadeOrFollowed) {
  {
    std::filesystem::create_symlink(dir.file("planted"), db + ".lock");
    Finished f =
        runCliToEnd({"settle", db, "--global", "--quiet"}, dir.file("s"), {.stdoutToNull = true});
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("planted"))) << "the planted link was followed";
    EXPECT_EQ(differences(once, snapshot(db)), "");
    std::filesystem::remove(db + ".lock");
  }
  // A lock file its user cannot write: made by root for a run as nobody, or
  // read-only for a user who is not root.
  const bool asNobody = ::geteuid() == 0;
  const std::filesystem::path home = dir.path / "other";
  std::filesystem::create_directories(home);
  const std::string target = (home / "p.db").string();
  copyDb(pristine, target);
  if (asNobody) {
    for (const auto& p : {home.string(), target}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  }
  { std::ofstream(target + ".lock") << ""; }
  std::filesystem::permissions(target + ".lock", asNobody ? std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write
                                                          : std::filesystem::perms::owner_read);
  auto lock = std::make_unique<RunLock>(target);
  Child c = startCli({"settle", target, "--global", "--quiet"}, dir.file("n"),
                     {.dropPrivileges = asNobody, .stdoutToNull = true});
  Finished f;
  bool ended = false;
  EXPECT_TRUE(waitUntilSaid(c, kWaitingForRun, f, ended));
  EXPECT_FALSE(ended) << "the run must wait for the lock\n" << f.err;
  EXPECT_EQ(differences(before, snapshot(target)), "");
  lock.reset();
  if (!ended) f = waitCli(c);
  EXPECT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(differences(once, snapshot(target)), "") << "the run must settle once the lock is free";
}

// A run that cannot lock (no descriptor left for the lock) says so and
// writes nothing. With few descriptors (ulimit -n) the command line either
// locks, waiting for the lock held here, or says that it cannot run; it never
// writes without the lock, and once the lock is free it completes or fails
// cleanly with nothing written.
TEST_F(RunLockTest, RunThatCannotLockSaysSoAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Every descriptor from the lowest free one on is out of reach.
      const int lowest = ::dup(0);
      ::close(lowest);
      struct rlimit lim {
        static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)
      };
      ::setrlimit(RLIMIT_NOFILE, &lim);
      try {
        app::SettleOptions o;
        o.database = db;
        o.global = true;
        app::settle(o, nullptr);
        ::_exit(3);
      } catch (const Error& e) {
        const std::string m = e.what();
        ::_exit(m.find("cannot lock database " + db) != std::string::npos &&
                        m.find("Too many open files") != std::string::npos
                    ? 0
                    : 4);
      } catch (...) {
        ::_exit(5);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a run without a descriptor for the lock must say that it cannot lock (" << status
        << ")";
    EXPECT_EQ(differences(before, snapshot(db)), "");
  }
  int completed = 0, failedAfter = 0, refused = 0;
  // Fewer than 4 and the program itself cannot be loaded.
  for (rlim_t limit = 4; limit <= 12; ++limit) {
    SCOPED_TRACE(fmt::format("ulimit -n {}", limit));
    const std::string path = dir.file(fmt::format("limit{}.db", limit));
    copyDb(pristine, path);
    auto lock = std::make_unique<RunLock>(path);
    Child c = startCli({"settle", path, "--global", "--quiet"}, path,
                       {.stdoutToNull = true, .openFilesLimit = limit});
    Finished f;
    bool ended = false;
    EXPECT_TRUE(waitUntilSaid(c, kWaitingForRun, f, ended));
    EXPECT_EQ(differences(before, snapshot(path)), "") << "nothing may be written without the lock";
    lock.reset();
    if (!ended) f = waitCli(c);
    if (f.exitCode == 0) {
      EXPECT_FALSE(ended) << "a run that did not wait for the lock wrote";
      EXPECT_EQ(differences(once, snapshot(path)), "");
      ++completed;
    } else {
      EXPECT_TRUE(cleanError(f));
      EXPECT_EQ(differences(before, snapshot(path)), "") << f.err;
      ++(ended ? refused : failedAfter);
    }
  }
  std::cout << fmt::format(
      "[reliability] runs with 4 to 12 descriptors while the lock is held: {} waited and "
      "completed, {} waited and then could not open the database, {} could not run; "
      "none wrote without the lock\n",
      completed, failedAfter, refused);
  EXPECT_GT(completed, 0);
}

// A database that init, demo or gen makes appears only once it is complete:
// a run started as soon as the file exists settles the whole payroll (or, on
// the empty database of init, says what the complete one makes it say).
TEST_F(RunLockTest, NewDatabaseAppearsComplete) {
  const long employees = smallScale() ? 1000 : 4000;
  struct Maker {
    const char* what;
    std::vector<std::string> args;  // after the database
  };
  const Maker makers[] = {
      {"gen", {"--employees", std::to_string(employees)}}, {"demo", {}}, {"init", {}}};
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.what);
    // What settling the complete database prints.
    const std::string whole = dir.file(fmt::format("{}-whole.db", m.what));
    std::vector<std::string> make{m.what, whole};
    make.insert(make.end(), m.args.begin(), m.args.end());
    ASSERT_EQ(runCliToEnd(make, whole).exitCode, 0);
    const Finished expected =
        runCliToEnd({"settle", whole, "--global", "--json", "--quiet"}, whole);

    const std::string path = dir.file(fmt::format("{}.db", m.what));
    make[1] = path;
    Child maker = startCli(make, path + ".make");
    ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(path); }));
    Finished settled =
        runCliToEnd({"settle", path, "--global", "--json", "--quiet"}, path + ".settle");
    Finished made = waitCli(maker);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // As for the whole database (an empty one has no parameters to settle with).
    std::string err = expected.err;
    for (size_t at = err.find(whole); at != std::string::npos;
         at = err.find(whole, at + path.size()))
      err.replace(at, whole.size(), path);
    EXPECT_EQ(settled.exitCode, expected.exitCode) << settled.err;
    EXPECT_EQ(settled.err, err);
    EXPECT_EQ(settled.out, expected.out) << "the run must settle the whole payroll";
  }
  std::cout << fmt::format(
      "[reliability] runs started as soon as init, demo or gen made the file: {}, each found it "
      "whole\n",
      std::size(makers));
}

// Counts the POSIX locks this process holds on the file, as the kernel
// lists them beside the descriptors of it that the process has open, each
// with the locks taken through it (a new descriptor would not do: closing
// it drops every lock of the process on the file). /proc/locks is no good here: it is read a page
// at a time, and entries are skipped when the list changes between pages, as it does while other
// tests run. -1 when no descriptor of the file is open.
int posixLocksOn(const std::string& path) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  if (ec) return -1;
  int n = 0;
  bool open = false;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(e.path(), linkError) != target || linkError) continue;
    open = true;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string line; std::getline(info, line);)
      n += line.rfind("lock:", 0) == 0 && line.find("POSIX") != std::string::npos &&
                   line.find("->") == std::string::npos
               ? 1
               : 0;
  }
  return open ? n : -1;
}

// Taking and leaving the run lock, or opening and closing other stores of the
// same file (an export, a run through a symlink), never drops the locks that
// SQLite holds on the file for a connection still open: the descriptor of the
// lock is closed only after the library's last connection to the file.
TEST_F(RunLockTest, SqliteKeepsItsLocksOnTheFile) {
  DataLibrary& d = DataLibrary::open(db);
  sqliteStore(d.store()).db().exec("BEGIN");
  sqliteStore(d.store()).db().execAndGet("SELECT count(*) FROM LQE");
  const int held = posixLocksOn(db);
  ASSERT_GT(held, 0) << "a connection reading the database holds locks on it";
  std::filesystem::create_symlink(db, dir.file("link.db"));
  {
    RunLock lock(db);
    RunLock again(dir.file("link.db"));
  }
  // Closing a descriptor of the file would drop every lock of the process on
  // it; the kernel may list what SQLite holds as more than one range, so the
  // count may grow but must never fall.
  EXPECT_GE(posixLocksOn(db), held);
  std::thread other([&] {
    std::ostringstream out;
    app::exportCsv(out, dir.file("link.db"), "EMP");
    app::SettleOptions o;
    o.database = dir.file("link.db");
    o.employee = "1001";
    EXPECT_NO_THROW(app::settle(o, nullptr));
  });
  other.join();
  EXPECT_GE(posixLocksOn(db), held);
  sqliteStore(d.store()).db().exec("COMMIT");
  DataLibrary::close();
}

}  // namespace
}  // namespace finiquito::reliability
