// Helpers of the reliability tests: payrolls of a few thousand employees,
// snapshots of the settlement state of every header, the built binary run as
// a child process (killed, limited, or left to finish), and a SQLite VFS that
// makes writes fail on demand.
#pragma once

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "finiquito/text.hpp"
#include "services/file.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "support/cases.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"

namespace finiquito::reliability {

// Smaller sizes under the sanitizers (or when FINIQUITO_RELIABILITY_SMALL is set).
inline bool smallScale() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  const char* e = std::getenv("FINIQUITO_RELIABILITY_SMALL");
  return e && *e && std::string(e) != "0";
#endif
}

using testing::ChildCommand;
using testing::forEachCase;
using testing::readFile;
using testing::TempDir;

// An exact copy of a database (page by page, so rowids and file order stay).
inline void copyDb(const std::string& from, const std::string& to) {
  std::filesystem::remove(to);
  std::filesystem::remove(to + "-wal");
  std::filesystem::remove(to + "-shm");
  SQLite::Database src(from, SQLite::OPEN_READONLY);
  SQLite::Database dst(to, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  SQLite::Backup backup(dst, src);
  backup.executeStep(-1);
}

inline std::string integrity(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  SQLite::Statement q(db, "PRAGMA integrity_check");
  std::string r;
  while (q.executeStep()) r += (r.empty() ? "" : "; ") + q.getColumn(0).getString();
  return r;
}

// A value as text that tells its type and its exact value.
inline std::string cellText(const SQLite::Column& c) {
  switch (c.getType()) {
    case SQLITE_NULL:
      return "N";
    case SQLITE_INTEGER:
      return "I" + std::to_string(c.getInt64());
    case SQLITE_FLOAT:
      return fmt::format("F{}", c.getDouble());
    case SQLITE_TEXT:
      return "T'" + c.getString() + "'";
    default:
      return "B" + std::to_string(c.getBytes());
  }
}

// The settlement state of a database: each header (by rowid) with the lines
// of its employee and date, and the lines that belong to no header.
struct Snapshot {
  std::map<int64_t, std::string> headers;                 // rowid -> header row
  std::map<int64_t, std::string> keyOf;                   // rowid -> "employee|date"
  std::map<std::string, std::vector<std::string>> lines;  // "employee|date" -> sorted lines
  std::string state(int64_t rowid) const {
    std::string s = headers.at(rowid) + "\n";
    auto it = lines.find(keyOf.at(rowid));
    if (it != lines.end())
      for (const auto& l : it->second) s += "  " + l + "\n";
    return s;
  }
  std::vector<std::string> orphanLines() const {
    std::vector<std::string> r;
    std::map<std::string, bool> used;
    for (const auto& [row, key] : keyOf) used[key] = true;
    for (const auto& [key, ls] : lines)
      if (!used.count(key))
        for (const auto& l : ls) r.push_back(key + " " + l);
    return r;
  }
};

inline Snapshot snapshot(const std::string& path) {
  Snapshot s;
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  {
    SQLite::Statement q(db, "SELECT rowid, rtrim(Empleado) || '|' || F_Retiro, * FROM LQE");
    while (q.executeStep()) {
      std::string row;
      for (int c = 2; c < q.getColumnCount(); ++c) row += cellText(q.getColumn(c)) + " ";
      s.headers[q.getColumn(0).getInt64()] = row;
      s.keyOf[q.getColumn(0).getInt64()] = q.getColumn(1).getString();
    }
  }
  {
    SQLite::Statement q(
        db,
        "SELECT rtrim(Empleado) || '|' || Fecha, Concepto, Base, Valor1, Tasa, Cantidad, "
        "Nota, Marca FROM LQD");
    while (q.executeStep()) {
      std::string line;
      for (int c = 1; c < q.getColumnCount(); ++c) line += cellText(q.getColumn(c)) + " ";
      s.lines[q.getColumn(0).getString()].push_back(line);
    }
    for (auto& [k, v] : s.lines) std::sort(v.begin(), v.end());
  }
  return s;
}

// How the headers of `after` relate to those of `before` and of a reference
// settlement of the same data: each must be as before or as the reference.
struct Comparison {
  long settled = 0, untouched = 0, same = 0;  // same: before and reference agree
  std::vector<std::string> halfWritten;       // neither: a failure
  std::vector<int64_t> settledRows;
};

inline Comparison compareStates(const Snapshot& before, const Snapshot& after,
                                const Snapshot& ref) {
  Comparison c;
  if (after.headers.size() != before.headers.size())
    c.halfWritten.push_back(
        fmt::format("{} headers, {} before", after.headers.size(), before.headers.size()));
  for (const auto& [row, h] : before.headers) {
    if (!after.headers.count(row)) {
      c.halfWritten.push_back(fmt::format("header {} is gone", row));
      continue;
    }
    const std::string a = after.state(row), b = before.state(row), r = ref.state(row);
    if (b == r && a == b) {
      ++c.same;
    } else if (a == b) {
      ++c.untouched;
    } else if (a == r) {
      ++c.settled;
      c.settledRows.push_back(row);
    } else {
      c.halfWritten.push_back(
          fmt::format("header {}:\n before:\n{} reference:\n{} found:\n{}", row, b, r, a));
    }
  }
  if (after.orphanLines() != before.orphanLines())
    c.halfWritten.push_back("lines that belong to no header changed");
  return c;
}

// Differences between two snapshots (empty when equal), at most a few shown.
inline std::string differences(const Snapshot& expected, const Snapshot& found) {
  std::string r;
  int shown = 0;
  if (expected.headers.size() != found.headers.size())
    r += fmt::format("{} headers expected, {} found\n", expected.headers.size(),
                     found.headers.size());
  for (const auto& [row, h] : expected.headers) {
    if (!found.headers.count(row)) {
      r += fmt::format("header {} missing\n", row);
      continue;
    }
    if (expected.state(row) != found.state(row) && shown++ < 3)
      r += fmt::format("header {}:\n expected:\n{} found:\n{}", row, expected.state(row),
                       found.state(row));
  }
  if (shown > 3) r += fmt::format("... {} headers differ\n", shown);
  if (expected.orphanLines() != found.orphanLines()) r += "lines that belong to no header differ\n";
  return r;
}

// The same as `expected`, but with the headers of `rows` (and their lines)
// taken from `other`.
inline Snapshot mixed(const Snapshot& expected, const Snapshot& other,
                      const std::vector<int64_t>& rows) {
  Snapshot s = expected;
  for (int64_t row : rows) {
    s.headers[row] = other.headers.at(row);
    const std::string& key = s.keyOf.at(row);
    auto it = other.lines.find(key);
    if (it == other.lines.end())
      s.lines.erase(key);
    else
      s.lines[key] = it->second;
  }
  return s;
}

// A header of the "Global" walk, in file order: its row, and whether the run
// passes over it (status above "1") without settling it.
struct WalkedHeader {
  int64_t row;
  bool skipped;
};

inline std::vector<WalkedHeader> walkOrder(const std::string& path) {
  std::vector<WalkedHeader> r;
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  SQLite::Statement q(db, "SELECT rowid, rtrim(coalesce(Estado, '')) FROM LQE ORDER BY rowid");
  while (q.executeStep())
    r.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString() > "1"});
  return r;
}

