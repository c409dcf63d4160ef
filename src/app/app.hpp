// What the command line does, as library functions: create a database, settle
// it, write the results, load and dump tables, build sample payrolls.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/csv_input.hpp"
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
  std::string document;     // EMP:Documento, the identity document ("" when none)
  std::vector<StatementLine> lines;
  double earnings = 0, deductions = 0;
};
// The company that issues the statements: the one row of table EMPRESA
// (every text blank when the table is missing or empty).
struct Company {
  std::string name, taxId, address, city;
  std::string currency;  // the currency word of the amount in words; blank: pesos
  bool empty() const { return name.empty() && taxId.empty() && address.empty() && city.empty(); }
};
// One statement per settled header, in settling order.
std::vector<Statement> buildStatements(const std::string& database, const SettleOutcome& r);
Company readCompany(const std::string& database);
// 1234567.5 with 2 decimals as a person reads it in the current language:
// "1,234,567.50" in English, "1.234.567,50" in Spanish.
std::string formatAmount(double value, int decimals);
// A date as a person reads it in the current language: YYYY-MM-DD in
// English, dd/mm/yyyy in Spanish; "" for no date.
std::string formatDate(DayNumber date);
// The local date and time, for the foot of a printed statement.
std::string printedNow();
// The net amount of a statement in words, in the current language, with the
// company's currency: "Son: diez millones ... pesos" ("" when too large).
std::string netInWords(const Statement& s, const Company& company);

// Outputs of a settlement.
void writeTable(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeJson(std::ostream& out, const SettleOutcome& r);
void writeCsv(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeHtml(const std::string& file, const std::string& database, const SettleOutcome& r);
// The same statements as a PDF document (A4 pages).
void writePdf(const std::string& file, const std::string& database, const SettleOutcome& r);

// CSV as the import and export write it: comma separated, values with a
// comma, a quote or a line break quoted ("" for a quote inside).
struct CsvRecord {
  long line = 0;  // line of the file where the record starts, from 1
  std::vector<std::string> fields;
};
// Parses a whole file whose values are separated by `delimiter`; Error for a
// quoted value left open. Empty lines are not records.
std::vector<CsvRecord> parseCsv(const std::string& text, char delimiter = ',');
std::string csvQuote(const std::string& value);

struct ImportOptions {
  bool replace = false;  // empty the table first (one-row tables are always replaced)
  CsvFormat format;      // separator, encoding, dates and decimals of the file
};
// Loads `file` into `table`: the header row names the columns, every value is
// checked against its column, and either every row is loaded or, when any
// row is bad, none (Error listing each bad row by its line). Returns the
// number of rows loaded.
long importCsv(const std::string& database, const std::string& table, const std::string& file,
               const ImportOptions& options = {});
// Writes `table` as CSV, its columns in table order and its rows in file order.
void exportCsv(std::ostream& out, const std::string& database, const std::string& table);

// A database with a sample payroll that shows the whole system.
void createDemo(const std::string& database);

// A synthetic payroll of `employees` employees with the demo's concept
// configuration, deterministic for a seed.
void generatePayroll(const std::string& database, long employees, uint64_t seed);

}  // namespace finiquito::app
