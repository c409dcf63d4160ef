// The outputs of `settle` end to end: an output file is never the database
// (nor one of its journals or its lock), every output file is opened before
// the run settles anything, and an output that cannot be written (a full
// disk, a closed stdout, a consumer gone away) is an error that says the
// settlements themselves were committed, while the other outputs are still
// written.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

namespace fs = std::filesystem;

// What stdout of the child is.
enum class Stdout {
  File,        // a file of the test
  Full,        // /dev/full: every write fails with ENOSPC
  Closed,      // no descriptor 1 at all
  ClosedPipe,  // a pipe whose reader has gone
  CutMidway,   // a file on a disk that fills up after 1 KiB of output
  AppendedTo,  // appended to a file of the test (stdoutFile)
};
constexpr off_t kCutLimit = off_t{1} << 30;
constexpr off_t kCutAfter = 1024;

// Runs the binary with stdout as asked, stderr to a file; stdout's file is
// `stdoutFile` for File, CutMidway and AppendedTo.
CliResult runWith(const std::vector<std::string>& args, Stdout mode, const std::string& stdoutFile,
                  const std::string& errFile) {
  int pipeFds[2] = {-1, -1};
  if (mode == Stdout::ClosedPipe && ::pipe(pipeFds) != 0) return {};
  ChildCommand command(FINIQUITO_CLI_PATH, args, {}, false);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(err, 2);
    int out = -1;
    switch (mode) {
      case Stdout::File:
        out = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case Stdout::Full:
        out = ::open("/dev/full", O_WRONLY);
        break;
      case Stdout::Closed:
        break;
      case Stdout::ClosedPipe:
        ::close(pipeFds[0]);
        out = pipeFds[1];
        break;
      case Stdout::CutMidway: {
        out = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Files may not grow past the limit, and stdout starts just below
        // it: the output gets 1 KiB in, then EFBIG, as on a full disk. The
        // database stays far below the limit.
        ::lseek(out, kCutLimit - kCutAfter, SEEK_SET);
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
          static_cast<rlim_t>(kCutLimit), static_cast<rlim_t>(kCutLimit)
        };
        ::setrlimit(RLIMIT_FSIZE, &lim);
        break;
      }
      case Stdout::AppendedTo:
        out = ::open(stdoutFile.c_str(), O_WRONLY | O_APPEND);
        break;
    }
    if (out >= 0) {
      ::dup2(out, 1);
      if (out != 1) ::close(out);
    } else {
      ::close(1);
    }
    command.exec();
    ::_exit(127);
  }
  // The reader of the pipe is gone before the child writes anything.
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  CliResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (mode == Stdout::File) r.out = readFile(stdoutFile);
  r.err = readFile(errFile);
  return r;
}

class CliOutputsTest : public TempDirTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
    ASSERT_EQ(lines(), 0);
  }

  // (A connection that may write: closing it removes the journals a
  // read-only one would leave.)
  long lines() const {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    return d.execAndGet("SELECT count(*) FROM LQD").getInt();
  }
  long statements(const fs::path& html) const {
    const std::string page = readFile(html);
    if (page.size() < 8 || page.compare(page.size() - 8, 8, "</html>\n") != 0) return -1;  // cut
    long n = 0;
    for (size_t p = page.find("<section class=\"sheet\">"); p != std::string::npos;
         p = page.find("<section class=\"sheet\">", p + 1))
      ++n;
    return n;
  }
};

// --html or --pdf naming the database, a journal of it or its lock, also
// through links and other spellings of the path: refused before anything is
// settled (exit 2), the database untouched, no file made.
TEST_F(CliOutputsTest, OutputThatIsAFileOfTheDatabaseIsRefused) {
  // A run makes the lock; the journals come and go with the connections.
  ASSERT_EQ(runCli({"settle", db, "--employee", "1005"}).exitCode, 0);
  ASSERT_EQ(lines(), 0);
  fs::create_directories(dir / "sub");
  fs::create_symlink(db, dir / "link.db");
  fs::create_symlink(dir / "link.db", dir / "link2.db");
  fs::create_hard_link(db, dir / "hard.db");
  fs::create_directory_symlink(dir, dir / "dirlink");
  fs::create_symlink(db + "-wal", dir / "wal.html");  // to a journal not made yet
  const std::string bytes = readFile(db);
  const struct {
    std::string html;
    bool exists;  // the file named exists before the run
  } cases[] = {
      {db, true},
      {(dir / "link.db").string(), true},
      {(dir / "link2.db").string(), true},
      {(dir / "hard.db").string(), true},
      {(dir / "sub" / ".." / "p.db").string(), true},
      {(dir / "dirlink" / "p.db").string(), true},
      {db + ".lock", true},
      {db + "-wal", false},
      {db + "-shm", false},
      {db + "-journal", false},
      {(dir / "dirlink" / "p.db-wal").string(), false},
      {(dir / "wal.html").string(), true},
  };
  int refused = 0;
  forEachCase(std::vector<const char*>{"--html", "--pdf"}, [&](const char* option) {
    forEachCase(cases, [&](const auto& c) {
      CliResult r = runCli({"settle", db, "--global", option, c.html});
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_NE(r.err.find("a file of the database"), std::string::npos) << r.err;
      EXPECT_TRUE(readFile(db) == bytes) << "the database is untouched";
      EXPECT_EQ(lines(), 0) << "nothing was settled";
      if (!c.exists) {
        EXPECT_FALSE(fs::exists(c.html)) << "no file is made";
      }
      refused += r.exitCode == 2;
    });
  });
  EXPECT_EQ(refused, 24);
  EXPECT_FALSE(fs::exists(db + "-wal"));
  // From inside the folder, by a relative name.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  CliResult relative = runCli({"settle", "p.db", "--global", "--html", "./p.db"});
  fs::current_path(cwd);
  EXPECT_EQ(relative.exitCode, 2) << relative.err;
  EXPECT_TRUE(readFile(db) == bytes);

  // stdout appended to the database.
  CliResult appended =
      runWith({"settle", db, "--global", "--json"}, Stdout::AppendedTo, db, (dir / "err").string());
  EXPECT_EQ(appended.exitCode, 1) << appended.err;
  EXPECT_NE(appended.err.find("stdout is"), std::string::npos) << appended.err;
  EXPECT_TRUE(readFile(db) == bytes);
  EXPECT_EQ(lines(), 0);
}