// The headers committed when a run with batches of `batch` employees is held
// after its `held`-th header: the batches completed by the headers before it
// (the run decides on a commit after each header it settles, once the hold
// of that header is over).
inline std::vector<int64_t> committedAtHold(const std::vector<WalkedHeader>& walk, long held,
                                            size_t batch) {
  std::vector<int64_t> settledBefore;
  for (long i = 0; i < held - 1 && i < static_cast<long>(walk.size()); ++i)
    if (!walk[i].skipped) settledBefore.push_back(walk[i].row);
  settledBefore.resize(settledBefore.size() / batch * batch);
  return settledBefore;
}

// ---------------------------------------------------------------------------
// Payrolls.

// Adds what the reliability tests need on top of a payroll: earlier lines of
// some headers (marked ones survive a run, unmarked ones at the header's date
// are replaced), lines at other dates, a second header for a few employees,
// and blank hire dates on the headers so that a settled header shows.
inline void addEarlierLines(const std::string& path, uint64_t seed) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  SQLite::Transaction tx(db);
  std::mt19937_64 rng(seed);
  std::vector<std::pair<std::string, std::string>> headers;
  {
    SQLite::Statement q(db, "SELECT rtrim(Empleado), F_Retiro FROM LQE ORDER BY rowid");
    while (q.executeStep())
      headers.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
  }
  SQLite::Statement line(
      db,
      "INSERT INTO LQD (Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca) "
      "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?)");
  auto add = [&](const std::string& emp, const std::string& date, const char* cpt, double amount,
                 const char* note, const char* mark) {
    line.reset();
    line.bind(1, emp);
    line.bind(2, date);
    line.bind(3, cpt);
    line.bind(4, 1000.0);
    line.bind(5, amount);
    line.bind(6, 30.0);
    line.bind(7, note);
    line.bind(8, mark);
    line.exec();
  };
  std::uniform_int_distribution<int> pct(0, 99);
  for (const auto& [emp, date] : headers) {
    int p = pct(rng);
    if (p < 30) add(emp, date, "OLD", 1111.0 + p, "", "");            // replaced by a run
    if (p < 15) add(emp, date, "MRK", 2222.0 + p, "kept", "MANUAL");  // survives a run
    if (p >= 90) add(emp, "2019-12-31", "OLD", 3333.0, "", "");       // another date: untouched
  }
  // A second header, at another date, for a few employees.
  SQLite::Statement second(
      db,
      "INSERT INTO LQE (Empleado, F_Retiro, Estado, MotRetiro, Fecha_Ult_Pago) "
      "SELECT Empleado, '2025-01-31', '1', MotRetiro, '2025-01-15' FROM LQE "
      "WHERE rowid = ?");
  for (size_t i = 0; i < headers.size(); i += 37) {
    second.reset();
    second.bind(1, static_cast<int64_t>(i + 1));
    second.exec();
  }
  db.exec("UPDATE LQE SET F_Ingreso = ''");
  tx.commit();
}

