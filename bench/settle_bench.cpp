// Settlement benchmark: for each payroll size, generate a synthetic payroll,
// measure two floors and the "Global" run itself, each in a process of its
// own so that the peak memory of every phase and size is its own:
//   floor (a)  reading every row that a "Global" run reads with plain ordered
//              SELECTs, through SQLiteCpp;
//   floor (b)  the same reads through the SQLite C API, then the lines and
//              the changed header columns that the run wrote, written in one
//              transaction (WAL, synchronous=NORMAL).
// Then a "Particular" run of one employee through the command line, process
// start to exit, against the same run on a one-employee payroll.
//
//   finiquito_bench [--sizes 1000,10000,100000] [--seed S] [--repeat R] [--dir DIR] [--keep]
//                   [--cli FINIQUITO] [--jobs J,J,...] [--run-only]
//
// --jobs: the run is measured with each of these numbers of employees
// settled at once (BatchPolicy::jobs; default 1), a line each, and the
// speed-up over the first; --run-only leaves out the provision and the
// "Particular" runs.
//
// The run is repeated R times (default 3), each time on a fresh copy of the
// generated payroll; the floors as often, and the provision (every
// employee's settlement as of a date, worked out in a sandbox). The best time
// of each is reported. The "Particular" runs are timed 10 times each,
// alternately; the medians are reported.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "finiquito/text.hpp"
#include "records/tables.hpp"
#include "run/journal.hpp"
#include "services/file.hpp"

namespace fs = std::filesystem;
using namespace finiquito;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// --- child phases: each prints one line "key=value ..." on stdout -----------

int phaseGenerate(const std::string& db, long n, uint64_t seed) {
  auto t0 = std::chrono::steady_clock::now();
  app::generatePayroll(db, n, seed);
  std::printf("seconds=%.6f\n", seconds(t0));
  return 0;
}

// The tables a "Global" run reads, each read whole in its key order (rowid
// order for the headers, which the run reads in file order).
const char* const kTables[] = {
    "LQE", "EMP", "TNM", "CNM",   "CTB",    "VSY",   "VLD",    "PCE", "LQD",    "HSL",
    "CES", "VAC", "APE", "APT",   "AHE",    "MSP",   "CMP",    "EBE", "OGR",    "ESE",
    "CAD", "TAG", "TIM", "TAB_C", "VARCPT", "PAGOS", "FACTOR", "VSV", "VRBSYS", "CNDPRD"};

std::string readAllSql(const char* name) {
  const TableInfo* t = findTable(name);
  std::string order;
  if (std::string(name) != "LQE")
    for (int k : t->key) order += "\"" + std::string(t->columns[k].name) + "\", ";
  order += "rowid";
  return fmt::format("SELECT * FROM \"{}\" ORDER BY {}", name, order);
}

// Floor (a): every row of those tables, every column fetched, through SQLiteCpp.
int phaseFloor(const std::string& db) {
  auto t0 = std::chrono::steady_clock::now();
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  long rows = 0;
  double checksum = 0;
  for (const char* name : kTables) {
    SQLite::Statement q(d, readAllSql(name));
    const int columns = q.getColumnCount();
    while (q.executeStep()) {
      ++rows;
      for (int c = 0; c < columns; ++c) {
        SQLite::Column v = q.getColumn(c);
        if (v.isText())
          checksum += static_cast<double>(v.getBytes());
        else
          checksum += v.getDouble();
      }
    }
  }
  std::printf("seconds=%.6f rows=%ld checksum=%.0f\n", seconds(t0), rows, checksum);
  return 0;
}

// --- floor (b): the same reads through the SQLite C API, and the run's own writes

void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* q = nullptr;
  check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), sql.c_str());
  return q;
}

