#include "cli/commands.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <iostream>

#include "app/app.hpp"
#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"

namespace finiquito::cli {

namespace {

// Prints every message box on stderr as one line.
class TerminalRuntime : public Runtime {
 public:
  void message(const Message& m) override { std::cerr << app::messageLine(m) << "\n"; }
  bool fatalError(const std::string& text) override {
    std::cerr << "fatal error: " << text << "\n";
    return false;
  }
};

struct Options {
  std::string database;
  bool global = false;
  std::string employee;
  std::string date;
  bool json = false, csv = false, quiet = false;
  std::string html;
  long employees = 0;      // gen
  uint64_t seed = 1;       // gen
};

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
  TerminalRuntime terminal;
  app::SettleOutcome r = app::settle(s, &terminal);
  if (o.json) app::writeJson(std::cout, r);
  else if (o.csv) app::writeCsv(std::cout, o.database, r);
  else app::writeTable(std::cout, o.database, r);
  if (!o.html.empty()) app::writeHtml(o.html, o.database, r);
  return ExitStatus::kOk;
}

ExitStatus cmdGen(const Options& o) {
  app::generatePayroll(o.database, o.employees, o.seed);
  std::cerr << "created a synthetic payroll of " << o.employees << " employees in " << o.database << "\n";
  return ExitStatus::kOk;
}

}  // namespace

ExitStatus run(int argc, char** argv) {
  CLI::App cli{"finiquito: final settlements of employment contracts"};
  cli.set_version_flag("--version", "finiquito 0.1.0");
  cli.require_subcommand(1);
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
      {"gen", "create a synthetic payroll for benchmarks", cmdGen},
  };
  for (const Command& c : kCommands) {
    CLI::App* sub = cli.add_subcommand(c.name, c.help);
    sub->add_option("DB", o.database, "database file")->required();
    auto fn = c.fn;
    sub->callback([&action, fn] { action = fn; });
    if (std::string(c.name) == "gen") {
      sub->add_option("--employees", o.employees, "number of employees")->required()->check(CLI::NonNegativeNumber);
      sub->add_option("--seed", o.seed, "seed of the generator (default 1)");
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
  } catch (const std::exception& e) {
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kFailed;
  }
}

}  // namespace finiquito::cli