// A synthetic payroll of `employees` employees (the generator of the command
// line) with the earlier lines above.
inline void buildPayroll(const std::string& path, long employees, uint64_t seed) {
  app::generatePayroll(path, employees, seed);
  addEarlierLines(path, seed);
}

// A "Global" run of the library on the calling thread, with its own data
// library and runtime.
class InProcessRun {
 public:
  explicit InProcessRun(const std::string& db, Runtime* runtime = nullptr) {
    DataLibrary& d = DataLibrary::open(db);
    setRuntime(runtime ? runtime : &rt);
    d.loadParameters();
    d.loadConceptQueue();
    d.GLO.STRING = "Global";
  }
  ~InProcessRun() {
    setRuntime(nullptr);
    DataLibrary::close();
  }
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;
  // The error text, or "" when the run completed.
  std::string run() {
    try {
      O_DEF();
      return "";
    } catch (const Error& e) {
      return e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a finiquito::Error: " << e.what();
      return e.what();
    }
  }
  RecordingRuntime rt;
};

// A runtime that commits every `employees` settled employees and never by
// the clock, so that where a batch ends does not depend on speed.
class FixedBatchRuntime : public RecordingRuntime {
 public:
  explicit FixedBatchRuntime(size_t employees) : employees_(employees) {}
  BatchPolicy batchPolicy() override { return {employees_, std::chrono::milliseconds(0)}; }

 private:
  size_t employees_;
};

