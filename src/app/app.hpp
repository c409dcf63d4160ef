// What the command line does, as library functions: create a database, settle
// it, write the results, load and dump tables, build sample payrolls.
#pragma once

#include <cstdint>
#include <cstddef>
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
// comma, a quote or a line break quoted ("" for a quote inside). A record
// (a row with its line breaks in quoted values) is at most kMaxCsvRecordBytes.
constexpr size_t kMaxCsvRecordBytes = size_t{1} << 20;
struct CsvRecord {
  long line = 0;  // line of the file where the record starts, from 1
  std::vector<std::string> fields;
  std::vector<bool> quoted;  // per field: written in quotes
};
// Reads the records of a CSV text one at a time, from the start of `in`
// (a byte order mark there is not part of the first value). Empty lines are
// not records. Error naming `name` and the line for a quoted value left
// open, text after a closing quote, or a record longer than
// kMaxCsvRecordBytes.
class CsvReader {
 public:
  CsvReader(std::istream& in, std::string name);
  // The next record into `rec`; false at the end of the text.
  bool next(CsvRecord& rec);

 private:
  int peek();
  int get();
  bool fill();
  std::istream& in_;
  std::string name_;
  std::string buffer_;
  size_t pos_ = 0;
  size_t recordBytes_ = 0;
  long line_ = 1, recordLine_ = 1;
  bool started_ = false;
};
// Every record of a whole text.
std::vector<CsvRecord> parseCsv(const std::string& text);
std::string csvQuote(const std::string& value);

struct ImportOptions {
  bool replace = false;  // empty the table first (one-row tables are always replaced)
};
// Loads `file` into `table`: the header row names the columns, every value is
// checked against its column, and either every row is loaded or, when any
// row is bad, none (Error with the number of bad rows and the first
// kShownImportErrors of them by line). Returns the number of rows loaded.
// The file is read as it is loaded, so its size is not bounded by memory; a
// device (/dev/zero, a terminal) or a folder is refused.
//
// NULL is written \N (unquoted); a value of a number column that is a blank
// text as another program stored it is written quoted. So `export` then
// `import` gives back every row the store holds as it was, or refuses it
// with the reason that a settlement run refuses it for (see docs/tables.md).
constexpr size_t kShownImportErrors = 100;
long importCsv(const std::string& database, const std::string& table, const std::string& file,
               const ImportOptions& options = {});
// Writes `table` as CSV, its columns in table order and its rows in file order.
void exportCsv(std::ostream& out, const std::string& database, const std::string& table);

// A database with a sample payroll that shows the whole system.
void createDemo(const std::string& database);

// A synthetic payroll of `employees` employees (0 to kMaxGeneratedEmployees)
// with the demo's concept configuration, deterministic for a seed.
constexpr long kMaxGeneratedEmployees = 10'000'000;
void generatePayroll(const std::string& database, long employees, uint64_t seed);

}  // namespace finiquito::app
