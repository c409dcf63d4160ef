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

// The lines of a settlement grouped by header, with what the statements
// show about them.
struct StatementLine {
  WrittenLine line;
  std::string description;  // from table CONCEPTO, or the concept code
  bool deduction = false;   // a concept settled by a loan or deduction policy (LD008, LD015)
};
struct Statement {
  LqeRecord header;         // as rewritten by the run
  bool hasHeader = false;   // false for lines whose header the run did not report
  std::string name;         // EMP:Nombre
  std::vector<StatementLine> lines;
  double earnings = 0, deductions = 0;
};
// One statement per settled header, in settling order.
std::vector<Statement> buildStatements(const std::string& database, const SettleOutcome& r);
// 1234567.5 with 2 decimals as "1,234,567.50".
std::string formatAmount(double value, int decimals);

// Outputs of a settlement.
void writeTable(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeJson(std::ostream& out, const SettleOutcome& r);
void writeCsv(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeHtml(const std::string& file, const std::string& database, const SettleOutcome& r);

// CSV as the import and export write it: comma separated, values with a
// comma, a quote or a line break quoted ("" for a quote inside).
struct CsvRecord {
  long line = 0;  // line of the file where the record starts, from 1
  std::vector<std::string> fields;
};
// Parses a whole file; Error for a quoted value left open. Empty lines are
// not records.
std::vector<CsvRecord> parseCsv(const std::string& text);
std::string csvQuote(const std::string& value);

struct ImportOptions {
  bool replace = false;  // empty the table first (one-row tables are always replaced)
};
// Loads `file` into `table`: the header row names the columns, every value is
// checked against its column, and either every row is loaded or, when any
// row is bad, none (Error listing each bad row by its line). A VARCPT value
// of a variable that holds a day number may be a date, YYYY-MM-DD or
// dd/mm/yyyy: its day number is stored. Returns the number of rows loaded.
long importCsv(const std::string& database, const std::string& table, const std::string& file,
               const ImportOptions& options = {});
struct ExportOptions {
  // VARCPT: the day numbers of the variables that hold one written as dates
  // YYYY-MM-DD (which the import turns back into day numbers).
  bool dates = false;
};
// Writes `table` as CSV, its columns in table order and its rows in file order.
void exportCsv(std::ostream& out, const std::string& database, const std::string& table,
               const ExportOptions& options = {});

// What `check` finds in a database: a problem makes a settlement wrong or
// refused; a note is worth knowing (an employee the run refuses by rule, rows
// that nothing reads).
struct CheckFinding {
  bool problem = true;
  std::string check;  // the kind of finding, a stable name such as "missing-row"
  std::string table;  // where
  std::string key;    // the row's key, "" for the whole table
  std::string text;   // what is wrong and what it does to a settlement
  std::string fix;    // what to do
};
struct CheckReport {
  std::string database;
  std::vector<CheckFinding> findings;  // the problems first
  size_t problems() const;
  size_t notes() const;
};
// Reads the whole database (one snapshot, nothing written) and lists what
// would make a settlement wrong or refused. Error when it is not a finiquito
// database or cannot be read.
CheckReport checkDatabase(const std::string& database);
void writeCheckText(std::ostream& out, const CheckReport& r);
void writeCheckJson(std::ostream& out, const CheckReport& r);

// A database with a sample payroll that shows the whole system.
void createDemo(const std::string& database);

// A new database with a working standard configuration of a settlement
// (payroll type and class, contract types, parameters, termination reasons,
// the ordinary concepts in their queue, groups, range tables and concept
// variables), for the semester and year of `asOf`; no employees.
void createStarter(const std::string& database, DayNumber asOf);
// Every row of the starter configuration with the reason it is there, as
// Markdown tables (docs/starter.md).
std::string starterMarkdown(DayNumber asOf);

// A synthetic payroll of `employees` employees with the demo's concept
// configuration, deterministic for a seed.
void generatePayroll(const std::string& database, long employees, uint64_t seed);

}  // namespace finiquito::app