// A "Global" run of the library on a thread of the test, held after its
// first committed batch until release(): it then holds its run lock and no
// transaction, so the test decides what happens between two batches.
class HeldRun {
 public:
  // `jobs`: the employees settled at once (BatchPolicy::jobs).
  explicit HeldRun(const std::string& db, unsigned jobs = 1)
      : jobs_(jobs), thread_([this, db] {
          std::string error;
          try {
            InProcessRun run(db, &rt_);
            error = run.run();
          } catch (const std::exception& e) {
            error = e.what();
          }
          std::lock_guard<std::mutex> g(m_);
          error_ = error;
          ended_ = true;
          cv_.notify_all();
        }) {}
  ~HeldRun() {
    release();
    if (thread_.joinable()) thread_.join();
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Waits until the run is held; false when it ended first (or on the bound).
  bool waitHeld() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::minutes(3), [&] { return held_ || ended_; });
    return held_;
  }
  void release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }
  // Waits for the end of the run: its error text, "" when it completed.
  std::string join() {
    release();
    if (thread_.joinable()) thread_.join();
    return error_;
  }
  // Waits until the run says that it waits (false on the bound or at its end).
  bool waitUntilWaiting() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::minutes(3), [&] { return !rt_.waits.empty() || ended_; });
    return !rt_.waits.empty();
  }
  std::vector<std::string> waits() {
    std::lock_guard<std::mutex> g(m_);
    return rt_.waits;
  }

  // When the run was held: the headers settled ("employee|date") and the
  // statements of its connection still reading (none may be).
  std::vector<std::string> settledWhenHeld;
  int readingWhenHeld = -1;

 private:
  class Rt : public RecordingRuntime {
   public:
    explicit Rt(HeldRun& r) : r_(r) {}
    BatchPolicy batchPolicy() override {
      BatchPolicy p;
      p.jobs = r_.jobs_;
      return p;
    }
    void committed() override {
      std::unique_lock<std::mutex> g(r_.m_);
      if (r_.held_) return;
      for (const LqeRecord& h : headers)
        r_.settledWhenHeld.push_back(std::string(rtrim(h.Empleado)) + "|" + h.F_Retiro.iso());
      int reading = 0;
      sqlite3* db = sqliteStore(DataLibrary::current().store()).db().getHandle();
      for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st)) ++reading;
      r_.readingWhenHeld = reading;
      r_.held_ = true;
      r_.cv_.notify_all();
      r_.cv_.wait(g, [&] { return r_.released_; });
    }
    void waiting(const std::string& what) override {
      std::lock_guard<std::mutex> g(r_.m_);
      waits.push_back(what);
      r_.cv_.notify_all();
    }

   private:
    HeldRun& r_;
  };

  const unsigned jobs_;
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false, ended_ = false;
  std::string error_;
  Rt rt_{*this};
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// The built binary as a child process.

struct ChildOptions {
  // RLIMIT_FSIZE in bytes (0 = none). SIGXFSZ keeps its default action, as
  // in a user's shell: the binary itself must turn it into a clear error.
  rlim_t fileSizeLimit = 0;
  rlim_t addressSpaceLimit = 0;  // RLIMIT_AS in bytes (0 = none)
  bool dropPrivileges = false;   // run as nobody when started as root
  bool stdoutToNull = false;
  rlim_t openFilesLimit = 0;                               // RLIMIT_NOFILE (0 = as inherited)
  std::vector<std::pair<std::string, std::string>> env{};  // set in the child's environment
};

struct Child {
  pid_t pid = -1;
  std::string outPath, errPath;
};

