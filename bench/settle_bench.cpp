// Settlement benchmark: for each payroll size, generate a synthetic payroll,
// measure the floor (reading every row that a "Global" run reads with plain
// ordered SELECTs) and the "Global" run itself, each in a process of its own
// so that the peak memory of every phase and size is its own.
//
//   finiquito_bench [--sizes 1000,10000,100000] [--seed S] [--repeat R] [--dir DIR] [--keep]
//
// The run is repeated R times (default 3), each time on a fresh copy of the
// generated payroll; the floor as often. The best time of each is reported.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "finiquito/data_library.hpp"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "finiquito/table_info.hpp"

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
// order for the headers, which the run reads in file order), every column of
// every row fetched.
int phaseFloor(const std::string& db) {
  auto t0 = std::chrono::steady_clock::now();
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  static const char* const kTables[] = {"LQE", "EMP",    "TNM",   "CNM",    "CTB",    "VSY", "VLD",
                                        "PCE", "LQD",    "HSL",   "CES",    "VAC",    "APE", "APT",
                                        "AHE", "MSP",    "CMP",   "EBE",    "OGR",    "ESE", "CAD",
                                        "TAG", "TIM",    "TAB_C", "VARCPT", "PAGOS",  "FACTOR",
                                        "VSV", "VRBSYS", "CNDPRD"};
  long rows = 0;
  double checksum = 0;
  for (const char* name : kTables) {
    const TableInfo* t = findTable(name);
    std::string order;
    if (std::string(name) != "LQE")
      for (int k : t->key) order += "\"" + std::string(t->columns[k].name) + "\", ";
    order += "rowid";
    SQLite::Statement q(d, fmt::format("SELECT * FROM \"{}\" ORDER BY {}", name, order));
    const int columns = q.getColumnCount();
    while (q.executeStep()) {
      ++rows;
      for (int c = 0; c < columns; ++c) {
        SQLite::Column v = q.getColumn(c);
        if (v.isText()) checksum += static_cast<double>(v.getBytes());
        else checksum += v.getDouble();
      }
    }
  }
  std::printf("seconds=%.6f rows=%ld checksum=%.0f\n", seconds(t0), rows, checksum);
  return 0;
}

// Counts what a run shows without keeping it, so the run's memory is its own.
class CountingRuntime : public Runtime {
 public:
  void message(const Message&) override { ++messages; }
  bool fatalError(const std::string&) override { return false; }
  void headerSettled(const LqeRecord&, const std::vector<WrittenLine>& l) override {
    ++headers;
    lines += static_cast<long>(l.size());
  }
  long messages = 0, headers = 0, lines = 0;
};

int phaseRun(const std::string& db) {
  CountingRuntime rt;
  auto t0 = std::chrono::steady_clock::now();
  DataLibrary& d = DataLibrary::open(db);
  setRuntime(&rt);
  d.loadParameters();
  d.loadConceptQueue();
  d.GLO.STRING = "Global";
  O_DEF();
  setRuntime(nullptr);
  DataLibrary::close();
  const double s = seconds(t0);
  long stored = 0;
  {
    SQLite::Database check(db, SQLite::OPEN_READONLY);
    stored = static_cast<long>(check.execAndGet("SELECT count(*) FROM LQD").getInt64());
  }
  std::printf("seconds=%.6f headers=%ld lines=%ld stored=%ld messages=%ld\n", s, rt.headers, rt.lines,
              stored, rt.messages);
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

int parent(int argc, char** argv) {
  std::vector<long> sizes{1000, 10000, 100000};
  uint64_t seed = 1;
  int repeat = 3;
  fs::path dir = fs::temp_directory_path() / fmt::format("finiquito-bench-{}", getpid());
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--sizes") sizes = parseSizes(value());
    else if (a == "--seed") seed = std::stoull(value());
    else if (a == "--repeat") repeat = std::max(1, std::stoi(value()));
    else if (a == "--dir") dir = value();
    else if (a == "--keep") keep = true;
    else {
      std::cerr << "usage: finiquito_bench [--sizes N,N,...] [--seed S] [--repeat R] [--dir DIR] [--keep]\n";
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
        throw std::runtime_error(fmt::format("{} exists: the benchmark does not replace files it did not make "
                                             "(choose another --dir)",
                                             f.string()));
    }
  };
  auto removeMade = [&](const fs::path& db) {
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) fs::remove(db.string() + suffix);
  };
  for (long n : sizes) {
    makes(dir / fmt::format("payroll-{}.db", n));
    makes(dir / fmt::format("run-{}.db", n));
  }
  std::cout << fmt::format("machine: {} logical CPUs, {}\n", std::thread::hardware_concurrency(), cpuModel());
  std::cout << fmt::format("seed {}, best of {} runs, databases in {}\n\n", seed, repeat, dir.string());
  std::cout << fmt::format("{:>9} {:>8} {:>9} {:>12} {:>9} {:>10} {:>9} {:>9} {:>10} {:>9}\n", "employees",
                           "gen s", "run s", "us/employee", "lines", "run peak", "floor s", "rows",
                           "run/floor", "messages");
  double firstPerEmployee = 0, lastPerEmployee = 0;
  for (long n : sizes) {
    const fs::path db = dir / fmt::format("payroll-{}.db", n);
    ChildResult gen = runChild({"--phase", "generate", db.string(), std::to_string(n), std::to_string(seed)});
    double bestFloor = 1e300, bestRun = 1e300;
    long floorRows = 0, lines = 0, messages = 0, peak = 0;
    for (int r = 0; r < repeat; ++r) {
      ChildResult floor = runChild({"--phase", "floor", db.string()});
      bestFloor = std::min(bestFloor, field(floor.out, "seconds"));
      floorRows = static_cast<long>(field(floor.out, "rows"));
      const fs::path copy = dir / fmt::format("run-{}.db", n);
      fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
      ChildResult run = runChild({"--phase", "run", copy.string()});
      bestRun = std::min(bestRun, field(run.out, "seconds"));
      lines = static_cast<long>(field(run.out, "stored"));
      messages = static_cast<long>(field(run.out, "messages"));
      peak = std::max(peak, run.maxRssKiB);
      removeMade(copy);
    }
    const double perEmployee = bestRun / static_cast<double>(n) * 1e6;
    if (firstPerEmployee == 0) firstPerEmployee = perEmployee;
    lastPerEmployee = perEmployee;
    std::cout << fmt::format("{:>9} {:>8.2f} {:>9.3f} {:>12.1f} {:>9} {:>7.1f} MiB {:>9.3f} {:>9} {:>10.2f} {:>9}\n",
                             n, field(gen.out, "seconds"), bestRun, perEmployee, lines,
                             static_cast<double>(peak) / 1024.0, bestFloor, floorRows, bestRun / bestFloor,
                             messages)
              << std::flush;
    if (!keep) removeMade(db);
  }
  if (sizes.size() > 1)
    std::cout << fmt::format("\nus/employee at {} / us/employee at {}: {:.2f}\n", sizes.back(), sizes.front(),
                             lastPerEmployee / firstPerEmployee);
  if (!keep && madeDir) {
    std::error_code ec;
    fs::remove(dir, ec);  // only when empty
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
      if (phase == "generate" && argc == 6) return phaseGenerate(argv[3], std::stol(argv[4]), std::stoull(argv[5]));
      if (phase == "floor" && argc == 4) return phaseFloor(argv[3]);
      if (phase == "run" && argc == 4) return phaseRun(argv[3]);
      return 2;
    }
    return parent(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "finiquito_bench: " << e.what() << "\n";
    return 1;
  }
}
