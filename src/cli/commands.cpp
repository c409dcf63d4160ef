/*
 * Turns a command line into one call of the application layer and an exit status. `run` readies
 * the standard descriptors, picks the language, and builds a CLI11 parser whose options write into
 * one shared `Options`; parsing records the chosen command's function in `action`, which is called
 * once the journal's command text has been put together. A command converts `Options` into the
 * options of its `app::` function, opens its outputs before the work starts, then prints results
 * on stdout and remarks on stderr. A `CLI::ValidationError` thrown by a command ends as a usage
 * error, and any other exception as a failure. Ctrl-C reaches a run through `gStopRequested`,
 * which the handler sets and the runtimes here return from `stopRequested`.
 */
#include "cli/commands.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/copy.hpp"
#include "app/workers.hpp"
#include "cli/test_hold.hpp"
#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"
#include "finiquito/version.h"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/store.hpp"
#include "web/server.hpp"

namespace finiquito::cli {

namespace {

// Set by Ctrl-C during a "Global" run: the run stops after the employee
// being settled. The first Ctrl-C also puts the default action back, so a
// second one ends the program at once (the employees settled since the last
// commit, at most 64 or 200 ms of work, are then rolled back by the database).
volatile sig_atomic_t gStopRequested = 0;
// What the first Ctrl-C says, in the language of the run: set before the
// handler is installed and not changed while it is.
std::string gInterruptText;

// Standard output was closed when the program started: its descriptor now
// holds /dev/null, and the output is reported as not written.
bool gStdoutClosed = false;

// A standard descriptor closed by whoever started the program is opened on
// /dev/null, so that no file the program opens (the database's lock, an
// output file) takes its number and receives what is meant for it. A closed
// pipe makes writes fail with EPIPE instead of ending the program, so that
// the other outputs are still written and the failure is reported.
void prepareStandardStreams() {
  // Ascending order matters: open returns the lowest free number, so with 0 already dealt with, a
  // closed 1 is normally filled by the open itself, and the dup2 below has nothing to do.
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD changes nothing and fails with EBADF just when the descriptor is not open; any other
    // result leaves the descriptor as it is.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // When open gave another number, the descriptor is copied onto `fd` and the spare one closed,
    // so none is left behind.
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    // From here on descriptor 1 accepts writes, so its having been closed could not be noticed
    // later; the flag carries that fact to each `StandardOutput` the commands build.
    if (fd == 1) gStdoutClosed = true;
  }
  ::signal(SIGPIPE, SIG_IGN);
}

// Limited to what a signal handler may do: it sets a flag and calls write, which is
// async-signal-safe. Translating or formatting the text here could allocate memory, so
// `InterruptScope` prepares it beforehand.
extern "C" void onInterrupt(int) {
  gStopRequested = 1;
  ssize_t ignored = ::write(STDERR_FILENO, gInterruptText.data(), gInterruptText.size());
  (void)ignored;
}

// Makes Ctrl-C a polite request for as long as the object lives, and gives SIGINT its former
// action back at the end. An inactive scope touches neither the flag nor the signal, so Ctrl-C
// keeps its ordinary effect.
class InterruptScope {
 public:
  explicit InterruptScope(bool active) : active_(active) {
    if (!active_) return;
    // The flag is global and stays set after a stop; without this a later scope in the same
    // process would begin with the stop already requested.
    gStopRequested = 0;
    // Built before sigaction below, since the handler may run from that moment on and reads this
    // string.
    gInterruptText = std::string("\nfiniquito: ") +
                     tr("stopping after the employee being settled (Ctrl-C again stops at once)") +
                     "\n";
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND is what restores the default action as the first signal is delivered.
    // SA_RESTART is not set, so a system call that blocks may return EINTR when Ctrl-C comes.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, &previous_);
  }
  ~InterruptScope() {
    // Runs on exceptions too, so a failed run does not leave the handler installed.
    if (active_) sigaction(SIGINT, &previous_, nullptr);
  }
  // A copy would restore the previous action twice, the second time perhaps over a handler
  // installed since.
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  bool active_;
  // Filled by sigaction in the constructor, and meaningful just when `active_` is true.
  struct sigaction previous_ {};
};

// Prints every message box on stderr as one line and, when asked, the
// progress of a "Global" run on the last line of the terminal.
class TerminalRuntime : public Runtime {
 public:
  // Without progress the object still prints messages, errors and waits; the drawing calls then
  // return at once.
  explicit TerminalRuntime(bool progress = false) : progress_(progress) {}
  ~TerminalRuntime() override { clearProgress(); }

  // The progress text sits on the current line without a newline. It is erased before anything
  // else is printed and drawn again below, or the message would be appended to it.
  void message(const Message& m) override {
    clearProgress();
    std::cerr << app::messageLine(m) << "\n";
    drawProgress();
  }
  // Returning true lets the run go on after this employee, as the printed text says; a run told to
  // stop at the first error is governed by `stopOnError` in the settle options.
  bool employeeFailed(const EmployeeError& e) override {
    clearProgress();
    std::cerr << "finiquito: "
              << trf("not settled: {} (the employee was rolled back; the run goes on)",
                     app::errorLine(e))
              << "\n";
    drawProgress();
    return true;
  }
  // The progress line is not drawn again here, unlike after a message: the error stays as the last
  // thing on the terminal.
  bool fatalError(const std::string& text) override {
    clearProgress();
    std::cerr << trf("fatal error: {}", text) << "\n";
    return false;
  }
  // Reads the flag that the signal handler sets; the handler itself interrupts no settlement.
  bool stopRequested() override { return gStopRequested != 0; }
  void waiting(const std::string& what) override {
    clearProgress();
    std::cerr << "finiquito: " << what << "\n";
    drawProgress();
  }
  // Fixes the total and the starting time that the rate is worked out from. Until this is called
  // the total is 0 and nothing is drawn.
  void runStarted(long headers) override {
    total_ = headers;
    done_ = 0;
    start_ = Clock::now();
    drawProgress();
  }
  void headerDone() override {
    ++done_;
    auto now = Clock::now();
    // Redraws at most about five times a second, so that a fast run does not spend its time on the
    // terminal. The last header is drawn whatever the interval, so the count shown reaches the
    // total.
    if (now - lastDraw_ >= std::chrono::milliseconds(200) || done_ == total_) drawProgress();
    hold_.headerDone(done_);
  }
  // When the hold gives no policy, the default-constructed one is used.
  BatchPolicy batchPolicy() override { return hold_.batchPolicy().value_or(BatchPolicy{}); }

  // `cmdSettle` compares this with `total` after the run to tell a stop before the end from one
  // asked for during the last header. If no run was started both are 0, and the comparison finds
  // nothing unfinished.
  long done() const { return done_; }
  long total() const { return total_; }
  // To be called before results are printed, since stdout is often the same terminal and its first
  // line would otherwise follow the progress text.
  void finish() { clearProgress(); }

 private:
  using Clock = std::chrono::steady_clock;

