#include "cli/commands.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <functional>
#include <iostream>
#include <new>

#include "app/app.hpp"
#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"

namespace finiquito::cli {

namespace {

// Set by Ctrl-C during a "Global" run: the run stops after the employee
// being settled. The first Ctrl-C also puts the default action back, so a
// second one ends the program at once (the employees settled since the last
// commit, at most 64 or 200 ms of work, are then rolled back by the database).
volatile sig_atomic_t gStopRequested = 0;

extern "C" void onInterrupt(int) {
  gStopRequested = 1;
  static const char kText[] =
      "\nfiniquito: stopping after the employee being settled (Ctrl-C again stops at once)\n";
  ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
}

class InterruptScope {
 public:
  explicit InterruptScope(bool active) : active_(active) {
    if (!active_) return;
    gStopRequested = 0;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, &previous_);
  }
  ~InterruptScope() {
    if (active_) sigaction(SIGINT, &previous_, nullptr);
  }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  bool active_;
  struct sigaction previous_ {};
};

// Prints every message box on stderr as one line and, when asked, the
// progress of a "Global" run on the last line of the terminal.
class TerminalRuntime : public Runtime {
 public:
  explicit TerminalRuntime(bool progress = false) : progress_(progress) {}
  ~TerminalRuntime() override { clearProgress(); }

  void message(const Message& m) override {
    clearProgress();
    std::cerr << app::messageLine(m) << "\n";
    drawProgress();
  }
  bool fatalError(const std::string& text) override {
    clearProgress();
    std::cerr << "fatal error: " << text << "\n";
    return false;
  }
  bool stopRequested() override { return gStopRequested != 0; }
  void runStarted(long headers) override {
    total_ = headers;
    done_ = 0;
    start_ = Clock::now();
    drawProgress();
  }
  void headerDone() override {
    ++done_;
    auto now = Clock::now();
    if (now - lastDraw_ >= std::chrono::milliseconds(200) || done_ == total_) drawProgress();
  }

  long done() const { return done_; }
  long total() const { return total_; }
  void finish() { clearProgress(); }

 private:
  using Clock = std::chrono::steady_clock;

  void drawProgress() {
    if (!progress_ || total_ <= 0) return;
    lastDraw_ = Clock::now();
    double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
    std::string text = fmt::format("settling: {} of {} headers", done_, total_);
    if (seconds > 0.5 && done_ > 0) {
      double rate = done_ / seconds;
      long left = static_cast<long>((total_ - done_) / rate + 0.5);
      text += fmt::format(", {:.0f}/s, about {}:{:02} left", rate, left / 60, left % 60);
    }
    std::cerr << "\r\033[K" << text << std::flush;
    shown_ = true;
  }
  void clearProgress() {
    if (!shown_) return;
    std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

  bool progress_;
  bool shown_ = false;
  long total_ = 0, done_ = 0;
  Clock::time_point start_{}, lastDraw_{};
};

struct Options {
  std::string database;
  bool global = false;
  std::string employee;
  std::string date;
  bool json = false, csv = false, quiet = false;
  std::string html;
  std::string table, file;  // import, export
  bool replace = false;     // import
  std::string employees;   // gen, checked by wholeNumber
  std::string seed = "1";  // gen, checked by wholeNumber
};

// A whole number written in decimal (leading zeros are not octal), from lo to
// hi; nullopt for anything else.
std::optional<uint64_t> wholeNumber(const std::string& text, uint64_t lo, uint64_t hi) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || v < lo || v > hi) return std::nullopt;
  return v;
}

// 10000000 as "10,000,000".
std::string grouped(uint64_t v) {
  std::string digits = std::to_string(v), r;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) r.push_back(',');
    r.push_back(digits[i]);
  }
  return r;
}

// Checks an option that takes a whole number from lo to hi.
CLI::Validator wholeNumberFrom(uint64_t lo, uint64_t hi, const char* what) {
  return CLI::Validator(
      [lo, hi, what](std::string& text) -> std::string {
        if (wholeNumber(text, lo, hi)) return {};
        const std::string range = fmt::format("{} is from {} to {}", what, grouped(lo), grouped(hi));
        const bool digits = !text.empty() && text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) ==
                                                 std::string::npos && text != "-";
        if (digits) return fmt::format("{} is out of range: {}", text, range);
        return fmt::format("'{}' is not a whole number in decimal digits ({})", text, range);
      },
      fmt::format("{}..{}", lo, hi));
}

ExitStatus cmdInit(const Options& o) {
  DataLibrary::create(o.database);
  std::cerr << "created " << o.database << "\n";
  return ExitStatus::kOk;
}

ExitStatus cmdDemo(const Options& o) {
  app::createDemo(o.database);
  std::cerr << "created the demo payroll in " << o.database << "\n";
  return ExitStatus::kOk;
}