void exec(sqlite3* db, const char* sql) {
  check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

// Column values packed one after the other (a type byte, then 8 bytes for a
// number or a length and the bytes of a text), so that a million lines fit
// in about the memory of their bytes.
class Packed {
 public:
  void add(sqlite3_stmt* q, int c) {
    const int type = sqlite3_column_type(q, c);
    buf_.push_back(static_cast<char>(type));
    if (type == SQLITE_INTEGER)
      put(sqlite3_column_int64(q, c));
    else if (type == SQLITE_FLOAT)
      put(sqlite3_column_double(q, c));
    else if (type != SQLITE_NULL) {
      const int n = sqlite3_column_bytes(q, c);
      put(n);
      buf_.append(static_cast<const char*>(sqlite3_column_blob(q, c)), static_cast<size_t>(n));
    }
  }
  // Binds the value at `at` to parameter p and returns the position after it.
  size_t bind(sqlite3_stmt* q, int p, size_t at) const {
    const int type = buf_[at++];
    if (type == SQLITE_INTEGER)
      sqlite3_bind_int64(q, p, get<int64_t>(at));
    else if (type == SQLITE_FLOAT)
      sqlite3_bind_double(q, p, get<double>(at));
    else if (type == SQLITE_NULL)
      sqlite3_bind_null(q, p);
    else {
      const int n = get<int>(at);
      if (type == SQLITE_TEXT)
        sqlite3_bind_text(q, p, buf_.data() + at, n, SQLITE_STATIC);
      else
        sqlite3_bind_blob(q, p, buf_.data() + at, n, SQLITE_STATIC);
      at += static_cast<size_t>(n);
    }
    return at;
  }
  size_t size() const { return buf_.size(); }

 private:
  template <class T>
  void put(T v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <class T>
  T get(size_t& at) const {
    T v;
    std::memcpy(&v, buf_.data() + at, sizeof v);
    at += sizeof v;
    return v;
  }
  std::string buf_;
};

// What a run wrote, taken from a settled copy of the payroll: every LQD row
// (the generated payroll has none before the run), and for each LQE header
// that the run changed its rowid and the columns that changed.
struct RunWrites {
  std::vector<std::string> lqdColumns, lqeColumns;
  Packed lines;
  long lineCount = 0;
  struct Header {
    int64_t rowid;
    uint64_t changed;  // bit c: column c of LQE
    size_t at;         // the changed values in `headers`, in column order
  };
  std::vector<Header> changed;
  Packed headers;
};

bool sameValue(sqlite3_stmt* a, sqlite3_stmt* b, int c) {
  const int t = sqlite3_column_type(a, c);
  if (t != sqlite3_column_type(b, c)) return false;
  if (t == SQLITE_INTEGER) return sqlite3_column_int64(a, c) == sqlite3_column_int64(b, c);
  if (t == SQLITE_FLOAT) return sqlite3_column_double(a, c) == sqlite3_column_double(b, c);
  if (t == SQLITE_NULL) return true;
  const int n = sqlite3_column_bytes(a, c);
  return n == sqlite3_column_bytes(b, c) &&
         std::memcmp(sqlite3_column_blob(a, c), sqlite3_column_blob(b, c),
                     static_cast<size_t>(n)) == 0;
}

RunWrites loadRunWrites(const std::string& original, const std::string& settled) {
  RunWrites w;
  sqlite3* db = nullptr;
  check(db, sqlite3_open_v2(settled.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), "open");
  check(db,
        sqlite3_exec(db, fmt::format("ATTACH '{}' AS o", original).c_str(), nullptr, nullptr,
                     nullptr),
        "attach");
  sqlite3_stmt* q = prepare(db, "SELECT * FROM main.LQD ORDER BY rowid");
  const int lqd = sqlite3_column_count(q);
  for (int c = 0; c < lqd; ++c) w.lqdColumns.emplace_back(sqlite3_column_name(q, c));
  while (sqlite3_step(q) == SQLITE_ROW) {
    for (int c = 0; c < lqd; ++c) w.lines.add(q, c);
    ++w.lineCount;
  }
  sqlite3_finalize(q);
  sqlite3_stmt* a = prepare(db, "SELECT rowid, * FROM main.LQE ORDER BY rowid");
  sqlite3_stmt* b = prepare(db, "SELECT rowid, * FROM o.LQE ORDER BY rowid");
  const int lqe = sqlite3_column_count(a);
  for (int c = 1; c < lqe; ++c) w.lqeColumns.emplace_back(sqlite3_column_name(a, c));
  while (sqlite3_step(a) == SQLITE_ROW && sqlite3_step(b) == SQLITE_ROW) {
    RunWrites::Header h{sqlite3_column_int64(a, 0), 0, w.headers.size()};
    for (int c = 1; c < lqe; ++c)
      if (!sameValue(a, b, c)) {
        h.changed |= uint64_t{1} << (c - 1);
        w.headers.add(a, c);
      }
    if (h.changed) w.changed.push_back(h);
  }
  sqlite3_finalize(a);
  sqlite3_finalize(b);
  sqlite3_close(db);
  return w;
}

// Floor (b): the reads of floor (a) through the C API, then the run's own
// lines inserted and its changed headers updated (the changed columns only,
// by rowid) in one transaction, WAL, synchronous=NORMAL, and the close.
int phaseFloorB(const std::string& dbPath, const std::string& settled) {
  const RunWrites w = loadRunWrites(dbPath, settled);
  auto t0 = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  check(db,
        sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
        "open");
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=NORMAL");
  long rows = 0;
  double checksum = 0;
  for (const char* name : kTables) {
    sqlite3_stmt* q = prepare(db, readAllSql(name));
    const int columns = sqlite3_column_count(q);
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(q, c) == SQLITE_TEXT) {
          sqlite3_column_text(q, c);
          checksum += sqlite3_column_bytes(q, c);
        } else {
          checksum += sqlite3_column_double(q, c);
        }
      }
    }
    check(db, rc, name);
    sqlite3_finalize(q);
  }
  const double read = seconds(t0);
  exec(db, "BEGIN IMMEDIATE");
  std::string cols, marks;
  for (size_t c = 0; c < w.lqdColumns.size(); ++c) {
    cols += (c ? ", \"" : "\"") + w.lqdColumns[c] + "\"";
    marks += c ? ", ?" : "?";
  }
  sqlite3_stmt* insert = prepare(db, fmt::format("INSERT INTO LQD ({}) VALUES ({})", cols, marks));
  size_t at = 0;
  for (long r = 0; r < w.lineCount; ++r) {
    for (size_t c = 0; c < w.lqdColumns.size(); ++c)
      at = w.lines.bind(insert, static_cast<int>(c) + 1, at);
    check(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  std::map<uint64_t, sqlite3_stmt*> updates;  // by the set of changed columns
  for (const RunWrites::Header& h : w.changed) {
    sqlite3_stmt*& u = updates[h.changed];
    if (!u) {
      std::string set;
      for (size_t c = 0; c < w.lqeColumns.size(); ++c)
        if (h.changed >> c & 1) set += (set.empty() ? "\"" : ", \"") + w.lqeColumns[c] + "\" = ?";
      u = prepare(db, fmt::format("UPDATE LQE SET {} WHERE rowid = ?", set));
    }
    int p = 1;
    size_t v = h.at;
    for (size_t c = 0; c < w.lqeColumns.size(); ++c)
      if (h.changed >> c & 1) v = w.headers.bind(u, p++, v);
    sqlite3_bind_int64(u, p, h.rowid);
    check(db, sqlite3_step(u), "update");
    sqlite3_reset(u);
  }
  for (auto& [mask, u] : updates) sqlite3_finalize(u);
  exec(db, "COMMIT");
  check(db, sqlite3_close(db), "close");
  const double total = seconds(t0);
  std::printf("seconds=%.6f read=%.6f write=%.6f rows=%ld lines=%ld headers=%zu checksum=%.0f\n",
              total, read, total - read, rows, w.lineCount, w.changed.size(), checksum);
  return 0;
}

// Counts what a run shows without keeping it, so the run's memory is its own.
class CountingRuntime : public Runtime {
 public:
  explicit CountingRuntime(unsigned jobs = 1) : jobs_(jobs) {}
  BatchPolicy batchPolicy() override {
    BatchPolicy p;
    p.jobs = jobs_;
    return p;
  }
  void message(const Message&) override { ++messages; }
  bool fatalError(const std::string&) override { return false; }
  void headerSettled(const LqeRecord&, const std::vector<WrittenLine>& l) override {
    ++headers;
    lines += static_cast<long>(l.size());
  }
  long messages = 0, headers = 0, lines = 0;

 private:
  unsigned jobs_;
};

// `journaled`: false runs without the journal (no entries, no
// fingerprints), to measure what the journal costs.
int phaseRun(const std::string& db, unsigned jobs, bool journaled = true) {
  CountingRuntime rt(jobs);
  auto t0 = std::chrono::steady_clock::now();
  DataLibrary& d = DataLibrary::open(db);
  setRuntime(&rt);
  d.loadParameters();
  d.loadConceptQueue();
  d.GLO.STRING = "Global";
  RunJournal::Options off;
  off.write = off.fingerprints = false;
  std::optional<RunJournal> none;
  if (!journaled) none.emplace(d.store(), RunIdentity::fresh(d.store(), "bench"), std::move(off));
  RunJournalScope scope(none ? &*none : nullptr);
  O_DEF();
  setRuntime(nullptr);
  DataLibrary::close();
  const double s = seconds(t0);
  long stored = 0;
  {
    SQLite::Database check(db, SQLite::OPEN_READONLY);
    stored = static_cast<long>(check.execAndGet("SELECT count(*) FROM LQD").getInt64());
  }
  std::printf("seconds=%.6f headers=%ld lines=%ld stored=%ld messages=%ld\n", s, rt.headers,
              rt.lines, stored, rt.messages);
  return 0;
}

// The provision as of the day after the last termination date: every
// employee gets an assumed header, settled in a sandbox (nothing written).
constexpr const char* kProvisionDate = "2025-01-31";

int phaseProvision(const std::string& db) {
  app::ProvisionOptions o;
  o.database = db;
  o.asOf = *DayNumber::parseIso(kProvisionDate);
  auto t0 = std::chrono::steady_clock::now();
  const app::Provision p = app::provision(o, nullptr);
  const double s = seconds(t0);
  std::printf("seconds=%.6f employees=%ld settled=%ld notsettled=%zu\n", s, p.employees, p.settled,
              p.notSettled.size());
  return 0;
}

// --- the parent ----------------------------------------------------------------

struct ChildResult {
  std::string out;
  long maxRssKiB = 0;
};

// Runs this program again with `args` and collects its output line and its
// peak resident memory (getrusage of the child, through wait4).
ChildResult runChild(const std::vector<std::string>& args) {
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    static std::string self = fs::read_symlink("/proc/self/exe").string();
    argv.push_back(self.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  ChildResult r;
  char buf[4096];
  ssize_t k;
  while ((k = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(k));
  close(pipefd[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("benchmark phase failed: " + args.front() + " " + r.out);
  r.maxRssKiB = usage.ru_maxrss;
  return r;
}

double field(const std::string& line, const std::string& key) {
  auto p = line.find(key + "=");
  if (p == std::string::npos) return 0;
  return std::stod(line.substr(p + key.size() + 1));
}

std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string l;
  while (std::getline(in, l))
    if (l.rfind("model name", 0) == 0) return l.substr(l.find(':') + 2);
  return "unknown";
}

std::vector<long> parseSizes(const std::string& s) {
  std::vector<long> r;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) r.push_back(std::stol(item));
  return r;
}

// Runs `program` with `args`, its output to /dev/null, and returns the
// seconds from its start to its exit.
double timeProcess(const std::string& program, const std::vector<std::string>& args) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = seconds(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(fmt::format("{} {} failed", program, fmt::join(args, " ")));
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string firstEmployee(const fs::path& db) {
  SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
  return std::string(
      rtrim(d.execAndGet("SELECT Empleado FROM LQE ORDER BY rowid LIMIT 1").getString()));
}

void removeDatabase(const fs::path& db) {
  for (const char* suffix : {"", "-wal", "-shm", ".lock"}) fs::remove(db.string() + suffix);
}

// A "Particular" run of the command line (the statement on the terminal,
// written to /dev/null) for the first header's employee, on a copy of `db`
// and on a one-employee payroll, each once to warm up and then `times`
// times, alternately. Returns the median seconds of each.
std::pair<double, double> timeParticular(const std::string& cli, const fs::path& db,
                                         const fs::path& one, const fs::path& dir, int times) {
  const fs::path bigCopy = dir / "particular-n.db", oneCopy = dir / "particular-1.db";
  fs::copy_file(db, bigCopy, fs::copy_options::overwrite_existing);
  fs::copy_file(one, oneCopy, fs::copy_options::overwrite_existing);
  const std::vector<std::string> big{"settle", bigCopy.string(), "--employee", firstEmployee(db),
                                     "--quiet"};
  const std::vector<std::string> small{"settle", oneCopy.string(), "--employee", firstEmployee(one),
                                       "--quiet"};
  timeProcess(cli, big);
  timeProcess(cli, small);
  std::vector<double> onBig, onOne;
  for (int i = 0; i < times; ++i) {
    onBig.push_back(timeProcess(cli, big));
    onOne.push_back(timeProcess(cli, small));
  }
  removeDatabase(bigCopy);
  removeDatabase(oneCopy);
  return {median(onBig), median(onOne)};
}

int parent(int argc, char** argv) {
  std::vector<long> sizes{1000, 10000, 100000};
  uint64_t seed = 1;
  int repeat = 3;
  fs::path dir = fs::temp_directory_path() / fmt::format("finiquito-bench-{}", getpid());
  bool keep = false;
  std::string cli = FINIQUITO_CLI;
  std::vector<long> jobs{1};
  bool runOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--sizes")
      sizes = parseSizes(value());
    else if (a == "--seed")
      seed = std::stoull(value());
    else if (a == "--repeat")
      repeat = std::max(1, std::stoi(value()));
    else if (a == "--dir")
      dir = value();
    else if (a == "--keep")
      keep = true;
    else if (a == "--cli")
      cli = value();
    else if (a == "--jobs")
      jobs = parseSizes(value());
    else if (a == "--run-only")
      runOnly = true;
    else {
      std::cerr << "usage: finiquito_bench [--sizes N,N,...] [--seed S] [--repeat R] [--dir DIR] "
                   "[--keep] "
                   "[--cli FINIQUITO] [--jobs J,J,...] [--run-only]\n";
      return 2;
    }
  }
  // The benchmark removes only what it made: its own files, and the folder
  // when it made it (and nothing else is left in it).
  const bool madeDir = !fs::exists(dir);
  fs::create_directories(dir);
  auto makes = [&](const fs::path& db) {
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) {
      const fs::path f = db.string() + suffix;
      if (fs::exists(f))
        throw std::runtime_error(
            fmt::format("{} exists: the benchmark does not replace files it did not make (choose "
                        "another --dir)",
                        f.string()));
    }
  };
  for (const char* name : {"payroll-1.db", "particular-n.db", "particular-1.db"}) makes(dir / name);
  for (long n : sizes)
    for (const char* name : {"payroll-{}.db", "run-{}.db", "settled-{}.db"})
      makes(dir / fmt::format(fmt::runtime(name), n));
  std::cout << fmt::format("machine: {} logical CPUs, {}\n", std::thread::hardware_concurrency(),
                           cpuModel());
  std::cout << fmt::format("seed {}, best of {} runs, databases in {}\n\n", seed, repeat,
                           dir.string());
  std::cout << fmt::format(
      "{:>9} {:>8} {:>9} {:>12} {:>9} {:>10} {:>9} {:>9} {:>9} {:>10} {:>12} {:>9}\n", "employees",
      "gen s", "run s", "us/employee", "lines", "run peak", "floor s", "floor b s", "rows",
      "run/floor", "run/floor b", "messages");
  // The one-employee payroll of the "Particular" runs.
  const fs::path one = dir / "payroll-1.db";
  runChild({"--phase", "generate", one.string(), "1", std::to_string(seed)});
  struct Particular {
    long n;
    double onN, onOne;
  };
  std::vector<Particular> particular;
  double firstPerEmployee = 0, lastPerEmployee = 0;
  for (long n : sizes) {
    const fs::path db = dir / fmt::format("payroll-{}.db", n);
    ChildResult gen =
        runChild({"--phase", "generate", db.string(), std::to_string(n), std::to_string(seed)});
    // The first run's result stays for floor (b), which writes what it wrote.
    const fs::path settled = dir / fmt::format("settled-{}.db", n);
    double bestFloor = 1e300, bestFloorB = 1e300, bestBare = 1e300;
    std::vector<double> bestRuns(jobs.size(), 1e300);
    std::vector<long> peaks(jobs.size(), 0);
    long floorRows = 0, lines = 0, messages = 0;
    for (int r = 0; r < repeat; ++r) {
      const fs::path copy = dir / fmt::format("run-{}.db", n);
      for (size_t j = 0; j < jobs.size(); ++j) {
        fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
        ChildResult run = runChild({"--phase", "run", copy.string(), std::to_string(jobs[j])});
        bestRuns[j] = std::min(bestRuns[j], field(run.out, "seconds"));
        const long stored = static_cast<long>(field(run.out, "stored"));
        if (j > 0 && (stored != lines || static_cast<long>(field(run.out, "messages")) != messages))
          throw std::runtime_error(
              fmt::format("the run with {} jobs stored another number of lines or showed "
                          "another number of messages than with {}",
                          jobs[j], jobs[0]));
        lines = stored;
        messages = static_cast<long>(field(run.out, "messages"));
        peaks[j] = std::max(peaks[j], run.maxRssKiB);
        if (r == 0 && j == 0) {
          removeDatabase(settled);
          fs::copy_file(copy, settled);
        }
        removeDatabase(copy);
      }
      fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
      ChildResult bare = runChild({"--phase", "run-unjournaled", copy.string()});
      bestBare = std::min(bestBare, field(bare.out, "seconds"));
      removeDatabase(copy);
      ChildResult floor = runChild({"--phase", "floor", db.string()});
      bestFloor = std::min(bestFloor, field(floor.out, "seconds"));
      floorRows = static_cast<long>(field(floor.out, "rows"));
      fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
      ChildResult floorB = runChild({"--phase", "floor-b", copy.string(), settled.string()});
      bestFloorB = std::min(bestFloorB, field(floorB.out, "seconds"));
      if (static_cast<long>(field(floorB.out, "lines")) != lines)
        throw std::runtime_error("floor (b) wrote another number of lines than the run");
      removeDatabase(copy);
    }
    removeDatabase(settled);
    const double bestRun = bestRuns[0];
    const long peak = peaks[0];
    // The provision over the same payroll, read in place (it writes nothing).
    double bestProvision = 1e300;
    long provisionPeak = 0, provided = 0;
    for (int r = 0; r < (runOnly ? 0 : repeat); ++r) {
      ChildResult prov = runChild({"--phase", "provision", db.string()});
      bestProvision = std::min(bestProvision, field(prov.out, "seconds"));
      provided = static_cast<long>(field(prov.out, "settled"));
      provisionPeak = std::max(provisionPeak, prov.maxRssKiB);
    }
    std::printf("%9ld journal: run %.3f s, without the journal %.3f s: the journal costs %.1f %%\n",
                n, bestRun, bestBare, (bestRun / bestBare - 1) * 100);
    const double perEmployee = bestRun / static_cast<double>(n) * 1e6;
    if (firstPerEmployee == 0) firstPerEmployee = perEmployee;
    lastPerEmployee = perEmployee;
    std::cout << fmt::format(
        "{:>9} {:>8.2f} {:>9.3f} {:>12.1f} {:>9} {:>6.1f} MiB {:>9.3f} {:>9.3f} {:>9} "
        "{:>10.2f} "
        "{:>12.2f} {:>9}\n",
        n, field(gen.out, "seconds"), bestRun, perEmployee, lines,
        static_cast<double>(peak) / 1024.0, bestFloor, bestFloorB, floorRows, bestRun / bestFloor,
        bestRun / bestFloorB, messages);
    for (size_t j = 0; j < jobs.size(); ++j)
      if (jobs.size() > 1)
        std::cout << fmt::format(
            "{:>9} jobs {:>3}: run {:.3f} s, {:.1f} us/employee, peak {:.1f} MiB, run/floor b "
            "{:.2f}, speed-up {:.2f}\n",
            "", jobs[j], bestRuns[j], bestRuns[j] / static_cast<double>(n) * 1e6,
            static_cast<double>(peaks[j]) / 1024.0, bestRuns[j] / bestFloorB,
            bestRuns[0] / bestRuns[j]);
    if (!runOnly)
      std::cout << fmt::format(
                       "{:>9} provision as of {}: {:.3f} s, {:.1f} us/employee ({} settled), peak "
                       "{:.1f} MiB; provision / run per employee {:.2f}\n",
                       "", kProvisionDate, bestProvision,
                       bestProvision / static_cast<double>(n) * 1e6, provided,
                       static_cast<double>(provisionPeak) / 1024.0, bestProvision / bestRun)
                << std::flush;
    std::cout << std::flush;
    if (!runOnly) {
      const auto [onN, onOne] = timeParticular(cli, db, one, dir, 10);
      particular.push_back({n, onN, onOne});
    }
    if (!keep) removeDatabase(db);
  }
  if (sizes.size() > 1)
    std::cout << fmt::format("\nus/employee at {} / us/employee at {}: {:.2f}\n", sizes.back(),
                             sizes.front(), lastPerEmployee / firstPerEmployee);
  std::cout << "\n\"Particular\" run of one employee (finiquito settle --employee, process start "
               "to exit, "
               "median of 10):\n";
  std::cout << fmt::format("{:>9} {:>14} {:>16} {:>7}\n", "employees", "ms on N",
                           "ms on 1 employee", "ratio");
  if (runOnly) std::cout << "(not measured: --run-only)\n";
  for (const Particular& p : particular)
    std::cout << fmt::format("{:>9} {:>14.1f} {:>16.1f} {:>7.2f}\n", p.n, p.onN * 1e3,
                             p.onOne * 1e3, p.onN / p.onOne);
  if (!keep) {
    removeDatabase(one);
    std::error_code ec;
    if (madeDir) fs::remove(dir, ec);  // only when empty
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the command line does.
  DataLibrary::configureProcess();
  try {
    if (argc >= 3 && std::strcmp(argv[1], "--phase") == 0) {
      const std::string phase = argv[2];
      if (phase == "generate" && argc == 6)
        return phaseGenerate(argv[3], std::stol(argv[4]), std::stoull(argv[5]));
      if (phase == "floor" && argc == 4) return phaseFloor(argv[3]);
      if (phase == "floor-b" && argc == 5) return phaseFloorB(argv[3], argv[4]);
      if (phase == "run" && argc == 5)
        return phaseRun(argv[3], static_cast<unsigned>(std::stoul(argv[4])));
      if (phase == "run-unjournaled" && argc == 4) return phaseRun(argv[3], 1, false);
      if (phase == "provision" && argc == 4) return phaseProvision(argv[3]);
      return 2;
    }
    return parent(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "finiquito_bench: " << e.what() << "\n";
    return 1;
  }
}
