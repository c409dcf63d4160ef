// What the command line does, as library functions: create a database, settle
// it, write the results, load and dump tables, build sample payrolls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/csv_input.hpp"
#include "finiquito/day_number.hpp"
#include "finiquito/runtime.hpp"

namespace finiquito {
class Derivation;
class Store;
}  // namespace finiquito

namespace finiquito::app {

struct SettleOptions {
  std::string database;
  bool global = false;
  std::string employee;           // "Particular": the header's employee
  std::optional<DayNumber> date;  // and its termination date, when it has several
  // A "Global" run goes on past an employee whose data is bad (rolled back
  // and reported in `errors`); with stopOnError it stops there.
  bool stopOnError = false;
  // Everything computed as usual and nothing written: the run works in a
  // sandbox of the database (opened read-only), undone employee by employee.
  bool dryRun = false;
  // When set, the run's derivation is recorded into it (an explanation).
  Derivation* derivation = nullptr;
  // A "Global" run: the employees settled at once, each on a thread of its
  // own (BatchPolicy::jobs); 1 settles them one after the other.
  unsigned jobs = 1;
  // The journal: who runs it (--user; empty: the operating system's user),
  // the command as it was given, and whether each header's explanation is
  // kept with its entry.
  std::string user;
  std::string command = "settle";
  bool recordExplain = false;
  // A dry run that checks an approved header (verify): the header is
  // settled though approved, the configuration's fingerprints are those
  // given, and the inputs' fingerprints of the header go to `inputs`.
  bool verifying = false;
  std::shared_ptr<const std::map<std::string, std::string>> configuration;
  std::map<std::string, std::string>* inputs = nullptr;
  // When set, called with the store once it is open, before anything is
  // read (a worker of a run joins the run there).
  std::function<void(Store&)> prepareStore;
  // The journal's chain is appended by other processes at the same time (a
  // worker of a run): see RunJournal::Options::sharedChain.
  bool sharedJournal = false;
  // The journal's run this one is part of, when it is a share of another's
  // (a worker of settle --jobs): its id and when it started. Empty: a run of
  // its own.
  std::string runId, runTime;
};

// The approval of a settled header, as the statements show it.
struct ApprovalMark {
  std::string employee;
  DayNumber date;
  std::string by, time;  // who approved it, when (UTC)
  std::string run;       // the run that settled it
};

// A header whose employee the eligibility checks refused, with the messages
// that said why.
struct Refusal {
  LqeRecord header;
  std::vector<std::string> reasons;
};

// What a run committed: the lines and headers of the employees whose
// settlement is stored, whether the run completed or stopped.
struct SettleOutcome {
  std::vector<Message> messages;
  std::vector<WrittenLine> lines;
  std::vector<LqeRecord> headers;     // the headers settled, as rewritten
  std::vector<WrittenLine> kept;      // the lines entered by hand of the settled headers, kept
  std::vector<Refusal> refused;       // the headers refused, in walking order
  std::vector<EmployeeError> errors;  // the employees not settled for their data
  bool stopped = false;               // stopped early at the caller's request
  std::string failure;                // why the run stopped before its end ("" when it did not)
  bool dryRun = false;                // nothing was written
  bool global = false;
  std::string run;                      // the run's id in the journal ("" for a dry run)
  std::vector<ApprovalMark> approvals;  // of the headers, for the statements
};

// Settles as the options say. `ui` is told of every message, header and
// employee error as the run goes (it may be null). Throws Error when the run
// cannot start (the database cannot be opened, no such header); a run that
// stops on an error returns what it committed, with `failure` set.
SettleOutcome settle(const SettleOptions& options, Runtime* ui);

// What the database says about the concepts and employees, for what a
// person reads. A database that cannot be read leaves the codes alone.
struct PayrollNames {
  std::map<std::string, std::string> descriptions;  // concept -> description
  std::set<std::string> deductionConcepts;          // concepts settled by a deduction policy
  std::map<std::string, std::string> employees;     // employee -> name
  std::map<std::string, std::string> documents;     // employee -> identity document
  // The concept's description, or its code when it has none.
  std::string description(const std::string& concept_) const;
  bool deduction(const std::string& concept_) const {
    return deductionConcepts.count(concept_) > 0;
  }
  std::string name(const std::string& employee) const;
};
// The concepts' descriptions and kinds, and the names and documents of the
// employees given (codes without trailing blanks), each read by its key.
PayrollNames readNames(const std::string& database, const std::set<std::string>& employees = {});
// The employees of a settlement's headers and lines.
std::set<std::string> employeesOf(const SettleOutcome& r);
// "earning" or "deduction".
const char* kindName(bool deduction);

// --- explanations ----------------------------------------------------------

struct ExplainOptions {
  std::string database;
  std::string employee;
  std::optional<DayNumber> date;
};
struct Explanation {
  SettleOutcome outcome;
  std::shared_ptr<Derivation> derivation;
};
// Settles the employee's header in a sandbox (nothing is written) and
// records how each line was reached.
Explanation explain(const ExplainOptions& options, Runtime* ui);
// A header's derivation as JSON (what the journal keeps with a settlement
// run with --record-explain): per line its keys, policy and steps.
std::string derivationJson(const Derivation& d);
// The worksheet: as text, as JSON, as a printable HTML page.
void writeExplanation(std::ostream& out, const std::string& database, const Explanation& e);
void writeExplanationJson(std::ostream& out, const std::string& database, const Explanation& e);
void writeExplanationHtml(std::ostream& out, const std::string& database, const Explanation& e);

// --- what-if ---------------------------------------------------------------

struct CompareOptions {
  std::string database;
  std::string employee;
  std::vector<DayNumber> dates;
  std::vector<std::string> reasons;  // none: the pending header's reason, or blank
};
// One settlement of an assumed header.
struct Scenario {
  DayNumber date;
  std::string reason;
  DayNumber lastPayroll;  // Fecha_Ult_Pago of the assumed header
  SettleOutcome outcome;
};
struct Comparison {
  std::string employee;
  std::vector<Scenario>
      scenarios;  // dates in the order given, each with the reasons in the order given
};
// Settles an assumed header for every combination of the dates and reasons,
// in a sandbox: nothing is written.
Comparison compare(const CompareOptions& options);
void writeComparison(std::ostream& out, const std::string& database, const Comparison& c);
void writeComparisonJson(std::ostream& out, const std::string& database, const Comparison& c);

// --- provisions ------------------------------------------------------------

struct ProvisionOptions {
  std::string database;
  DayNumber asOf;
  std::optional<std::string> reason;  // none: each pending header's reason, or blank
};
struct ConceptTotal {
  std::string concept_;
  long employees = 0, lines = 0;
  double amount = 0;
};
struct GroupTotal {
  std::string payrollType, payrollClass;
  long employees = 0;
  double earnings = 0, deductions = 0;
  std::vector<ConceptTotal> concepts;  // in the order of the concept queue
};
struct NotSettled {
  std::string employee;
  std::vector<std::string> reasons;
};
struct Provision {
  DayNumber asOf;
  std::optional<std::string> reason;
  long employees = 0;   // on file
  long hiredAfter = 0;  // hired after the date: not counted
  long settled = 0;
  long keptLines = 0;                  // lines entered by hand on the date, counted in the totals
  std::vector<ConceptTotal> concepts;  // in the order of the concept queue, then any other
  std::vector<GroupTotal> groups;      // by payroll type and class
  double earnings = 0, deductions = 0;
  std::vector<NotSettled> notSettled;
  std::vector<Message> messages;
};
// The settlement every employee hired on or before the date would get if
// the contract ended that day (an assumed header each), in a sandbox:
// nothing is written. Only the totals are kept, not the lines.
// `ui` is told of the run's progress (runStarted, headerDone, stopRequested)
// and not of its messages; it may be null.
Provision provision(const ProvisionOptions& options, Runtime* ui = nullptr);
void writeProvision(std::ostream& out, const std::string& database, const Provision& p);
void writeProvisionCsv(std::ostream& out, const std::string& database, const Provision& p);
void writeProvisionJson(std::ostream& out, const std::string& database, const Provision& p);
void writeProvisionHtml(std::ostream& out, const std::string& database, const Provision& p);

// Writes the message text as one line: caption, ": ", text, "|" shown as " / ".
std::string messageLine(const Message& m);

// The lines of a settlement grouped by header, with what the statements
// show about them.
struct StatementLine {
  WrittenLine line;
  std::string description;  // from table CONCEPTO, or the concept code
  bool deduction = false;   // a concept settled by a loan or deduction policy (LD008, LD015)
  bool byHand = false;      // a line entered by hand (LQD.Marca), kept by the settlement
};
struct Statement {
  LqeRecord header;                  // as rewritten by the run
  bool hasHeader = false;            // false for lines whose header the run did not report
  std::string name;                  // EMP:Nombre
  std::string document;              // EMP:Documento, the identity document ("" when none)
  std::vector<StatementLine> lines;  // the lines written, then the lines entered by hand
  double earnings = 0, deductions = 0;
  std::string run;                       // the run that settled it ("" for a dry run)
  std::optional<ApprovalMark> approval;  // none: a draft
  // A settlement on record that is not approved yet.
  bool draft() const { return !run.empty() && !approval; }
  // "Run R; approved by X on T" or "Draft, not approved (run R)"; "" for a dry run.
  std::string approvalText() const;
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
std::vector<Statement> buildStatements(const PayrollNames& names, const SettleOutcome& r);
Company readCompany(const std::string& database);
// 1234567.5 with 2 decimals as a person reads it in the current language:
// "1,234,567.50" in English, "1.234.567,50" in Spanish. Every figure a
// person reads is rounded so, by the one conversion rule of the decimals.
std::string formatAmount(double value, int decimals);
// A date as a person reads it in the current language: YYYY-MM-DD in
// English, dd/mm/yyyy in Spanish; "" for no date.
std::string formatDate(DayNumber date);
// The local date and time, for the foot of a printed statement.
std::string printedNow();
// The net amount of a statement in words, in the current language, with the
// company's currency: "Son: diez millones ... pesos" ("" when too large).
std::string netInWords(const Statement& s, const Company& company);

// What a run did, in figures: the headers settled, refused and not settled
// for their data, the lines, and the totals of the statements (the lines
// entered by hand included).
struct Summary {
  long settled = 0;
  std::vector<Refusal> refused;
  std::vector<EmployeeError> errors;
  long linesWritten = 0, linesKept = 0;
  double earnings = 0, deductions = 0;
  bool dryRun = false;
};
Summary summarize(const std::vector<Statement>& statements, const SettleOutcome& r);
// The summary as lines of text (the terminal, stderr).
void writeSummary(std::ostream& out, const Summary& s);

// Outputs of a settlement.
void writeTable(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeJson(std::ostream& out, const std::string& database, const SettleOutcome& r);
// The lines as CSV for spreadsheets: every text that a spreadsheet would
// take for a formula is written with a leading apostrophe.
void writeCsv(std::ostream& out, const std::string& database, const SettleOutcome& r);
void writeHtml(std::ostream& out, const std::string& database, const SettleOutcome& r);
// The same statements as a PDF document (A4 pages); `name` names the output
// in errors.
void writePdf(std::ostream& out, const std::string& name, const std::string& database,
              const SettleOutcome& r);
// An employee error as one line: who, then what is wrong.
std::string errorLine(const EmployeeError& e);
// A text cell for a spreadsheet: one that begins with =, +, -, @, a tab or a
// carriage return gets a leading apostrophe, so no spreadsheet runs it.
std::string spreadsheetText(const std::string& value);

// An output of a command, checked: a buffer over a file descriptor that
// keeps the first error of a write. A command's outputs are opened before it
// changes anything and finished when it is done.
class OutputStream {
 public:
  // Writes to `fd`; the descriptor is not closed. `name` says what it is in
  // errors ("stdout", the file's path).
  OutputStream(int fd, std::string name);
  virtual ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  std::ostream& stream();
  // Flushes what is buffered; "" when everything was written, else what
  // went wrong ("cannot write stdout: No space left on device").
  virtual std::string finish();
  const std::string& name() const { return name_; }

 protected:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
  std::string name_;
  bool closed_ = false;  // closed when the program started
};

// The file of the database (itself, a journal, its run lock) that `path`
// is, or "": the same device and inode after following links, or the same
// path when the file does not exist yet.
std::string databaseFileOf(const std::string& path, const std::string& database);

// Standard output as an OutputStream. Error (before anything is changed)
// when stdout is a file of the database; `closedAtStart` when the program
// found it closed (its descriptor then holds /dev/null and every write to it
// fails).
class StandardOutput : public OutputStream {
 public:
  StandardOutput(const std::string& database, bool closedAtStart);
};

// A file named on the command line, opened (or created) before the command
// changes anything. Refused with an Error when it is the database or one of
// its companion files (-wal, -shm, -journal, the run lock): the same device
// and inode after following links, or the same path when the file does not
// exist yet. Its old content is replaced when the output is written; a file
// this created and never wrote is removed again.
class OutputFile : public OutputStream {
 public:
  OutputFile(const std::string& path, const std::string& database);
  ~OutputFile() override;
  // Empties the file, for the content to come (call before writing).
  void begin();
  std::string finish() override;

 private:
  struct Opened {
    int fd;
    bool created;
  };
  static Opened open(const std::string& path, const std::string& database);
  OutputFile(const std::string& path, Opened opened);
  bool created_ = false, begun_ = false;
};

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
  // The values of a record are separated by `delimiter`.
  CsvReader(std::istream& in, std::string name, char delimiter = ',');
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
  char delimiter_;
};
// Every record of a whole text whose values are separated by `delimiter`.
std::vector<CsvRecord> parseCsv(const std::string& text, char delimiter = ',');
std::string csvQuote(const std::string& value);

struct ImportOptions {
  bool replace = false;  // empty the table first (one-row tables are always replaced)
  CsvFormat format;      // separator, encoding, dates and decimals of the file
  // Rows whose key a stored row holds take that row's place (the columns the
  // file names take its values, the others keep theirs); the others are
  // added. Only for tables whose key identifies one row.
  bool update = false;
};
struct ImportResult {
  long rows = 0;      // rows loaded: added, or in the place of a stored row
  long replaced = 0;  // of those, the rows that took a stored row's place (update)
};
// Loads `file` into `table`: the header row names the columns, every value is
// checked against its column, and either every row is loaded or, when any
// row is bad, none (Error with the number of bad rows and the first
// kShownImportErrors of them by line). In a table whose key identifies one
// row, a row whose key another row of the file holds, or (without `update`
// or `replace`) a stored row, is a bad row. A VARCPT value of a variable that
// holds a day number may be a date, YYYY-MM-DD or dd/mm/yyyy: its day number
// is stored. The file is read as it is
// loaded, so its size is not bounded by memory; a device (/dev/zero, a
// terminal) or a folder is refused.
//
// NULL is written \N (unquoted); a value of a number column that is a blank
// text as another program stored it is written quoted. So `export` then
// `import` gives back every row the store holds as it was, or refuses it
// with the reason that a settlement run refuses it for (see docs/tables.md).
constexpr size_t kShownImportErrors = 100;
ImportResult importCsv(const std::string& database, const std::string& table,
                       const std::string& file, const ImportOptions& options = {});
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

// The number of one-character edits (insert, delete, replace) that turn a
// into b: how close a mistyped name is to a known one ("did you mean").
size_t editDistance(std::string_view a, std::string_view b);
void writeCheckText(std::ostream& out, const CheckReport& r);
void writeCheckJson(std::ostream& out, const CheckReport& r);

// --- approval and the audit trail -------------------------------------------

struct ApproveOptions {
  std::string database;
  bool global = false;            // every settled, unapproved header of a run
  std::string run;                // with global: that run (empty: the last run that settled)
  std::string employee;           // else this employee's header
  std::optional<DayNumber> date;  // and this date when it has several
  std::string by;                 // who approves
  std::string user;               // who runs the command (empty: the operating system's user)
  std::string command = "approve";
};
struct ApproveResult {
  std::vector<ApprovalMark> approved;
  std::vector<std::string> skipped;  // why headers of the run were not approved
  SettleOutcome statements;          // the approved headers as stored, for the statements
};
// Approves as the options say, in one transaction: Error when a header
// cannot be approved (not settled, already approved, changed since it was
// settled, approved by whoever settled it when the database asks for two
// people). Approved headers are never settled again until reopened.
ApproveResult approve(const ApproveOptions& options);

struct ReopenOptions {
  std::string database;
  std::string employee;
  std::optional<DayNumber> date;
  std::string reason, by, user;
  std::string command = "reopen";
};
// Undoes a header's approval, on the record. Error when it is not approved.
ApprovalMark reopen(const ReopenOptions& options);

// One entry of an employee's history.
struct HistoryEntry {
  int64_t sequence = 0;
  std::string action;  // settle, approve, reopen
  std::string run, time, user, command, version, by, note;
  DayNumber date;
  struct Change {
    std::string concept_, note;
    std::optional<double> before, after;  // the amount; none: no such line
  };
  std::vector<Change> changes;  // lines added, removed and amounts changed
  double netBefore = 0, netAfter = 0;
  std::string explanation;  // JSON, when recorded
};
std::vector<HistoryEntry> history(const std::string& database, const std::string& employee);
void writeHistory(std::ostream& out, const std::string& employee,
                  const std::vector<HistoryEntry>& h);
void writeHistoryJson(std::ostream& out, const std::string& employee,
                      const std::vector<HistoryEntry>& h);

struct VerifyFinding {
  std::string employee;
  DayNumber date;
  std::string text;                 // what differs
  std::vector<std::string> inputs;  // the inputs whose fingerprint changed since the approval
};
struct VerifyReport {
  long approvals = 0, entries = 0;
  std::vector<VerifyFinding> differing;  // headers whose figures no longer follow from the data
  std::vector<std::string> journal;      // entries of the journal that are not as written
  bool ok() const { return differing.empty() && journal.empty(); }
};
// Checks the journal's chain and recomputes every approved header (of one
// employee, when given) in a dry run.
VerifyReport verify(const std::string& database, const std::string* employee);
void writeVerify(std::ostream& out, const VerifyReport& r);
void writeVerifyJson(std::ostream& out, const VerifyReport& r);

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

// A synthetic payroll of `employees` employees (0 to kMaxGeneratedEmployees)
// with the demo's concept configuration, deterministic for a seed.
constexpr long kMaxGeneratedEmployees = 10'000'000;
void generatePayroll(const std::string& database, long employees, uint64_t seed);

}  // namespace finiquito::app