ExitStatus cmdSettle(const Options& o) {
  app::SettleOptions s;
  s.database = o.database;
  s.global = o.global;
  s.employee = o.employee;
  if (!o.date.empty()) {
    auto d = DayNumber::parseIso(o.date);
    if (!d || !d->isSet()) throw CLI::ValidationError("--date", "expected a date YYYY-MM-DD: " + o.date);
    s.date = *d;
  }
  const bool progress = o.global && !o.quiet && ::isatty(STDERR_FILENO);
  TerminalRuntime terminal(progress);
  app::SettleOutcome r;
  {
    InterruptScope interrupts(o.global);
    r = app::settle(s, &terminal);
    terminal.finish();
  }
  if (o.json) app::writeJson(std::cout, r);
  else if (o.csv) app::writeCsv(std::cout, o.database, r);
  else app::writeTable(std::cout, o.database, r);
  std::cout.flush();
  if (!o.html.empty()) {
    app::writeHtml(o.html, o.database, r);
    std::cerr << "wrote the statements of " << r.headers.size() << " header(s) to " << o.html << "\n";
  }
  // Stopped by Ctrl-C before the last header: the headers settled are
  // complete and the others were not touched, but the run did not finish.
  if (r.stopped && terminal.done() < terminal.total()) {
    std::cerr << "finiquito: stopped at your request after " << terminal.done() << " of " << terminal.total()
              << " headers; the headers settled so far are complete, the others were not touched\n";
    return ExitStatus::kFailed;
  }
  return ExitStatus::kOk;
}

ExitStatus cmdImport(const Options& o) {
  app::ImportOptions options;
  options.replace = o.replace;
  long n = app::importCsv(o.database, o.table, o.file, options);
  std::cerr << "loaded " << n << " row(s) into " << o.table << "\n";
  return ExitStatus::kOk;
}

ExitStatus cmdExport(const Options& o) {
  app::exportCsv(std::cout, o.database, o.table);
  return ExitStatus::kOk;
}

ExitStatus cmdGen(const Options& o) {
  const auto employees = wholeNumber(o.employees, 1, app::kMaxGeneratedEmployees);
  const auto seed = wholeNumber(o.seed, 0, UINT64_MAX);
  if (!employees || !seed) throw CLI::ValidationError("gen", "bad --employees or --seed");
  app::generatePayroll(o.database, static_cast<long>(*employees), *seed);
  std::cerr << "created a synthetic payroll of " << *employees << " employees in " << o.database << "\n";
  return ExitStatus::kOk;
}

}  // namespace

ExitStatus run(int argc, char** argv) {
  CLI::App cli{"finiquito: final settlements of employment contracts"};
  cli.set_version_flag("--version", "finiquito 0.1.0");
  cli.require_subcommand(1);
  cli.footer(
      "Exit status: 0 the run completed; 1 it could not run, stopped on an error, or was stopped by Ctrl-C\n"
      "before its end (the employees settled so far are complete); 2 the command line was wrong.");
  Options o;
  std::function<ExitStatus(const Options&)> action;

  struct Command {
    const char* name;
    const char* help;
    ExitStatus (*fn)(const Options&);
  };
  static const Command kCommands[] = {
      {"init", "create an empty database with every table", cmdInit},
      {"demo", "create a database with a sample payroll", cmdDemo},
      {"settle", "settle the pending headers (--global) or one employee's (--employee)", cmdSettle},
      {"import", "load a CSV file into a table (all rows or none)", cmdImport},
      {"export", "write a table as CSV on stdout", cmdExport},
      {"gen", "create a synthetic payroll for benchmarks", cmdGen},
  };
  for (const Command& c : kCommands) {
    CLI::App* sub = cli.add_subcommand(c.name, c.help);
    sub->add_option("DB", o.database, "database file")
        ->required()
        ->check(CLI::Validator(
            [](std::string& name) { return name.empty() ? std::string("the database file name is empty") : std::string(); },
            "FILE"));
    auto fn = c.fn;
    sub->callback([&action, fn] { action = fn; });
    if (std::string(c.name) == "gen") {
      sub->add_option("--employees", o.employees, "number of employees")
          ->required()
          ->check(wholeNumberFrom(1, app::kMaxGeneratedEmployees, "the number of employees"));
      sub->add_option("--seed", o.seed, "seed of the generator (default 1)")
          ->check(wholeNumberFrom(0, UINT64_MAX, "the seed"));
    }
    if (std::string(c.name) == "import" || std::string(c.name) == "export") {
      sub->add_option("TABLE", o.table, "table name (EMP, LQE, TAB_C, VARCPT ...)")->required();
      if (std::string(c.name) == "import") {
        sub->add_option("FILE", o.file, "CSV file whose first row names the columns")->required();
        sub->add_flag("--replace", o.replace, "empty the table before loading");
      }
    }
    if (std::string(c.name) == "settle") {
      auto* g = sub->add_flag("--global", o.global, "settle every pending header");
      auto* e = sub->add_option("--employee", o.employee, "settle this employee's header");
      g->excludes(e);
      sub->add_option("--date", o.date, "the header's termination date, YYYY-MM-DD")->needs(e);
      auto* j = sub->add_flag("--json", o.json, "print the result as JSON");
      auto* c2 = sub->add_flag("--csv", o.csv, "print the lines as CSV");
      j->excludes(c2);
      sub->add_option("--html", o.html, "write a printable statement per employee to FILE");
      sub->add_flag("--quiet", o.quiet, "no progress display");
      sub->callback([&action, fn, g, e] {
        if (g->count() == 0 && e->count() == 0)
          throw CLI::ValidationError("settle", "say --global or --employee CODE");
        action = fn;
      });
    }
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = cli.exit(e);
    return code == 0 ? ExitStatus::kOk : ExitStatus::kUsage;
  }
  try {
    return action(o);
  } catch (const CLI::ValidationError& e) {
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kUsage;
  } catch (const Error& e) {
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kFailed;
  } catch (const std::bad_alloc&) {
    std::cerr << "finiquito: out of memory\n";
    return ExitStatus::kFailed;
  } catch (const std::exception& e) {
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kFailed;
  }
}

}  // namespace finiquito::cli