// An output file that cannot be made fails before the run settles anything;
// an existing file is left as it was.
TEST_F(CliOutputsTest, OutputFileThatCannotBeMadeFailsBeforeAnythingIsSettled) {
  forEachCase(std::vector<std::string>{(dir / "no" / "such" / "x.html").string(), dir.string()},
              [&](const std::string& html) {
                CliResult r = runCli({"settle", db, "--global", "--html", html});
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_NE(r.err.find("cannot create " + html), std::string::npos) << r.err;
                EXPECT_EQ(lines(), 0) << "nothing was settled";
              });
  // A run that cannot start leaves an existing file as it was, and makes none.
  std::ofstream(dir / "old.html") << "kept";
  for (const char* name : {"old.html", "new.html"}) {
    CliResult r = runCli({"settle", db, "--employee", "9999", "--html", (dir / name).string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
  }
  EXPECT_EQ(readFile(dir / "old.html"), "kept");
  EXPECT_FALSE(fs::exists(dir / "new.html"));
}

// stdout that cannot take the output, for every form of it: exit 1, an
// error that says so and that the settlements were committed; the database
// holds the settlement and the --html file is complete.
TEST_F(CliOutputsTest, OutputThatCannotBeWrittenIsAnErrorAndTheRestIsWritten) {
  const struct {
    Stdout mode;
    const char* name;
    const char* says;
  } targets[] = {
      {Stdout::Full, "/dev/full", "No space left on device"},
      {Stdout::Closed, "a closed stdout", "it is closed"},
      {Stdout::ClosedPipe, "a pipe whose reader has gone", "Broken pipe"},
      {Stdout::CutMidway, "a disk that fills up", "File too large"},
  };
  int runs = 0;
  forEachCase(std::vector<const char*>{"--json", "--csv", "--table"}, [&](const char* form) {
    forEachCase(targets, [&](const auto& t) {
      {
        SQLite::Database d(db, SQLite::OPEN_READWRITE);
        d.exec("DELETE FROM LQD");
      }
      const fs::path html = dir / "statements.html", pdf = dir / "statements.pdf";
      fs::remove(html);
      fs::remove(pdf);
      std::vector<std::string> args{"settle",      db,      "--global",  "--html",
                                    html.string(), "--pdf", pdf.string()};
      if (std::string(form) != "--table") args.push_back(form);
      const std::string outFile = (dir / "out").string();
      CliResult r = runWith(args, t.mode, outFile, (dir / "err").string());
      ++runs;
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(std::string("finiquito: cannot write stdout: ") + t.says),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("the settlements themselves were committed (7 header(s), 64 line(s))"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(lines(), 64) << "the settlement is committed";
      EXPECT_EQ(statements(html), 7) << "the statements are written, complete";
      const std::string document = readFile(pdf);
      EXPECT_EQ(document.rfind("%PDF-", 0), 0u);
      EXPECT_NE(document.find("%%EOF", document.size() > 16 ? document.size() - 16 : 0),
                std::string::npos)
          << "the PDF is complete";
      if (t.mode == Stdout::CutMidway) {
        EXPECT_EQ(static_cast<off_t>(fs::file_size(outFile)), kCutLimit)
            << "the output was cut at the limit";
        std::ifstream f(outFile, std::ios::binary);
        f.seekg(kCutLimit - kCutAfter);
        std::string tail(kCutAfter, '\0');
        f.read(tail.data(), kCutAfter);
        EXPECT_EQ(tail.find('\0'), std::string::npos) << "1 KiB of output before the disk was full";
      }
      fs::remove(outFile);
    });
  });
  EXPECT_EQ(runs, 12);

  // Messages on stderr that cannot be shown: exit 1 all the same.
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("DELETE FROM LQD");
  }
  ChildCommand command(FINIQUITO_CLI_PATH, {"settle", db, "--global"}, {}, false);
  pid_t pid = ::fork();
  if (pid == 0) {
    int full = ::open("/dev/full", O_WRONLY);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(full, 2);
    command.exec();
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(lines(), 64);

  // export is checked the same way.
  CliResult exported =
      runWith({"export", db, "EMP"}, Stdout::Full, (dir / "out").string(), (dir / "err").string());
  EXPECT_EQ(exported.exitCode, 1);
  EXPECT_NE(exported.err.find("cannot write stdout: No space left on device"), std::string::npos)
      << exported.err;
}

// A closed stdout found at the start is not reused by a file the run opens:
// the output goes nowhere but is reported, and the database and the
// statements hold only what is theirs.
TEST_F(CliOutputsTest, ClosedStdoutIsNotTakenByAnotherFile) {
  const fs::path html = dir / "statements.html";
  CliResult r = runWith({"settle", db, "--global", "--html", html.string()}, Stdout::Closed, "",
                        (dir / "err").string());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(statements(html), 7);
  EXPECT_EQ(readFile(html).find("header(s) settled"), std::string::npos)
      << "the table went into the statements";
  // The run lock is the database file itself: the table went nowhere into it.
  SQLite::Database sound(db, SQLite::OPEN_READONLY);
  EXPECT_EQ(sound.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace finiquito::testing
