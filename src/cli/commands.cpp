#include "cli/commands.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>

#include "app/app.hpp"
#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"
#include "finiquito/version.h"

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
  bool dates = false;       // export
  long employees = 0;      // gen
  uint64_t seed = 1;       // gen
  bool starter = false;     // init
  std::string asOf;         // init --starter
};

DayNumber dateOption(const char* option, const std::string& text) {
  auto d = DayNumber::parseIso(text);
  if (!d || !d->isSet()) throw CLI::ValidationError(option, "expected a date YYYY-MM-DD: " + text);
  return *d;
}

// Today in the local time zone.
DayNumber today() {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return DayNumber::fromMdy(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

ExitStatus cmdInit(const Options& o) {
  if (!o.starter) {
    DataLibrary::create(o.database);
    std::cerr << "created " << o.database << "\n";
    return ExitStatus::kOk;
  }
  const DayNumber asOf = o.asOf.empty() ? today() : dateOption("--as-of", o.asOf);
  app::createStarter(o.database, asOf);
  std::cerr << "created " << o.database << " with the starter configuration for " << asOf.iso() << "\n";
  return ExitStatus::kOk;
}

ExitStatus cmdCheck(const Options& o) {
  const app::CheckReport report = app::checkDatabase(o.database);
  if (o.json) app::writeCheckJson(std::cout, report);
  else app::writeCheckText(std::cout, report);
  std::cout.flush();
  if (!std::cout) throw Error("cannot write the findings on the standard output");
  return report.problems() == 0 ? ExitStatus::kOk : ExitStatus::kFailed;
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
  if (!o.date.empty()) s.date = dateOption("--date", o.date);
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
  app::ExportOptions options;
  options.dates = o.dates;
  app::exportCsv(std::cout, o.database, o.table, options);
  return ExitStatus::kOk;
}

ExitStatus cmdGen(const Options& o) {
  app::generatePayroll(o.database, o.employees, o.seed);
  std::cerr << "created a synthetic payroll of " << o.employees << " employees in " << o.database << "\n";
  return ExitStatus::kOk;
}

// The statuses as `--help` states them.
constexpr const char* kExitStatus =
    "Exit status: 0 the command did what it was asked (check: nothing wrong found); 1 it could not\n"
    "run, stopped on an error, was stopped by Ctrl-C before its end (the employees settled so far are\n"
    "complete), or check found problems; 2 the command line was wrong. A second Ctrl-C ends a run at\n"
    "once, by the signal (status 130 in a shell).";

// Edit distance, for "did you mean".
size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// The closest of the names, when it is close enough to be a slip: at most
// two edits, or a name that starts with the word.
std::string didYouMean(std::string_view word, const std::vector<std::string>& names) {
  std::string best;
  size_t bestDistance = 3;
  for (const std::string& n : names) {
    size_t d = distance(word, n);
    if (word.size() >= 2 && n.compare(0, word.size(), word) == 0) d = std::min<size_t>(d, 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = n;
    }
  }
  return best;
}

}  // namespace

ExitStatus run(int argc, char** argv) {
  CLI::App cli{"finiquito: final settlements of employment contracts", "finiquito"};
  cli.set_version_flag("--version", std::string("finiquito ") + FINIQUITO_VERSION);
  cli.require_subcommand(1);
  cli.footer(kExitStatus);
  Options o;
  std::function<ExitStatus(const Options&)> action;

  struct Command {
    const char* name;
    const char* help;
    ExitStatus (*fn)(const Options&);
  };
  static const Command kCommands[] = {
      {"init", "create an empty database with every table (--starter: with a working configuration)", cmdInit},
      {"demo", "create a database with a sample payroll", cmdDemo},
      {"check", "list what would make a settlement wrong or refused (exit 1 when something is)", cmdCheck},
      {"settle", "settle the pending headers (--global) or one employee's (--employee)", cmdSettle},
      {"import", "load a CSV file into a table (all rows or none)", cmdImport},
      {"export", "write a table as CSV on stdout", cmdExport},
      {"gen", "create a synthetic payroll for benchmarks", cmdGen},
  };
  std::vector<std::string> commandNames{"help"};
  for (const Command& c : kCommands) {
    commandNames.emplace_back(c.name);
    CLI::App* sub = cli.add_subcommand(c.name, c.help);
    sub->add_option("DB", o.database, "database file")->required();
    auto fn = c.fn;
    sub->callback([&action, fn] { action = fn; });
    if (std::string(c.name) == "init") {
      auto* starter = sub->add_flag("--starter", o.starter,
                                    "write a working standard configuration: the ordinary concepts, their queue, "
                                    "groups, tables and variables (docs/starter.md)");
      sub->add_option("--as-of", o.asOf,
                      "the day the starter configuration is for, YYYY-MM-DD (its semester and severance cut-off "
                      "date; default today)")
          ->needs(starter);
    }
    if (std::string(c.name) == "check") sub->add_flag("--json", o.json, "print the findings as JSON");
    if (std::string(c.name) == "gen") {
      sub->add_option("--employees", o.employees, "number of employees")->required()->check(CLI::NonNegativeNumber);
      sub->add_option("--seed", o.seed, "seed of the generator (default 1)");
    }
    if (std::string(c.name) == "import" || std::string(c.name) == "export") {
      sub->add_option("TABLE", o.table, "table name (EMP, LQE, TAB_C, VARCPT ...)")->required();
      if (std::string(c.name) == "import") {
        sub->add_option("FILE", o.file, "CSV file whose first row names the columns")->required();
        sub->add_flag("--replace", o.replace, "empty the table before loading");
      } else {
        sub->add_flag("--dates", o.dates,
                      "VARCPT: write the day numbers of the variables that hold a date as dates YYYY-MM-DD");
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
  // finiquito help [COMMAND]: the help of the program or of one command.
  std::string helpTopic;
  CLI::App* help = cli.add_subcommand("help", "show the help of finiquito or of one command");
  help->add_option("COMMAND", helpTopic, "the command");
  help->callback([&] {
    action = [&](const Options&) {
      if (helpTopic.empty()) {
        // The program's help itself, not that of the help command it runs.
        std::cout << cli.get_formatter()->make_help(&cli, cli.get_name(), CLI::AppFormatMode::Normal);
        return ExitStatus::kOk;
      }
      for (CLI::App* sub : cli.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == helpTopic) {
          std::cout << sub->help("finiquito");
          return ExitStatus::kOk;
        }
      std::string suggestion = didYouMean(helpTopic, commandNames);
      std::cerr << "finiquito: there is no command '" << helpTopic << "'"
                << (suggestion.empty() ? "" : "; did you mean '" + suggestion + "'?") << "\n";
      return ExitStatus::kUsage;
    };
  });

  // An unknown command: the closest one, before the parser's own message.
  if (argc > 1 && argv[1][0] != '-' &&
      std::find(commandNames.begin(), commandNames.end(), argv[1]) == commandNames.end()) {
    std::string suggestion = didYouMean(argv[1], commandNames);
    std::cerr << "finiquito: there is no command '" << argv[1] << "'"
              << (suggestion.empty() ? "" : "; did you mean '" + suggestion + "'?") << "\n"
              << "Run 'finiquito help' for the commands.\n";
    return ExitStatus::kUsage;
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ExtrasError& e) {
    // An option the command does not have: the closest one it has.
    std::cerr << "finiquito: " << e.what() << "\n";
    for (CLI::App* sub : cli.get_subcommands()) {
      std::vector<std::string> options;
      for (const CLI::Option* opt : sub->get_options())
        if (!opt->get_lnames().empty()) options.push_back("--" + opt->get_lnames().front());
      for (const std::string& extra : sub->remaining()) {
        std::string suggestion = didYouMean(extra, options);
        if (!suggestion.empty())
          std::cerr << "did you mean '" << suggestion << "' (instead of '" << extra << "')?\n";
      }
      std::cerr << "Run 'finiquito help " << sub->get_name() << "' for its options.\n";
    }
    return ExitStatus::kUsage;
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
  } catch (const std::exception& e) {
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kFailed;
  }
}

}  // namespace finiquito::cli