  // Also the one place that sets `lastDraw_`, so redraws caused by a message put off the next
  // timed one as well.
  void drawProgress() {
    if (!progress_ || total_ <= 0) return;
    lastDraw_ = Clock::now();
    double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
    std::string text = trf("settling: {} of {} headers", done_, total_);
    // The estimate waits for half a second and one finished header, which also keeps the divisions
    // below away from zero. With 500 of 10000 headers done in 5 s the rate is 100/s, 9500 / 100 +
    // 0.5 is cut to 95 seconds, and the text ends in "about 1:35 left".
    if (seconds > 0.5 && done_ > 0) {
      double rate = done_ / seconds;
      long left = static_cast<long>((total_ - done_) / rate + 0.5);
      text += trf(", {:.0f}/s, about {}:{:02} left", rate, left / 60, left % 60);
    }
    // Carriage return, then the terminal's erase-to-end-of-line sequence: a shorter text leaves no
    // tail of the longer one before it. There is no newline, so the flush is what makes the text
    // appear.
    std::cerr << "\r\033[K" << text << std::flush;
    shown_ = true;
  }
  // Does nothing unless a progress text is on the screen, so that no escape sequences reach a
  // stderr that is a file or a pipe.
  void clearProgress() {
    if (!shown_) return;
    std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

  bool progress_;
  const TestHold hold_;
  bool shown_ = false;
  long total_ = 0, done_ = 0;
  // `lastDraw_` begins at the clock's epoch and moves when a progress line is drawn.
  Clock::time_point start_{}, lastDraw_{};
};

// One value holds the options of every command, and several commands bind the same field. They
// cannot clash, since the parser accepts one command per invocation. A default given here is what
// a command sees when its option is absent, so it must be a value that the command can use without
// the parser's check.
struct Options {
  std::string database;
  bool global = false;
  std::string employee;
  std::string date;
  bool json = false, csv = false, quiet = false, stopOnError = false;
  std::string html, pdf;
  std::string lang;                  // --lang: es or en
  bool dryRun = false;               // settle
  // Kept at 0 when --jobs is absent: `cmdSettle` needs to know whether the number was asked for,
  // not just what it is.
  unsigned jobs = 0;                 // settle: 0 = one per core
  std::vector<std::string> dates;    // compare
  std::vector<std::string> reasons;  // compare; provision takes one
  // Tells `--reason ""`, which asks for a blank reason, from no --reason at all; the `reasons`
  // list alone might not show the difference.
  bool reasonGiven = false;          // provision
  std::string asOf;                  // provision, init --starter
  std::string table, file;           // import, export
  std::string destination;           // copy
  bool replace = false;              // import
  std::string delimiter = ",", encoding = "UTF-8", dateFormat = "iso";  // import
  bool decimalComma = false;                                            // import
  bool update = false;                                                  // import
  std::string employees;       // gen, checked by wholeNumber
  std::string seed = "1";      // gen, checked by wholeNumber
  bool showDates = false;      // export --dates
  bool starter = false;        // init
  std::string user;            // settle, approve, reopen: who runs it (default: the system's user)
  std::string by;              // approve, reopen: who approves or reopens
  std::string reason;          // reopen
  std::string run;             // approve --global: the run; worker --run
  bool recordExplain = false;  // settle
  // Filled in by `run` after parsing, not by an option; settle, approve and reopen pass it on.
  std::string commandLine;     // the command and its options, for the journal
  std::string port = "8765", bind = "127.0.0.1";  // serve
  std::string tlsCert, tlsKey, tokenFile;         // serve
  bool readOnly = false;                          // serve
};

// Converts an option's text when the command runs, not while the command line is parsed. The
// exception is caught at the end of `run`, so a bad date still ends with the usage status. A text
// that parses to a day that is not set is refused as well.
DayNumber dateOption(const char* option, const std::string& text) {
  auto d = DayNumber::parseIso(text);
  if (!d || !d->isSet())
    throw CLI::ValidationError(option, trf("expected a date YYYY-MM-DD: {}", text));
  return *d;
}

// Today in the local time zone.
DayNumber today() {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts months from 0 and years from 1900, hence the two additions.
  return DayNumber::fromMdy(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

// The terminal as the thread's runtime while a command that writes runs:
// it says so when the command must wait for another one.
class TerminalScope {
 public:
  // For functions such as `app::approve` that take no runtime argument. The terminal is made
  // without progress, so it prints no more than lines of text.
  TerminalScope() { setRuntime(&terminal_); }
  // The destructor's body runs before `terminal_` is destroyed, so the thread never holds a
  // pointer to a dead runtime. It sets null and not the runtime that was there before, so one
  // scope must not be opened inside another.
  ~TerminalScope() { setRuntime(nullptr); }
  TerminalScope(const TerminalScope&) = delete;
  TerminalScope& operator=(const TerminalScope&) = delete;

 private:
  TerminalRuntime terminal_;
};

// A whole number written in decimal (leading zeros are not octal), from lo to
// hi; nullopt for anything else.
std::optional<uint64_t> wholeNumber(const std::string& text, uint64_t lo, uint64_t hi) {
  // from_chars stops at the first character it cannot use and would read "12x" as 12; this test
  // refuses such a text whole, along with signs, spaces and the empty string.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too large for 64 bits comes back as an error code, with `v` unchanged, and so is
  // refused here instead of wrapping around.
  if (r.ec != std::errc{} || v < lo || v > hi) return std::nullopt;
  return v;
}

// 10000000 as "10,000,000".
std::string grouped(uint64_t v) {
  std::string digits = std::to_string(v), r;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three.
    // For 1234567 that is at i = 1 (six left) and i = 4 (three left), giving 1,234,567. The test
    // of `i` keeps a comma from leading a number such as 123456.
    if (i && (digits.size() - i) % 3 == 0) r.push_back(',');
    r.push_back(digits[i]);
  }
  return r;
}

// Checks an option that takes a whole number from lo to hi.
CLI::Validator wholeNumberFrom(uint64_t lo, uint64_t hi, const char* what) {
  // An empty string tells CLI11 that the value is good; any other is the error it reports. `what`
  // is kept as a pointer, so its text must live as long as the validator.
  return CLI::Validator(
      [lo, hi, what](std::string& text) -> std::string {
        if (wholeNumber(text, lo, hi)) return {};
        const std::string range = trf("{} is from {} to {}", what, grouped(lo), grouped(hi));
        // Separates a number outside the range from a text that is no number: "-5" is reported as
        // out of range, while "-", "1.5" and "" are reported as not whole numbers.
        const bool digits =
            !text.empty() &&
            text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos &&
            text != "-";
        if (digits) return trf("{} is out of range: {}", text, range);
        return trf("'{}' is not a whole number in decimal digits ({})", text, range);
      },
      fmt::format("{}..{}", lo, hi));
}

// Without --starter `DataLibrary` makes the database by itself; with it `createStarter` does the
// whole work and needs a day to base the configuration on.
ExitStatus cmdInit(const Options& o) {
  if (!o.starter) {
    DataLibrary::create(o.database);
    std::cerr << trf("created {}", databaseName(o.database)) << "\n";
    return ExitStatus::kOk;
  }
  // The date is settled before anything is created, so a wrong --as-of leaves no new database.
  const DayNumber asOf = o.asOf.empty() ? today() : dateOption("--as-of", o.asOf);
  app::createStarter(o.database, asOf);
  std::cerr << trf("created {} with the starter configuration for {}", databaseName(o.database),
                   asOf.iso())
            << "\n";
  return ExitStatus::kOk;
}

// The exit status carries the result: a check that ran well but found problems ends with the same
// status as one that failed, and the report on stdout tells them apart.
ExitStatus cmdCheck(const Options& o) {
  app::StandardOutput out(o.database, gStdoutClosed);
  const app::CheckReport report = app::checkDatabase(o.database);
  if (o.json)
    app::writeCheckJson(out.stream(), report);
  else
    app::writeCheckText(out.stream(), report);
  // `finish` returns the text of a failed write, or an empty string. It is asked before the status
  // is chosen, so an incomplete report is not passed off as a good check.
  if (std::string e = out.finish(); !e.empty()) throw Error(e);
  return report.problems() == 0 ? ExitStatus::kOk : ExitStatus::kFailed;
}

ExitStatus cmdDemo(const Options& o) {
  app::createDemo(o.database);
  std::cerr << trf("created the demo payroll in {}", databaseName(o.database)) << "\n";
  return ExitStatus::kOk;
}

// Every output is opened before the command works anything out, and none
// may be a file of the database.
std::unique_ptr<app::OutputFile> openOutput(const char* option, const std::string& path,
                                            const std::string& database) {
  // No path means that the option was not given; callers take the null pointer as "no such
  // output".
  if (path.empty()) return nullptr;
  // Returns which of the database's files the path names, or an empty string when it names none.
  // The check comes before the `OutputFile` is made, so a mistaken path does not get as far as
  // opening the payroll itself for writing.
  const std::string file = app::databaseFileOf(path, database);
  if (!file.empty())
    throw CLI::ValidationError(
        option,
        trf("{} is {}, a file of the database {}: choose another file", path, file, database));
  return std::make_unique<app::OutputFile>(path, database);
}

// Writes a printable page to its file, opened before; false (with the error
// on stderr) when it could not be written.
bool writePage(app::OutputFile& file, const std::function<void(std::ostream&)>& write,
               const std::string& written) {
  // The file is used in a fixed order: begin, write, finish. When the write throws, finish is
  // skipped and the exception's text takes the place of the one finish would have returned.
  file.begin();
  std::string error;
  try {
    write(file.stream());
    error = file.finish();
  } catch (const Error& e) {
    error = e.what();
  }
  // The error is printed here and not thrown, so the caller can go on with its other outputs and
  // decide the exit status at the end.
  if (!error.empty()) {
    std::cerr << "finiquito: " << error << "\n";
    return false;
  }
  std::cerr << written << "\n";
  return true;
}

// Finishes stdout, then writes the page when one was asked for; false (each
// error on stderr) when either could not be written.
bool finishOutputs(app::StandardOutput& out, app::OutputFile* page,
                   const std::function<void(std::ostream&)>& write, const std::string& written) {
  bool ok = true;
  // Stdout is finished first, and its error is printed instead of thrown, so that the page still
  // gets written.
  if (std::string err = out.finish(); !err.empty()) {
    std::cerr << "finiquito: " << err << "\n";
    ok = false;
  }
  // `writePage` stands on the left of && so that it runs even when stdout has already failed; the
  // other way round a failed stdout would skip the page.
  if (page) ok = writePage(*page, write, written) && ok;
  return ok;
}

// This program's own file, for the workers it starts.
std::string selfProgram() {
  // readlink writes no terminating null and returns the length, which is why the string below is
  // built from `n`. The worker processes are started from this path.
  char path[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // When the link cannot be read, the link itself serves as the path: the process about to start
  // the worker is still running this same program.
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

// Joins a run as one worker. `app::workOnRun` puts its own runtime around the terminal below,
// which records messages, lines and errors in the database and passes on the waits, fatal errors,
// finished headers and questions about stopping and batches.
ExitStatus cmdWorker(const Options& o) {
  std::optional<int64_t> run;
  if (!o.run.empty()) {
    // The upper limit is that of a signed 64-bit integer, so the cast below cannot change the
    // number.
    const auto r = wholeNumber(o.run, 1, INT64_MAX);
    if (!r) throw CLI::ValidationError("worker", tr("bad --run"));
    run = static_cast<int64_t>(*r);
  }
  // A worker prints nothing of what it settles (the settle that started the
  // run does, in header order): only its waits and the fatal errors.
  class WorkerTerminal : public Runtime {
   public:
    // Left empty because the coordinating process prints the messages when it replays what the
    // workers recorded.
    void message(const Message&) override {}
    bool fatalError(const std::string& text) override {
      std::cerr << trf("fatal error: {}", text) << "\n";
      return false;
    }
    bool stopRequested() override { return gStopRequested != 0; }
    void waiting(const std::string& what) override { std::cerr << "finiquito: " << what << "\n"; }
    // Counts the headers of this worker alone, not those of the whole run.
    void headerDone() override { hold_.headerDone(++done_); }
    BatchPolicy batchPolicy() override { return hold_.batchPolicy().value_or(BatchPolicy{}); }

   private:
    const TestHold hold_;
    long done_ = 0;
  } terminal;
  // Always active: a worker that is asked to stop finishes the employee it is on.
  InterruptScope interrupts(true);
  // False means that no such run is in progress. The resulting exit status is not 0, which a
  // settle that started this process takes as a worker stopped on an error.
  if (!app::workOnRun(o.database, run, &terminal))
    throw Error(run ? trf("there is no run {} in progress on {}", *run, databaseName(o.database))
                    : trf("there is no run in progress on {}", databaseName(o.database)));
  return ExitStatus::kOk;
}

// Settles and then reports in two separate stages. Once `settle` or `settleWithWorkers` has
// returned, problems with the outputs are gathered and printed, not thrown, because by then the
// settlements may be committed and the user has to be told so.
ExitStatus cmdSettle(const Options& o) {
  app::SettleOptions s;
  s.database = o.database;
  s.global = o.global;
  s.employee = o.employee;
  s.stopOnError = o.stopOnError;
  s.dryRun = o.dryRun;
  // hardware_concurrency may return 0 when the number of cores is unknown, so at least one job is
  // used.
  s.jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  s.user = o.user;
  s.command = o.commandLine;
  s.recordExplain = o.recordExplain;
  if (!o.date.empty()) s.date = dateOption("--date", o.date);
  // The outputs are opened ahead of the settlement on purpose: a path that cannot be used ends the
  // command while nothing has been settled.
  std::unique_ptr<app::OutputFile> html = openOutput("--html", o.html, o.database);
  std::unique_ptr<app::OutputFile> pdf = openOutput("--pdf", o.pdf, o.database);
  app::StandardOutput out(o.database, gStdoutClosed);

  // A progress line makes sense for many headers on a terminal; with stderr sent to a file it
  // would fill it with control characters.
  const bool progress = o.global && !o.quiet && ::isatty(STDERR_FILENO);
  TerminalRuntime terminal(progress);
  app::SettleOutcome r;
  {
    // A single employee's settlement keeps the ordinary Ctrl-C. The enclosing block ends before
    // the results are written, so Ctrl-C while they are being printed has its former effect again.
    InterruptScope interrupts(o.global);
    // On a server, --jobs N starts N worker processes that claim the headers
    // (other machines may join with `finiquito worker`); a file is settled on
    // the threads of this process.
    const bool server = databaseFileNames(o.database).empty();
    // Tests `o.jobs` and not `s.jobs`, which is never 0: workers are started just when --jobs was
    // given. A dry run or --stop-on-error goes through `app::settle` even on a server.
    if (server && o.global && o.jobs > 0 && !o.dryRun && !o.stopOnError) {
      // The option's check limits the number to 1..1024, so the conversion to int loses nothing.
      r = app::settleWithWorkers(s, static_cast<int>(o.jobs), selfProgram(), &terminal);
    } else {
      // On a server, a run without worker processes is settled one header at a time, whatever
      // number of cores was put in `s.jobs` above.
      if (server) s.jobs = 1;
      r = app::settle(s, &terminal);
    }
    terminal.finish();
  }
  // Stopped by Ctrl-C before the last header: the headers settled are
  // complete and the others were not touched, but the run did not finish.
  if (r.failure.empty() && r.stopped && terminal.done() < terminal.total())
    r.failure = trf(
        "stopped at your request after {} of {} headers; the headers settled so far are complete, "
        "the others were not touched",
        terminal.done(), terminal.total());

  // What was committed, on every output, whatever stopped the run.
  if (o.json) {
    // The outcome is written even when `r.failure` is set, since it holds what was committed
    // before the failure; the failure itself follows on stderr and in the exit status.
    app::writeJson(out.stream(), o.database, r);
  } else if (o.csv) {
    app::writeCsv(out.stream(), o.database, r);
    // stdout holds the lines; what the run did goes to stderr.
    if (r.global)
      app::writeSummary(std::cerr, app::summarize(app::buildStatements(o.database, r), r));
    else if (r.dryRun)
      std::cerr << tr("dry run: nothing was written") << "\n";
  } else {
    app::writeTable(out.stream(), o.database, r);
  }
  // The errors of stdout and of both files are collected here, so that one full disk or closed
  // pipe does not keep the other outputs from being written.
  std::vector<std::string> unwritten;
  if (std::string e = out.finish(); !e.empty()) unwritten.push_back(e);
  // The same steps serve both files. A pointer is null when its option was not given, and
  // comparing it with `html` below chooses the writer.
  for (const auto& [file, name] : {std::pair{html.get(), &o.html}, std::pair{pdf.get(), &o.pdf}}) {
    if (!file) continue;
    file->begin();
    try {
      if (file == html.get())
        app::writeHtml(file->stream(), o.database, r);
      else
        app::writePdf(file->stream(), *name, o.database, r);
    } catch (const Error& e) {
      // A writer that threw has left the page incomplete, so finish is skipped for it and the loop
      // goes on to the other file.
      unwritten.push_back(e.what());
      continue;
    }
    if (std::string e = file->finish(); !e.empty())
      unwritten.push_back(e);
    else
      std::cerr << trf("wrote the statements of {} header(s) to {}", r.headers.size(), *name)
                << "\n";
  }
  // Each lost output is reported together with the state of the database, so that nobody settles
  // again just because a file is missing.
  for (const std::string& e : unwritten)
    std::cerr
        << "finiquito: "
        << (r.dryRun
                ? trf("{}; it was a dry run: nothing was written", e)
                : trf("{}; the settlements themselves were committed ({} header(s), {} line(s))", e,
                      r.headers.size(), r.lines.size()))
        << "\n";
  if (!r.failure.empty()) std::cerr << "finiquito: " << r.failure << "\n";
  // The order of these tests ranks the results: a failure or a lost output outweighs employees
  // that were not settled. Status 3 is thus returned when the run reached its end and its outputs
  // were written.
  if (!r.failure.empty() || !unwritten.empty()) return ExitStatus::kFailed;
  if (!r.errors.empty()) {
    std::cerr << "finiquito: "
              << trf("completed; {} employee(s) not settled, see the errors", r.errors.size())
              << "\n";
    return ExitStatus::kIncomplete;
  }
  return ExitStatus::kOk;
}

ExitStatus cmdHistory(const Options& o) {
  app::StandardOutput out(o.database, gStdoutClosed);
  const std::vector<app::HistoryEntry> h = app::history(o.database, o.employee);
  if (o.json)
    app::writeHistoryJson(out.stream(), o.employee, h);
  else
    app::writeHistory(out.stream(), o.employee, h);
  // Thrown and not printed here, as for the other commands that just read and have nothing left to
  // do: `run` prints the text and returns the failure status.
  if (std::string e = out.finish(); !e.empty()) throw Error(e);
  return ExitStatus::kOk;
}

// Approves one header or those of a run, then prints and saves the approved statements. As in
// `cmdSettle`, the outputs are opened first and their later errors change the status without
// undoing the approvals.
ExitStatus cmdApprove(const Options& o) {
  app::ApproveOptions a;
  a.database = o.database;
  a.global = o.global;
  a.run = o.run;
  a.employee = o.employee;
  if (!o.date.empty()) a.date = dateOption("--date", o.date);
  a.by = o.by;
  a.user = o.user;
  a.command = o.commandLine;
  std::unique_ptr<app::OutputFile> html = openOutput("--html", o.html, o.database);
  std::unique_ptr<app::OutputFile> pdf = openOutput("--pdf", o.pdf, o.database);
  app::StandardOutput out(o.database, gStdoutClosed);
  // Must be alive while `app::approve` runs: the function is given no runtime, and its waits are
  // shown through the thread's.
  TerminalScope terminal;
  const app::ApproveResult r = app::approve(a);
  // Skipped headers are listed but do not change the exit status, which depends on the outputs
  // alone.
  for (const std::string& s : r.skipped)
    std::cerr << "finiquito: " << trf("not approved: {}", s) << "\n";
  // For a whole run stdout stays empty and a count goes to stderr; the statements themselves are
  // then found in the --html and --pdf files.
  if (o.global) {
    std::cerr << trf("approved {} header(s) of the run, {} not approved", r.approved.size(),
                     r.skipped.size())
              << "\n";
  } else {
    for (const app::ApprovalMark& m : r.approved)
      std::cerr << trf("approved: employee {} terminated {}, by {} (run {})", m.employee,
                       m.date.iso(), m.by, m.run)
                << "\n";
    app::writeTable(out.stream(), o.database, r.statements);
  }
  bool ok = true;
  if (std::string e = out.finish(); !e.empty()) {
    std::cerr << "finiquito: " << e << "\n";
    ok = false;
  }
  const std::string written =
      trf("wrote the statements of {} header(s)", r.statements.headers.size());
  // Each call of `writePage` comes before `&& ok`, so the PDF is attempted even after stdout or
  // the HTML page has failed.
  if (html)
    ok = writePage(
             *html, [&](std::ostream& s) { app::writeHtml(s, o.database, r.statements); },
             written) &&
         ok;
  if (pdf)
    ok = writePage(
             *pdf, [&](std::ostream& s) { app::writePdf(s, o.pdf, o.database, r.statements); },
             written) &&
         ok;
  return ok ? ExitStatus::kOk : ExitStatus::kFailed;
}

ExitStatus cmdReopen(const Options& o) {
  app::ReopenOptions r;
  r.database = o.database;
  r.employee = o.employee;
  if (!o.date.empty()) r.date = dateOption("--date", o.date);
  r.reason = o.reason;
  r.by = o.by;
  r.user = o.user;
  r.command = o.commandLine;
  TerminalScope terminal;
  // The mark returned is that of the approval being undone, so the `by` and `time` printed are
  // those of the approval and not of the reopening.
  const app::ApprovalMark m = app::reopen(r);
  std::cerr << trf("reopened: employee {} terminated {} (approved by {} on {}); it may be settled "
                   "again",
                   m.employee, m.date.iso(), m.by, m.time)
            << "\n";
  return ExitStatus::kOk;
}

ExitStatus cmdVerify(const Options& o) {
  app::StandardOutput out(o.database, gStdoutClosed);
  // A null pointer stands for no restriction to one employee.
  const app::VerifyReport r = app::verify(o.database, o.employee.empty() ? nullptr : &o.employee);
  if (o.json)
    app::writeVerifyJson(out.stream(), r);
  else
    app::writeVerify(out.stream(), r);
  if (std::string e = out.finish(); !e.empty()) throw Error(e);
  // Differences found are a result and not an exception: the report is written in full first, and
  // then the status says that something did not match.
  return r.ok() ? ExitStatus::kOk : ExitStatus::kFailed;
}

ExitStatus cmdExplain(const Options& o) {
  app::ExplainOptions e;
  e.database = o.database;
  e.employee = o.employee;
  if (!o.date.empty()) e.date = dateOption("--date", o.date);
  std::unique_ptr<app::OutputFile> html = openOutput("--html", o.html, o.database);
  app::StandardOutput out(o.database, gStdoutClosed);
  TerminalRuntime terminal;
  // An explanation may come back with a failure inside its outcome. What was worked out is still
  // written to stdout and the worksheet, and the failure is reported after them.
  const app::Explanation x = app::explain(e, &terminal);
  if (o.json)
    app::writeExplanationJson(out.stream(), o.database, x);
  else
    app::writeExplanation(out.stream(), o.database, x);
  const bool written = finishOutputs(
      out, html.get(), [&](std::ostream& s) { app::writeExplanationHtml(s, o.database, x); },
      trf("wrote the worksheet to {}", o.html));
  if (!x.outcome.failure.empty()) {
    std::cerr << "finiquito: " << x.outcome.failure << "\n";
    return ExitStatus::kFailed;
  }
  return written ? ExitStatus::kOk : ExitStatus::kFailed;
}

ExitStatus cmdCompare(const Options& o) {
  app::CompareOptions c;
  c.database = o.database;
  c.employee = o.employee;
  // Every --date is converted before the comparison begins, so one bad date among several ends the
  // command without a partial table.
  for (const std::string& d : o.dates) c.dates.push_back(dateOption("--date", d));
  c.reasons = o.reasons;
  app::StandardOutput out(o.database, gStdoutClosed);
  const app::Comparison r = app::compare(c);
  if (o.json)
    app::writeComparisonJson(out.stream(), o.database, r);
  else
    app::writeComparison(out.stream(), o.database, r);
  if (std::string err = out.finish(); !err.empty()) {
    std::cerr << "finiquito: " << err << "\n";
    return ExitStatus::kFailed;
  }
  return ExitStatus::kOk;
}

ExitStatus cmdProvision(const Options& o) {
  app::ProvisionOptions p;
  p.database = o.database;
  p.asOf = dateOption("--as-of", o.asOf);
  // `p.reason` stays unset when the option is absent, and each pending header's own reason then
  // applies. When it was given, an empty text is passed on as a blank reason.
  if (o.reasonGiven) p.reason = o.reasons.empty() ? std::string() : o.reasons.front();
  std::unique_ptr<app::OutputFile> html = openOutput("--html", o.html, o.database);
  app::StandardOutput out(o.database, gStdoutClosed);
  TerminalRuntime terminal(!o.quiet && ::isatty(STDERR_FILENO));
  const app::Provision r = app::provision(p, &terminal);
  // Clears the progress line before the report, which may go to the same terminal.
  terminal.finish();
  if (o.json) {
    app::writeProvisionJson(out.stream(), o.database, r);
  } else if (o.csv) {
    app::writeProvisionCsv(out.stream(), o.database, r);
    // stdout holds the totals; who was not settled goes to stderr.
    std::cerr << trf("provision as of {}: {} employee(s) settled, {} not settled, {} hired after "
                     "the date",
                     r.asOf.iso(), r.settled, r.notSettled.size(), r.hiredAfter)
              << "\n";
    for (const app::NotSettled& n : r.notSettled) {
      std::string why;
      // Joins the reasons with "; " and puts no separator before the first: "a" and "b" give "a;
      // b".
      for (const std::string& t : n.reasons) why += (why.empty() ? "" : "; ") + t;
      std::cerr << trf("not settled: {}: {}", n.employee, why) << "\n";
    }
  } else {
    app::writeProvision(out.stream(), o.database, r);
  }
  const bool written = finishOutputs(
      out, html.get(), [&](std::ostream& s) { app::writeProvisionHtml(s, o.database, r); },
      trf("wrote the provision to {}", o.html));
  // Employees that could not be settled are named in the output but leave the status at success,
  // unlike in `cmdSettle`, where they give status 3.
  return written ? ExitStatus::kOk : ExitStatus::kFailed;
}

ExitStatus cmdImport(const Options& o) {
  app::ImportOptions options;
  options.replace = o.replace;
  // These three are dereferenced without a test: the parser has already run the same functions
  // over any value given. The defaults in `Options` do not pass through that check, so they must
  // stay values that the functions accept.
  options.format.delimiter = *app::parseDelimiter(o.delimiter);
  options.format.encoding = *app::parseEncoding(o.encoding);
  options.format.dates = *app::parseDateForm(o.dateFormat);
  options.format.decimalComma = o.decimalComma;
  options.update = o.update;
  if (o.update) {
    // A table that is not known gives null here and is let through; `app::importCsv` is then the
    // one to deal with the name.
    const TableInfo* t = findTable(o.table);
    if (t && !t->uniqueKey)
      throw CLI::ValidationError(
          "--update",
          trf("the rows of table {} may share a key, so a row of the file names no row to "
              "replace; load it without --update (its rows are added) or with --replace",
              t->name));
  }
  TerminalScope terminal;
  // `r.rows` counts every row loaded and `r.replaced` those that took the place of another, so 10
  // rows with 4 replaced are reported as 6 added.
  const app::ImportResult r = app::importCsv(o.database, o.table, o.file, options);
  if (o.update)
    std::cerr << trf("loaded {} row(s) into {} ({} replacing a row of the same key, {} added)",
                     r.rows, o.table, r.replaced, r.rows - r.replaced)
              << "\n";
  else
    std::cerr << trf("loaded {} row(s) into {}", r.rows, o.table) << "\n";
  return ExitStatus::kOk;
}

ExitStatus cmdExport(const Options& o) {
  app::StandardOutput out(o.database, gStdoutClosed);
  // Rows go to stdout while the table is being read, so an exception may come from either side.
  // Finishing stdout tells which: if that fails too, its text is the one reported.
  try {
    app::ExportOptions options;
    options.dates = o.showDates;
    app::exportCsv(out.stream(), o.database, o.table, options);
  } catch (const Error&) {
    // A failed write of stdout is said as it is.
    if (std::string e = out.finish(); !e.empty()) throw Error(e);
    // Stdout itself was in order, so the original error goes on to `run` unchanged.
    throw;
  }
  // Needed on success as well: output still held in a buffer may fail to be written just here.
  if (std::string e = out.finish(); !e.empty()) throw Error(e);
  return ExitStatus::kOk;
}

ExitStatus cmdCopy(const Options& o) {
  const app::CopyResult r = app::copyDatabase(o.database, o.destination);
  std::cerr << trf("copied {} rows of {} tables from {} to {}", r.rows, r.tables.size(),
                   databaseName(o.database), databaseName(o.destination))
            << "\n";
  return ExitStatus::kOk;
}

ExitStatus cmdGen(const Options& o) {
  // The parser has checked both texts against the same ranges, but they are still strings; here
  // they become numbers. They are read as decimal, so "010" means 10 employees and not 8.
  const auto employees = wholeNumber(o.employees, 1, app::kMaxGeneratedEmployees);
  const auto seed = wholeNumber(o.seed, 0, UINT64_MAX);
  if (!employees || !seed) throw CLI::ValidationError("gen", tr("bad --employees or --seed"));
  app::generatePayroll(o.database, static_cast<long>(*employees), *seed);
  std::cerr << trf("created a synthetic payroll of {} employees in {}", *employees,
                   databaseName(o.database))
            << "\n";
  return ExitStatus::kOk;
}

// Serves the workbench until SIGINT or SIGTERM: a run of the server in
// progress stops after the employee being settled, and the program ends
// with status 0.
ExitStatus cmdServe(const Options& o) {
  web::ServeOptions s;
  s.database = o.database;
  // The parser's check and the default "8765" both keep this within range, so the optional holds a
  // value.
  s.port = static_cast<int>(*wholeNumber(o.port, 0, 65535));
  s.bind = o.bind;
  s.readOnly = o.readOnly;
  s.tlsCert = o.tlsCert;
  s.tlsKey = o.tlsKey;
  s.tokenFile = o.tokenFile;
  s.user = o.user;
  // Declared before the server, and therefore destroyed after it, because the callback below keeps
  // a reference to it.
  const TestHold hold;
  s.batch = hold.batchPolicy();
  s.headerDone = [&hold](long done) { hold.headerDone(done); };
  // The signals are taken by one thread of their own, before the server
  // starts the others (which inherit the mask).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Has to come before the `Server` is built: a thread inherits the mask in force when it is
  // created, and one started earlier could receive the signal and end the program by its default
  // action.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  web::Server server(s);
  app::StandardOutput out(o.database, gStdoutClosed);
  // The address is written and finished before serving starts, so that whoever started the program
  // can read it right away. If that fails the exception leaves before the signal thread exists,
  // which matters because destroying a thread not yet joined ends the program.
  out.stream() << server.address() << "\n";
  if (std::string e = out.finish(); !e.empty()) throw Error(e);
  // Shared by this function and the signal thread. It is set before the wake-up signal is sent, so
  // the thread can tell that signal from a real request to stop.
  std::atomic<bool> ended{false};
  std::thread signals([&] {
    int signal = 0;
    // Blocks until either signal arrives and stores which one it was.
    sigwait(&stopSignals, &signal);
    // The server ended by itself and the signal came from `pthread_kill` below, so there is
    // nothing to stop or announce.
    if (ended) return;
    // The run is told before the log says so: whoever read the log finds it
    // stopping.
    server.stop();
    std::cerr << "finiquito: "
              << tr("stopping: a run in progress ends after the employee being settled") << "\n";
    // Asked again until the server has stopped (a stop that came before it
    // began to listen is not lost); a second signal ends the program at
    // once, by the signal, as a second Ctrl-C ends a run.
    const timespec pause{0, 50'000'000};
    // Each turn waits up to 50 ms for a second signal and then asks the server to stop once more,
    // until `server.run` has returned.
    while (!ended) {
      server.stop();
      // A timeout returns -1, so a positive result is a signal; `ended` is looked at again because
      // it may be the wake-up from `pthread_kill`.
      if (sigtimedwait(&stopSignals, nullptr, &pause) > 0 && !ended) {
        ::signal(signal, SIG_DFL);
        // The default action is put back before the signal is unblocked in this thread, the one
        // raise sends it to. The signal raised is the first one received, so the parent process
        // sees that one as the cause of the end.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        ::raise(signal);
      }
    }
  });
  // Returns once the server has stopped; until then this thread does nothing else.
  server.run();
  ended = true;
  // Wakes the thread out of either of its waits. SIGTERM is blocked there, so it is picked up by
  // the wait and does not end the process.
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  return ExitStatus::kOk;
}

// The language asked for by --lang on the command line (read before the
// texts of the help are made), else by the locale variables.
Language chooseLanguage(int argc, char** argv) {
  // A light scan ahead of the real parser, whose help texts already need the language. The first
  // value that names a known language wins; a wrong one is passed over here and refused by the
  // parser's own check later.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Whatever follows a bare "--" is an argument and not an option.
    if (a == "--") break;
    std::optional<Language> l;
    if (a == "--lang" && i + 1 < argc)
      l = parseLanguage(argv[i + 1]);
    else if (a.rfind("--lang=", 0) == 0)
      l = parseLanguage(a.substr(7));
    if (l) return *l;
  }
  return languageFromEnvironment();
}

// The closest of the names, when it is close enough to be a slip: at most
// two edits, or a name that starts with the word.
std::string didYouMean(std::string_view word, const std::vector<std::string>& names) {
  std::string best;
  // Starting at 3 with a strict comparison admits distances 0 to 2, and on a tie keeps the name
  // listed first.
  size_t bestDistance = 3;
  for (const std::string& n : names) {
    size_t d = app::editDistance(word, n);
    // A beginning of a name counts as a distance of at most 1, however much is missing: "set"
    // finds "settle", which is three letters longer. One letter alone is not enough for this. "ex"
    // begins both "explain" and "export" and gives the first listed.
    if (word.size() >= 2 && n.compare(0, word.size(), word) == 0) d = std::min<size_t>(d, 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = n;
    }
  }
  return best;
}

// The command named on the command line: the first argument that is not an
// option of the program (--lang takes a value); "" when there is none.
std::string commandWord(int argc, char** argv) {
  // In `finiquito --lang en settle pay.db` the value "en" is stepped over and "settle" is the
  // answer. Without that step the language would be taken for an unknown command.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--lang") {
      ++i;
      continue;
    }
    // Covers `--lang=en`, --help and --version too, none of which takes the next argument.
    if (a.empty() || a[0] == '-') continue;
    return std::string(a);
  }
  return "";
}

// The suggestion is left out when no name is close enough. The exit status is up to the caller.
void noSuchCommand(const std::string& word, const std::vector<std::string>& commands) {
  const std::string suggestion = didYouMean(word, commands);
  std::cerr << "finiquito: "
            << (suggestion.empty()
                    ? trf("there is no command '{}'", word)
                    : trf("there is no command '{}'; did you mean '{}'?", word, suggestion))
            << "\n";
}

}  // namespace

// The order of the steps counts: descriptors before any file is opened, language before any text
// is made, the check of the command's name before the parser reports it its own way, and the
// journal's command text before the action runs.
ExitStatus run(int argc, char** argv) {
  prepareStandardStreams();
  setLanguage(chooseLanguage(argc, argv));
  // Help texts are translated as the parser is built, so the language has to be set already.
  CLI::App cli{tr("finiquito: final settlements of employment contracts"), "finiquito"};
  cli.option_defaults()->group(tr("Options"));
  cli.set_version_flag("--version", std::string("finiquito ") + FINIQUITO_VERSION,
                       tr("Display program version information and exit"));
  cli.set_help_flag("-h,--help", tr("Print this help message and exit"));
  for (const char* label :
       {N_("Usage"), N_("OPTIONS"), N_("Positionals"), N_("REQUIRED"), N_("Needs"), N_("Excludes")})
    cli.get_formatter()->label(label, tr(label));
  // Exactly one command is accepted, which is why a successful parse leaves `action` set.
  cli.require_subcommand(1);
  // An option that a command does not know is offered to the program, so --lang may stand after
  // the command as well as before it.
  cli.fallthrough();
  cli.footer(
      tr("Exit status: 0 the command did what it was asked (check: nothing wrong found); 1 it "
         "could not run,\n"
         "stopped on an error, was stopped by Ctrl-C before its end (the employees settled so far "
         "are complete),\n"
         "an output could not be written, or check found problems; 2 the command line was wrong; 3 "
         "the run\n"
         "completed, but some employees were not settled for their data (see the errors). A second "
         "Ctrl-C ends\n"
         "a run at once, by the signal (status 130 in a shell)."));
  // The parser keeps references to these fields and writes to them during the parse, so `o` must
  // outlive it.
  Options o;
  cli.add_option("--lang", o.lang,
                 tr("language of the texts and statements: es or en (default: from LC_ALL, "
                    "LC_MESSAGES or LANG)"))
      ->check(CLI::IsMember({"es", "en"}));
  std::function<ExitStatus(const Options&)> action;

  struct Command {
    const char* name;
    const char* help;
    ExitStatus (*fn)(const Options&);
  };
  // The help texts are marked with N_ and translated by `tr` in the loop below, when the language
  // is known. Each entry also becomes a subcommand and a name that the spelling suggestions draw
  // on.
  static const Command kCommands[] = {
      {"init",
       N_("create an empty database with every table (--starter: with a working configuration)"),
       cmdInit},
      {"demo", N_("create a database with a sample payroll"), cmdDemo},
      {"check", N_("list what would make a settlement wrong or refused (exit 1 when something is)"),
       cmdCheck},
      {"settle", N_("settle the pending headers (--global) or one employee's (--employee)"),
       cmdSettle},
      {"explain",
       N_("show how each line of an employee's settlement is reached (nothing is written)"),
       cmdExplain},
      {"compare",
       N_("an employee's settlement for other dates and reasons, side by side (nothing is "
          "written)"),
       cmdCompare},
      {"provision",
       N_("what every employee would be owed if the contracts ended on a date (nothing is "
          "written)"),
       cmdProvision},
      {"import", N_("load a CSV file into a table (all rows or none)"), cmdImport},
      {"export", N_("write a table as CSV on stdout"), cmdExport},
      {"gen", N_("create a synthetic payroll for benchmarks"), cmdGen},
      {"copy",
       N_("copy a whole payroll into a new database: a file, or a PostgreSQL database without "
          "tables (all or nothing)"),
       cmdCopy},
      {"worker",
       N_("settle, on a PostgreSQL database, a share of the run that settle --jobs started"),
       cmdWorker},
      {"history", N_("every settlement of an employee's headers on record, oldest first"),
       cmdHistory},
      {"approve", N_("approve a settled header (or every one of a run): it is not settled again"),
       cmdApprove},
      {"reopen", N_("undo the approval of a header, on the record"), cmdReopen},
      {"verify",
       N_("check the journal and recompute every approved header (exit 1 when one differs)"),
       cmdVerify},
      {"serve", N_("serve the workbench: the payroll's pages and a JSON API, in the browser"),
       cmdServe},
  };
  // "help" is added by hand because it takes no database and is not in the table; without it the
  // check before the parse would refuse it as unknown.
  std::vector<std::string> commandNames{"help"};
  for (const Command& c : kCommands) {
    commandNames.emplace_back(c.name);
    CLI::App* sub = cli.add_subcommand(c.name, tr(c.help));
    sub->group(tr("Subcommands"));
    sub->set_help_flag("-h,--help", tr("Print this help message and exit"));
    sub->add_option("DB", o.database, tr("database file, or PostgreSQL connection string"))
        ->required()
        ->check(CLI::Validator(
            [](std::string& name) {
              return name.empty() ? std::string(tr("the database file name is empty"))
                                  : std::string();
            },
            "FILE"));
    auto fn = c.fn;
    // The callback records the function and does not call it, so that nothing runs before the
    // whole line has been accepted. `fn` is copied because the loop variable is gone by the time
    // of the parse.
    sub->callback([&action, fn] { action = fn; });
    if (std::string(c.name) == "init") {
      auto* starter = sub->add_flag(
          "--starter", o.starter,
          tr("write a working standard configuration: the ordinary concepts, their queue, "
             "groups, tables and variables (docs/starter.md)"));
      sub->add_option(
             "--as-of", o.asOf,
             tr("the day the starter configuration is for, YYYY-MM-DD (its semester and severance "
                "cut-off date; default today)"))
          ->needs(starter);
    }
    if (std::string(c.name) == "check")
      sub->add_flag("--json", o.json, tr("print the findings as JSON"));
    if (std::string(c.name) == "worker")
      sub->add_option("--run", o.run, tr("the run to join (default: the one in progress)"));
    if (std::string(c.name) == "copy")
      sub->add_option("DEST", o.destination,
                      tr("the new database: a file that does not exist yet, or a PostgreSQL "
                         "connection URI"))
          ->required();
    if (std::string(c.name) == "gen") {
      sub->add_option("--employees", o.employees, tr("number of employees"))
          ->required()
          ->check(wholeNumberFrom(1, app::kMaxGeneratedEmployees, tr("the number of employees")));
      sub->add_option("--seed", o.seed, tr("seed of the generator (default 1)"))
          ->check(wholeNumberFrom(0, UINT64_MAX, tr("the seed")));
    }
    if (std::string(c.name) == "import" || std::string(c.name) == "export") {
      sub->add_option("TABLE", o.table, tr("table name (EMP, LQE, TAB_C, VARCPT ...)"))->required();
      if (std::string(c.name) == "import") {
        sub->add_option("FILE", o.file, tr("CSV file whose first row names the columns"))
            ->required();
        // --replace empties the table and --update keeps its other rows, so the two are declared
        // as excluding each other.
        auto* replace = sub->add_flag("--replace", o.replace, tr("empty the table before loading"));
        sub->add_flag("--update", o.update,
                      tr("replace the rows whose key is in the file, add the others (tables whose "
                         "key identifies one row)"))
            ->excludes(replace);
        // How the file is written: checked as the command line is read.
        auto known = [](auto parse, const char* what) {
          return CLI::Validator(
              [parse, what](std::string& v) {
                // `parse` returns something empty for a value it does not know, and the empty
                // string means accepted. `what` arrives untranslated and passes through `tr` as
                // the message is built.
                return parse(v) ? std::string() : fmt::format("{}: {}", tr(what), v);
              },
              "");
        };
        sub->add_option("--delimiter", o.delimiter,
                        tr("what separates the values: , ; or tab (default ,)"))
            ->check(known(app::parseDelimiter, N_("the delimiter is , ; or tab")));
        sub->add_option(
               "--encoding", o.encoding,
               tr("the file's encoding: UTF-8, Windows-1252 or ISO-8859-1 (default UTF-8)"))
            ->check(
                known(app::parseEncoding, N_("the encoding is UTF-8, Windows-1252 or ISO-8859-1")));
        sub->add_option(
               "--date-format", o.dateFormat,
               tr("how the dates are written: iso (YYYY-MM-DD, the default) or dd/mm/yyyy"))
            ->check(known(app::parseDateForm, N_("the date format is iso or dd/mm/yyyy")));
        sub->add_flag(
            "--decimal-comma", o.decimalComma,
            tr("numbers written with a decimal comma and dots between thousands (1.234,56)"));
      } else {
        sub->add_flag("--dates", o.showDates,
                      tr("VARCPT: write the day numbers of the variables that hold a date as dates "
                         "YYYY-MM-DD"));
      }
    }
    if (std::string(c.name) == "settle") {
      auto* g = sub->add_flag("--global", o.global, tr("settle every pending header"));
      auto* e = sub->add_option("--employee", o.employee, tr("settle this employee's header"));
      g->excludes(e);
      // A date picks one of an employee's headers, so it is refused without --employee.
      sub->add_option("--date", o.date, tr("the header's termination date, YYYY-MM-DD"))->needs(e);
      auto* j = sub->add_flag("--json", o.json, tr("print the result as JSON"));
      auto* c2 = sub->add_flag("--csv", o.csv, tr("print the lines as CSV"));
      j->excludes(c2);
      sub->add_option("--html", o.html, tr("write a printable statement per employee to FILE"));
      sub->add_option("--pdf", o.pdf, tr("write the statements as a PDF document to FILE"));
      sub->add_flag("--quiet", o.quiet, tr("no progress display"));
      sub->add_flag("--dry-run", o.dryRun, tr("compute and print everything, write nothing"));
      // The check does not allow 0, so a 0 in `o.jobs` can mean just that the option was not
      // given.
      sub->add_option("--jobs", o.jobs,
                      tr("employees of a --global run settled at once, each on a core (default: "
                         "one per core; 1: "
                         "one after the other)"))
          ->check(CLI::Range(1u, 1024u))
          ->needs(g);
      sub->add_flag("--stop-on-error", o.stopOnError,
                    tr("stop at the first employee whose data is bad (else it is reported and the "
                       "run goes on)"));
      sub->add_option(
          "--user", o.user,
          tr("who runs it, for the journal (default: the system's user; on a PostgreSQL server "
             "the role connected, which it must name)"));
      sub->add_flag("--record-explain", o.recordExplain,
                    tr("keep each header's explanation with the run in the journal"));
      // Takes the place of the callback set earlier in the loop, so it has to record `action`
      // itself. It can refuse the line when neither option is present, something that excludes and
      // needs do not express. The exception is thrown inside the parse and reported as a usage
      // error.
      sub->callback([&action, fn, g, e] {
        if (g->count() == 0 && e->count() == 0)
          throw CLI::ValidationError("settle", tr("say --global or --employee CODE"));
        action = fn;
      });
    }
  }
  // The lookup throws when there is no such command and does not return null; the condition serves
  // to keep `sub` local to the block.
  if (CLI::App* sub = cli.get_subcommand("history")) {
    sub->add_option("--employee", o.employee, tr("the employee"))->required();
    sub->add_flag("--json", o.json, tr("print the history as JSON"));
  }
  if (CLI::App* sub = cli.get_subcommand("approve")) {
    auto* g = sub->add_flag("--global", o.global,
                            tr("approve every settled, unapproved header of a run"));
    auto* e = sub->add_option("--employee", o.employee, tr("approve this employee's header"));
    g->excludes(e);
    sub->add_option("--date", o.date, tr("the header's termination date, YYYY-MM-DD"))->needs(e);
    sub->add_option("--run", o.run,
                    tr("with --global: the run (default: the last run that settled)"))
        ->needs(g);
    sub->add_option("--by", o.by, tr("who approves (on a PostgreSQL server: the role connected)"))
        ->required();
    sub->add_option(
        "--user", o.user,
        tr("who runs it, for the journal (default: the system's user; on a PostgreSQL server "
           "the role connected, which it must name)"));
    sub->add_option("--html", o.html, tr("also write the approved statements to FILE"));
    sub->add_option("--pdf", o.pdf,
                    tr("also write the approved statements as a PDF document to FILE"));
    // As for settle, this replaces the callback from the loop in order to demand one of the two
    // options, and so must name the command's function again.
    sub->callback([&action, g, e] {
      if (g->count() == 0 && e->count() == 0)
        throw CLI::ValidationError("approve", tr("say --global or --employee CODE"));
      action = cmdApprove;
    });
  }
  if (CLI::App* sub = cli.get_subcommand("reopen")) {
    sub->add_option("--employee", o.employee, tr("the employee"))->required();
    sub->add_option("--date", o.date, tr("the header's termination date, YYYY-MM-DD"));
    sub->add_option("--reason", o.reason, tr("why the approval is undone"))->required();
    sub->add_option("--by", o.by, tr("who reopens it (on a PostgreSQL server: the role connected)"))
        ->required();
    sub->add_option(
        "--user", o.user,
        tr("who runs it, for the journal (default: the system's user; on a PostgreSQL server "
           "the role connected, which it must name)"));
  }
  if (CLI::App* sub = cli.get_subcommand("verify")) {
    sub->add_option("--employee", o.employee, tr("only this employee's approved headers"));
    sub->add_flag("--json", o.json, tr("print the findings as JSON"));
  }
  if (CLI::App* sub = cli.get_subcommand("explain")) {
    sub->add_option("--employee", o.employee, tr("the employee whose header to explain"))
        ->required();
    sub->add_option("--date", o.date, tr("the header's termination date, YYYY-MM-DD"));
    sub->add_flag("--json", o.json, tr("print the explanation as JSON"));
    sub->add_option("--html", o.html, tr("also write a printable worksheet to FILE"));
  }
  if (CLI::App* sub = cli.get_subcommand("compare")) {
    sub->add_option("--employee", o.employee, tr("the employee"))->required();
    // Bound to a vector, so repeated --date options add up in the order given; they are still
    // texts here, and `cmdCompare` converts them.
    sub->add_option("--date", o.dates,
                    tr("a termination date to try, YYYY-MM-DD (repeat for more)"))
        ->required();
    sub->add_option("--reason", o.reasons, tr("a termination reason to try (repeat for more)"));
    sub->add_flag("--json", o.json, tr("print the comparison as JSON"));
  }
  if (CLI::App* sub = cli.get_subcommand("provision")) {
    sub->add_option("--as-of", o.asOf, tr("the date every contract is assumed to end, YYYY-MM-DD"))
        ->required();
    // The field is a list because compare shares it; expected(1) makes --reason take one value
    // here.
    auto* r = sub->add_option("--reason", o.reasons,
                              tr("the termination reason assumed (default: each pending header's "
                                 "reason, or blank)"))
                  ->expected(1);
    // Replaces the callback from the loop so as to note whether --reason was present, which
    // `cmdProvision` cannot tell from the text when the reason is blank.
    sub->callback([&action, r, &o] {
      o.reasonGiven = r->count() > 0;
      action = cmdProvision;
    });
    auto* j = sub->add_flag("--json", o.json, tr("print the provision as JSON"));
    auto* c2 = sub->add_flag("--csv", o.csv,
                             tr("print the totals per payroll type, class and concept as CSV"));
    j->excludes(c2);
    sub->add_option("--html", o.html, tr("also write a printable report to FILE"));
    sub->add_flag("--quiet", o.quiet, tr("no progress display"));
  }
  if (CLI::App* sub = cli.get_subcommand("serve")) {
    sub->add_option("--port", o.port, tr("the port to listen on (default 8765; 0: a free port)"))
        ->check(wholeNumberFrom(0, 65535, tr("the port")));
    sub->add_option("--bind", o.bind,
                    tr("the address to listen on (default 127.0.0.1; any other needs --tls-cert "
                       "and --tls-key)"));
    sub->add_flag("--read-only", o.readOnly,
                  tr("open the payroll read-only: nothing can be settled or imported"));
    auto* cert = sub->add_option("--tls-cert", o.tlsCert,
                                 tr("serve HTTPS with this certificate (PEM file)"));
    auto* key =
        sub->add_option("--tls-key", o.tlsKey, tr("the private key of the certificate (PEM file)"));
    // Each needs the other, so HTTPS is set up with both files or not at all.
    cert->needs(key);
    key->needs(cert);
    sub->add_option("--token-file", o.tokenFile,
                    tr("read the token from this file (default: a new random token each time)"));
    sub->add_option(
        "--user", o.user,
        tr("who runs it, for the journal (default: the system's user; on a PostgreSQL server "
           "the role connected, which it must name)"));
    // Binds the same field as the program's own --lang, which gives serve an entry for it in its
    // own help.
    sub->add_option("--lang", o.lang, tr("language of the pages and statements: es or en"))
        ->check(CLI::IsMember({"es", "en"}));
  }
  // finiquito help [COMMAND]: the help of the program or of one command.
  std::string helpTopic;
  CLI::App* help = cli.add_subcommand("help", tr("show the help of finiquito or of one command"));
  help->group(tr("Subcommands"));
  help->set_help_flag("-h,--help", tr("Print this help message and exit"));
  help->add_option("COMMAND", helpTopic, tr("the command"));
  // The inner function refers to locals of `run`; that holds because `action` is called before
  // `run` returns.
  help->callback([&] {
    action = [&](const Options&) {
      if (helpTopic.empty()) {
        // The program's help itself, not that of the help command it runs.
        std::cout << cli.get_formatter()->make_help(&cli, cli.get_name(),
                                                    CLI::AppFormatMode::Normal);
        return ExitStatus::kOk;
      }
      // Given a filter that accepts everything, this returns all the commands; without one, CLI11
      // returns those found on the command line.
      for (CLI::App* sub : cli.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == helpTopic) {
          std::cout << sub->help(cli.get_name());
          return ExitStatus::kOk;
        }
      noSuchCommand(helpTopic, commandNames);
      return ExitStatus::kUsage;
    };
  });

  // An unknown command: the closest one, before the parser's own message.
  if (const std::string word = commandWord(argc, argv);
      !word.empty() &&
      std::find(commandNames.begin(), commandNames.end(), word) == commandNames.end()) {
    // Reached when the first word is not a command. A line with no word at all goes on to the
    // parser, which asks for a command or shows the help.
    noSuchCommand(word, commandNames);
    std::cerr << tr("Run 'finiquito help' for the commands.") << "\n";
    return ExitStatus::kUsage;
  }
  try {
    // Checks the values, fills in `o` and runs the callbacks of the command found, which set
    // `action`. The command itself has not started yet.
    cli.parse(argc, argv);
  } catch (const CLI::ExtrasError& e) {
    // An option the command does not have: the closest one it has.
    std::cerr << "finiquito: " << e.what() << "\n";
    // Without a filter this gives the command that was used, so the suggestions come from its
    // options alone.
    for (CLI::App* sub : cli.get_subcommands()) {
      std::vector<std::string> options;
      for (const CLI::Option* opt : sub->get_options())
        if (!opt->get_lnames().empty()) options.push_back("--" + opt->get_lnames().front());
      // Since unknown options are passed up from the command to the program, the leftovers may be
      // held by either; both lists are searched.
      std::vector<std::string> extras = cli.remaining();
      for (const std::string& x : sub->remaining()) extras.push_back(x);
      for (const std::string& extra : extras) {
        const std::string suggestion = didYouMean(extra, options);
        if (!suggestion.empty())
          std::cerr << trf("did you mean '{}' (instead of '{}')?", suggestion, extra) << "\n";
      }
      std::cerr << trf("Run 'finiquito help {}' for its options.", sub->get_name()) << "\n";
    }
    return ExitStatus::kUsage;
  } catch (const CLI::ParseError& e) {
    // `exit` prints the help, the version or the error. Asking for help or the version is also an
    // exception in CLI11, with code 0; any other code becomes the one usage status.
    int code = cli.exit(e);
    return code == 0 ? ExitStatus::kOk : ExitStatus::kUsage;
  }
  // The parser's value replaces the choice made before the parse. Its check has allowed just es
  // and en, so there is a language to dereference.
  if (!o.lang.empty()) setLanguage(*parseLanguage(o.lang));
  // The command and its options as the journal records them: the database
  // is the journal's own and is left out.
  bool databaseSkipped = false;
  for (int i = 1; i < argc; ++i) {
    // Just the first argument equal to the database is dropped; a later one with the same text
    // stays. `finiquito settle pay.db --employee 12` is recorded as "settle --employee 12".
    if (!databaseSkipped && argv[i] == o.database) {
      databaseSkipped = true;
      continue;
    }
    // Joined with single spaces and without quotes, so an argument that holds a space cannot be
    // told from two. It is a record to read, not one to run again.
    o.commandLine += (o.commandLine.empty() ? "" : " ") + std::string(argv[i]);
  }
  // English is the language of the program's own texts and needs no catalogue. This message is not
  // passed through `tr`, as the translations are what could not be found.
  if (currentLanguage() != Language::English && catalogueFile(currentLanguage()).empty())
    std::cerr << "finiquito: the " << languageCode(currentLanguage())
              << " catalogue (finiquito.mo) was not found; the texts stay in English\n";
  try {
    ExitStatus status = action(o);
    // Messages that could not be shown: the run is not reported as it was.
    std::cerr.flush();
    // With SIGPIPE ignored, a failed write leaves the stream in an error state that lasts, so one
    // test here covers the whole command. A usage status is kept as it is.
    if (!std::cerr && status != ExitStatus::kUsage) status = ExitStatus::kFailed;
    return status;
  } catch (const CLI::ValidationError& e) {
    // Thrown by a command for an option the parser could not judge, such as a wrong date. This
    // handler must stay before the one for std::exception, from which CLI11's errors derive, or
    // the status would be that of a failure.
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kUsage;
  } catch (const Error& e) {
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kFailed;
  } catch (const std::bad_alloc&) {
    std::cerr << "finiquito: " << tr("out of memory") << "\n";
    return ExitStatus::kFailed;
  } catch (const std::exception& e) {
    // The last resort for exceptions of the standard library and others derived from it, so that
    // they end in a message and a status and do not abort the program.
    std::cerr << "finiquito: " << e.what() << "\n";
    return ExitStatus::kFailed;
  }
}

}  // namespace finiquito::cli
