// What the command line does, as library functions: create a database, settle
// it, write the results, load and dump tables, build sample payrolls.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "finiquito/day_number.hpp"
#include "finiquito/runtime.hpp"

namespace finiquito::app {

struct SettleOptions {
  std::string database;
  bool global = false;
  std::string employee;            // "Particular": the header's employee
  std::optional<DayNumber> date;   // and its termination date, when it has several
};

struct SettleOutcome {
  std::vector<Message> messages;
  std::vector<WrittenLine> lines;
  std::vector<LqeRecord> headers;  // the headers settled, as rewritten
  bool stopped = false;            // stopped early at the caller's request
};

// Settles as the options say. `ui` is told of every message and header as
// the run goes (it may be null). Throws Error when the run cannot run or
// stops on an error.
SettleOutcome settle(const SettleOptions& options, Runtime* ui);

// Writes the message text as one line: caption, ": ", text, "|" shown as " / ".
std::string messageLine(const Message& m);

// Outputs of a settlement.
void writeTable(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeJson(std::ostream& out, const SettleOutcome& r);
void writeCsv(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeHtml(const std::string& file, const std::string& database, const SettleOutcome& r);

// A database with a sample payroll that shows the whole system.
void createDemo(const std::string& database);

// A synthetic payroll of `employees` employees with the demo's concept
// configuration, deterministic for a seed.
void generatePayroll(const std::string& database, long employees, uint64_t seed);

}  // namespace finiquito::app