inline Child startCli(const std::vector<std::string>& args, const std::string& outBase,
                      const ChildOptions& o = {}) {
  Child c;
  c.outPath = outBase + ".out";
  c.errPath = outBase + ".err";
  ChildCommand command(FINIQUITO_CLI_PATH, args, o.env, false);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = o.stdoutToNull ? ::open("/dev/null", O_WRONLY)
                             : ::open(c.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(c.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The program gets stdin, stdout and stderr only.
    ::close_range(3, ~0U, 0);
    if (o.dropPrivileges && ::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    }
    if (o.openFilesLimit) {
      struct rlimit lim {
        o.openFilesLimit, o.openFilesLimit
      };
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    ::signal(SIGXFSZ, SIG_DFL);
    if (o.fileSizeLimit) {
      struct rlimit lim {
        o.fileSizeLimit, o.fileSizeLimit
      };
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (o.addressSpaceLimit) {
      struct rlimit lim {
        o.addressSpaceLimit, o.addressSpaceLimit
      };
      ::setrlimit(RLIMIT_AS, &lim);
    }
    command.exec();
    ::_exit(127);
  }
  c.pid = pid;
  return c;
}

struct Finished {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out, err;
};

inline Finished waitCli(const Child& c) {
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  Finished f;
  if (WIFEXITED(status)) f.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
  f.out = readFile(c.outPath);
  f.err = readFile(c.errPath);
  std::filesystem::remove(c.outPath);
  std::filesystem::remove(c.errPath);
  return f;
}

// True when the child has ended (it is then reaped into `f`).
inline bool endedYet(const Child& c, Finished& f) {
  int status = 0;
  pid_t r = ::waitpid(c.pid, &status, WNOHANG);
  if (r != c.pid) return false;
  if (WIFEXITED(status)) f.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
  f.out = readFile(c.outPath);
  f.err = readFile(c.errPath);
  return true;
}

// Polls `done` (bounded: three minutes at most).
template <class F>
bool pollUntil(F done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// What the child has written on stderr so far.
inline bool saidSoFar(const Child& c, const std::string& text) {
  return readFile(c.errPath).find(text) != std::string::npos;
}

// Holds a command-line "Global" run after chosen headers
// (FINIQUITO_TEST_HOLD, with FINIQUITO_TEST_BATCH fixing its batches), so
// that a test meets the run at a known place on any machine:
//   RunHold hold(dir.file("hold"), {10, 11}, 5);
//   Child c = startCli(args, out, {.env = hold.env()});
//   ASSERT_TRUE(hold.waitHeld(c, 10, f, ended));  // header 10 done, not yet committed
//   ... kill, interrupt, start another run ...
//   hold.release(10);
class RunHold {
 public:
  RunHold(std::string base, std::vector<long> after, size_t batch)
      : base_(std::move(base)), batch_(batch) {
    for (long n : after) {
      const std::string fifo = base_ + "-" + std::to_string(n);
      std::filesystem::remove(fifo);
      EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
      points_[n] = -1;
    }
  }
  ~RunHold() {
    for (auto& [n, fd] : points_) {
      if (fd >= 0) ::close(fd);
      std::filesystem::remove(base_ + "-" + std::to_string(n));
    }
  }
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;

  std::vector<std::pair<std::string, std::string>> env() const {
    std::string points;
    for (const auto& [n, fd] : points_) points += (points.empty() ? "" : ",") + std::to_string(n);
    return {{"FINIQUITO_TEST_HOLD", points + ":" + base_},
            {"FINIQUITO_TEST_BATCH", std::to_string(batch_)}};
  }
  // Waits until the child is held after header `n`: true; false when it
  // ended first (reaped into `f`, `ended` true) or on the bound of three
  // minutes. Polling only decides how soon the hold is seen, never whether.
  bool waitHeld(const Child& c, long n, Finished& f, bool& ended) {
    const std::string fifo = base_ + "-" + std::to_string(n);
    int& fd = points_.at(n);
    ended = false;
    return pollUntil([&] {
             fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
             return fd >= 0 || (ended = endedYet(c, f));
           }) &&
           fd >= 0;
  }
  // Lets the run go on from header `n` (closing our end: the run reads its end).
  void release(long n) {
    int& fd = points_.at(n);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

 private:
  std::string base_;
  size_t batch_;
  std::map<long, int> points_;  // hold point -> our end of its FIFO (-1: not open)
};

// Waits until the child says `text` on stderr, or ends (reaped into `f`;
// `ended` is then true). False when neither happened within the bound.
inline bool waitUntilSaid(const Child& c, const std::string& text, Finished& f, bool& ended) {
  ended = false;
  return pollUntil([&] { return (ended = endedYet(c, f)) || saidSoFar(c, text); });
}

// What a command says while it waits for a run that holds the lock, and
// while it waits for another program's write.
inline const std::string kWaitingForRun = "waiting for another run on ";
inline const std::string kWaitingForWriter = "waiting for another program writing to ";

inline Finished runCliToEnd(const std::vector<std::string>& args, const std::string& outBase,
                            const ChildOptions& o = {}) {
  return waitCli(startCli(args, outBase, o));
}

// What an error run must look like on stderr: a message of ours, nothing of
// a crash, a sanitizer or an uncaught exception.
inline ::testing::AssertionResult cleanError(const Finished& f) {
  if (f.signal)
    return ::testing::AssertionFailure() << "killed by signal " << f.signal << "\n" << f.err;
  if (f.exitCode != 1)
    return ::testing::AssertionFailure() << "exit status " << f.exitCode << "\n" << f.err;
  for (const char* bad : {"AddressSanitizer", "runtime error", "terminate called", "Segmentation",
                          "LeakSanitizer", "what():", "Aborted", "stack trace"})
    if (f.err.find(bad) != std::string::npos)
      return ::testing::AssertionFailure() << "stderr shows '" << bad << "':\n" << f.err;
  if (f.err.find("finiquito: ") == std::string::npos)
    return ::testing::AssertionFailure() << "no error message on stderr:\n" << f.err;
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult cleanRun(const Finished& f) {
  if (f.signal)
    return ::testing::AssertionFailure() << "killed by signal " << f.signal << "\n" << f.err;
  // 3: completed, some employees not settled for their data.
  if (f.exitCode == 0 || f.exitCode == 3) {
    for (const char* bad : {"AddressSanitizer", "runtime error", "LeakSanitizer"})
      if (f.err.find(bad) != std::string::npos)
        return ::testing::AssertionFailure() << "stderr shows '" << bad << "':\n" << f.err;
    if (f.exitCode == 3 && f.err.find("not settled, see the errors") == std::string::npos)
      return ::testing::AssertionFailure() << "exit status 3 without the errors on stderr:\n"
                                           << f.err;
    return ::testing::AssertionSuccess();
  }
  return cleanError(f);
}

// Number of headers that a run has settled so far (their hire date is set),
// read without disturbing the run: a read-only connection that never
// checkpoints.
class ProgressReader {
 public:
  explicit ProgressReader(const std::string& path) : path_(path) {}
  long settled() {
    if (!db_) {
      if (!std::filesystem::exists(path_ + "-wal")) return 0;  // the run has not written yet
      try {
        db_ = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READONLY);
        sqlite3_db_config(db_->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        db_->setBusyTimeout(1000);
      } catch (const SQLite::Exception&) {
        db_.reset();
        return 0;
      }
    }
    try {
      SQLite::Statement q(*db_, "SELECT count(*) FROM LQE WHERE F_Ingreso <> ''");
      return q.executeStep() ? static_cast<long>(q.getColumn(0).getInt64()) : 0;
    } catch (const SQLite::Exception&) {
      return 0;
    }
  }

 private:
  std::string path_;
  std::unique_ptr<SQLite::Database> db_;
};

// ---------------------------------------------------------------------------
// A VFS over the default one whose writes fail, from the n-th on, with a
// chosen result code (SQLITE_FULL for a full disk, SQLITE_READONLY or
// SQLITE_IOERR_WRITE for a medium that stopped taking writes).

class FailingVfs {
 public:
  // Installs the VFS as the default for connections opened from now on.
  FailingVfs() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "finiquito-failing";
    vfs_.szOsFile = static_cast<int>(sizeof(FileShim)) + base_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FailingVfs::xOpen;
    instance() = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FailingVfs() {
    sqlite3_vfs_register(base_, 1);
    sqlite3_vfs_unregister(&vfs_);
    instance() = nullptr;
  }
  FailingVfs(const FailingVfs&) = delete;
  FailingVfs& operator=(const FailingVfs&) = delete;

  // Writes after the next `n` fail with `code`; disarm() lets them through.
  void failAfter(long n, int code) {
    failCode_ = code;
    left_ = n;
    armed_ = true;
  }
  void disarm() { armed_ = false; }
  long failures() const { return failures_; }
  long writes() const { return writes_; }

 private:
  struct FileShim {
    sqlite3_file base;  // our methods
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static FailingVfs*& instance() {
    static FailingVfs* v = nullptr;
    return v;
  }
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<FileShim*>(f)->real(); }

  static int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                   int* outFlags) {
    auto* self = static_cast<FailingVfs*>(vfs->pAppData);
    auto* shim = reinterpret_cast<FileShim*>(file);
    shim->base.pMethods = nullptr;
    int rc = self->base_->xOpen(self->base_, name, shim->real(), flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    if (!shim->real()->pMethods) return rc;
    self->methods_ = *shim->real()->pMethods;
    self->methods_.xClose = [](sqlite3_file* f) {
      int r = real(f)->pMethods->xClose(real(f));
      f->pMethods = nullptr;
      return r;
    };
    self->methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
      return real(f)->pMethods->xRead(real(f), b, n, o);
    };
    self->methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      FailingVfs* v = instance();
      ++v->writes_;
      if (v->armed_ && v->left_-- <= 0) {
        ++v->failures_;
        return v->failCode_;
      }
      return real(f)->pMethods->xWrite(real(f), b, n, o);
    };
    self->methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) {
      return real(f)->pMethods->xTruncate(real(f), s);
    };
    self->methods_.xSync = [](sqlite3_file* f, int fl) {
      return real(f)->pMethods->xSync(real(f), fl);
    };
    self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
      return real(f)->pMethods->xFileSize(real(f), s);
    };
    self->methods_.xLock = [](sqlite3_file* f, int l) {
      return real(f)->pMethods->xLock(real(f), l);
    };
    self->methods_.xUnlock = [](sqlite3_file* f, int l) {
      return real(f)->pMethods->xUnlock(real(f), l);
    };
    self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return real(f)->pMethods->xCheckReservedLock(real(f), r);
    };
    self->methods_.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return real(f)->pMethods->xFileControl(real(f), op, a);
    };
    self->methods_.xSectorSize = [](sqlite3_file* f) {
      return real(f)->pMethods->xSectorSize(real(f));
    };
    self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    if (self->methods_.iVersion >= 2) {
      self->methods_.xShmMap = [](sqlite3_file* f, int i, int sz, int ext, void volatile** p) {
        return real(f)->pMethods->xShmMap(real(f), i, sz, ext, p);
      };
      self->methods_.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
        return real(f)->pMethods->xShmLock(real(f), o, n, fl);
      };
      self->methods_.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
      self->methods_.xShmUnmap = [](sqlite3_file* f, int d) {
        return real(f)->pMethods->xShmUnmap(real(f), d);
      };
    }
    if (self->methods_.iVersion >= 3) {
      // No memory-mapped pages: every write goes through xWrite.
      self->methods_.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** p) {
        *p = nullptr;
        return SQLITE_OK;
      };
      self->methods_.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
    }
    file->pMethods = &self->methods_;
    return rc;
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  std::atomic<bool> armed_{false};
  std::atomic<long> left_{0}, failures_{0}, writes_{0};
  int failCode_ = SQLITE_FULL;
};

}  // namespace finiquito::reliability
