// The C interface (finiquito/finiquito.h) over the library. Every entry
// catches whatever the library throws and turns it into a status and the
// texts of finiquito_errmsg.
#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/session.hpp"
#include "finiquito/error.hpp"
#include "finiquito/finiquito.h"
#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "finiquito/table_info.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "run/employee_header.hpp"
#include "services/file.hpp"
#include "services/services.hpp"

using namespace finiquito;

namespace {

// Turns C calls into library work and brings the outcome back as a status code plus text. guarded
// (with a store) and unguarded (without one) run an entry's body, catch what it throws and pass it
// to fail, which writes this text and, where allowed, the store's own. Both clear the text first,
// so it tells of the thread's latest such call. A store's work runs on its own library, bound to
// the thread, and reports through its runtime; settlements gather their outcome in a
// finiquito_result, whose C views are made last, when nothing in it will move again.
thread_local std::string tlsLastError;
// Calls of this interface in progress on the thread: a call made while one
// is in progress comes from a callback.
thread_local int tlsCallDepth = 0;

// A status with its text, thrown inside the entries and caught at the edge.
struct Status {
  // One of the FINIQUITO_ status codes; guarded and unguarded return it unchanged, while other
  // exceptions become FINIQUITO_NO_MEMORY or FINIQUITO_ERROR.
  int code;
  std::string text;
};

finiquito_line_kind kindOf(bool deduction) {
  return deduction ? FINIQUITO_DEDUCTION : FINIQUITO_EARNING;
}

// Maps by name rather than by casting, so the C codes don't depend on the order of the C++
// enumerators. None and a value outside the enumeration both end at the final return.
int iconCode(Icon i) {
  switch (i) {
    case Icon::Information:
      return FINIQUITO_ICON_INFORMATION;
    case Icon::Question:
      return FINIQUITO_ICON_QUESTION;
    case Icon::None:
      break;
  }
  return FINIQUITO_ICON_NONE;
}

// What the library tells the application, passed on to its callbacks.
class CallbackRuntime : public Runtime {
 public:
  // The two message callbacks are independent: with both set, both are told, the plain one first.
  // Only the handler gets the employee. The texts belong to `m`, so the pointers are good only
  // during the call.
  void message(const Message& m) override {
    if (messageFn) messageFn(messageUser, m.text.c_str(), m.caption.c_str(), iconCode(m.icon));
    if (messageHandler)
      messageHandler(messageHandlerUser, m.employee.c_str(), m.text.c_str(), m.caption.c_str(),
                     iconCode(m.icon));
  }
  // Without a callback the answer is false; with one, its nonzero answer becomes true.
  bool fatalError(const std::string& text) override {
    return fatalFn ? fatalFn(fatalUser, text.c_str()) != 0 : false;
  }
  // The lines written, then those entered by hand that the settlement kept
  // (told just before), as the result lists them.
  void headerSettled(const LqeRecord&, const std::vector<WrittenLine>& lines) override {
    // Lines written go out first, marked as not kept, then the lines held back by linesKept.
    // Clearing kept_ afterwards stops them from being reported again with the next header.
    report(lines, false);
    report(kept_, true);
    kept_.clear();
  }
  // Only stores the lines, because the application is to see them after the written ones;
  // headerSettled sends them on. A second call before that replaces the first list.
  void linesKept(const LqeRecord&, const std::vector<WrittenLine>& kept) override { kept_ = kept; }
  bool stopRequested() override { return stopFn && stopFn(stopUser) != 0; }
  // Restarts the count and reports it at once, so the application hears of 0 out of the total
  // before the first header is done. For three headers the calls are 0/3, 1/3, 2/3 and 3/3.
  void runStarted(long headers) override {
    total = headers;
    done = 0;
    if (progressFn) progressFn(progressUser, done, total);
  }
  void headerDone() override {
    ++done;
    if (progressFn) progressFn(progressUser, done, total);
  }
  // Without a callback the answer is false, the same as a callback returning zero. An unset date
  // is given to the callback as an empty string, not as NULL.
  bool employeeFailed(const EmployeeError& e) override {
    if (!errorFn) return false;
    const std::string date = e.date.isSet() ? e.date.iso() : std::string();
    return errorFn(errorUser, e.employee.c_str(), date.c_str(), e.table.c_str(), e.row,
                   e.text.c_str()) != 0;
  }

  // The descriptions and kinds the line handler gives, read before a run.
  void prepare(const std::string& database) {
    // Names from an earlier run are dropped first, as the database may have changed since. They
    // are read again only when a line handler is set, since the plain line callback uses neither
    // descriptions nor kinds.
    names.reset();
    if (lineHandler) names = app::readNames(database);
  }

  // Feeds both line callbacks. The plain one has no way to mark a line as kept, so it is told only
  // of written lines; the handler gets both sorts, with a flag to tell them apart.
  void report(const std::vector<WrittenLine>& lines, bool kept) {
    for (const WrittenLine& l : lines) {
      const std::string date = l.date.iso();
      if (lineFn && !kept)
        lineFn(lineUser, l.employee.c_str(), date.c_str(), l.conceptCode.c_str(), l.base, l.amount,
               l.rate, l.quantity, l.note.c_str());
      if (!lineHandler) continue;
      // Names are looked up by the code without trailing blanks, while both callbacks receive the
      // code as the line holds it.
      const std::string code(rtrim(l.conceptCode));
      // With no names read, the code stands in for the description, and kindOf below gives an
      // earning.
      const std::string description = names ? names->description(code) : code;
      const std::string mark(rtrim(l.mark));
      // The view points into `l` and into the strings of this loop turn, so it dies with the turn.
      // A handler that wants to keep a text must copy it. The values are matched by position and
      // must follow the field order of finiquito_line.
      finiquito_line line{l.employee.c_str(),
                          date.c_str(),
                          l.conceptCode.c_str(),
                          description.c_str(),
                          kindOf(names && names->deduction(code)),
                          kept ? 1 : 0,
                          mark.c_str(),
                          l.base,
                          l.amount,
                          l.rate,
                          l.quantity,
                          l.note.c_str()};
      lineHandler(lineHandlerUser, &line);
    }
  }

  // Each callback has the caller's pointer beside it, handed back untouched. A null function means
  // the callback is off, which is why each use tests it first.
  finiquito_message_fn messageFn = nullptr;
  void* messageUser = nullptr;
  finiquito_message_handler messageHandler = nullptr;
  void* messageHandlerUser = nullptr;
  finiquito_fatal_fn fatalFn = nullptr;
  void* fatalUser = nullptr;
  finiquito_line_fn lineFn = nullptr;
  void* lineUser = nullptr;
  finiquito_line_handler lineHandler = nullptr;
  void* lineHandlerUser = nullptr;
  finiquito_progress_fn progressFn = nullptr;
  void* progressUser = nullptr;
  finiquito_stop_fn stopFn = nullptr;
  void* stopUser = nullptr;
  finiquito_error_fn errorFn = nullptr;
  void* errorUser = nullptr;
  // Progress of the current run: runStarted sets both and headerDone advances `done`.
  long total = 0, done = 0;
  // Empty unless prepare ran with a line handler set; report must cope with both states.
  std::optional<app::PayrollNames> names;

 private:
  // Holds lines only between linesKept and the headerSettled that follows it.
  std::vector<WrittenLine> kept_;
};

}  // namespace

// What the opaque C handle points to. `user` doubles as a lock that refuses instead of waiting: a
// default thread id means free, and whoever swaps in its own id owns the rest of the fields until
// it puts the default back. Of the call-order flags only entryFetched goes back to false, when the
// queue is loaded anew or cleared; the others stay set for the life of the store.
struct finiquito_store {
  // Kept besides the open library because settling, CSV and name reading are started from the
  // path.
  std::string path;
  std::unique_ptr<DataLibrary> library;
  // Part of the store, so callbacks registered once stay in force for later calls on it.
  CallbackRuntime runtime;
  // Written only by a thread that holds `user`; a refused thread gets its text in tlsLastError
  // alone.
  std::string error;
  // The thread in a call on this store (none between calls).
  std::atomic<std::thread::id> user{};
  // What finiquito_run and the direct calls need done first.
  bool parametersLoaded = false, queueReady = false, headerSet = false, entryFetched = false;
  // Empty until one of the two type setters succeeds. finiquito_run refuses to start without it,
  // and reads it to decide whether a header is needed.
  std::optional<finiquito_settlement_type> type;
};

namespace {

int fail(finiquito_store* s, int code, std::string text) {
  // The store is given first because the text is moved away on the next line. Pass a null store
  // when the caller doesn't own it, or when there is none; the text then reaches only the thread.
  if (s) s->error = text;
  tlsLastError = std::move(text);
  return code;
}

// The store's library, bound to the thread, and its runtime installed, for
// the length of `f`; every exception becomes a status. A store in a call on
// another thread, or a call from a callback, is refused.
template <class F>
int guarded(finiquito_store* s, F&& f) noexcept {
  tlsLastError.clear();
  // There is no store to hold the text, so it can be read with finiquito_last_error or with
  // finiquito_errmsg on NULL.
  if (!s) return fail(nullptr, FINIQUITO_BAD_ARGUMENT, tr("the store is null"));
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id none;
  // Claims the store in one atomic step, so two threads can't both find it free. On failure `none`
  // receives the id found there, which tells a callback on this same thread from a call on another
  // one.
  if (!s->user.compare_exchange_strong(none, self)) {
    if (none == self)
      return fail(
          s, FINIQUITO_MISUSE,
          tr("a callback called a function of its own store; callbacks may not use a store"));
    // The store's own error text is left alone here, since the owning thread may be writing it.
    return fail(nullptr, FINIQUITO_WRONG_THREAD, tr("the store is being used by another thread"));
  }
  // Declared outside the try block, so the library binding and the runtime scope are undone, and
  // any error text is written, before the store is given up. It runs on every return below,
  // including the early refusal.
  struct Release {
    finiquito_store* s;
    ~Release() {
      --tlsCallDepth;
      s->user.store(std::thread::id());
    }
  } release{s};
  ++tlsCallDepth;
  // The claim above succeeded, so this store was free, yet the thread is already inside a call: a
  // callback of one store is using another. The claim is held at this point, so the text may go to
  // the store, and Release undoes both the claim and the depth.
  if (tlsCallDepth > 1)
    return fail(
        s, FINIQUITO_MISUSE,
        tr("a callback called a function that takes a store; callbacks may not use a store"));
  // Cleared only after the refusals, so the text left here belongs to a call that was let in.
  s->error.clear();
  try {
    // The rules take no store argument: functions such as O_DEF find their data and their runtime
    // through these two objects. The binding must therefore be in place before `f` runs and last
    // until it returns.
    DataLibrary::Binding binding(*s->library);
    app::RuntimeScope scope(&s->runtime);
    return f();
  } catch (const Status& st) {
    return fail(s, st.code, st.text);
  } catch (const std::bad_alloc&) {
    // Must stand before the std::exception handler, which would otherwise take it and lose the
    // separate status.
    return fail(s, FINIQUITO_NO_MEMORY, tr("out of memory"));
  } catch (const std::exception& e) {
    return fail(s, FINIQUITO_ERROR, e.what());
  } catch (...) {
    return fail(s, FINIQUITO_ERROR, tr("unknown error"));
  }
}

// For the calls without a store.
template <class F>
int unguarded(F&& f) noexcept {
  // No claim and no depth count are made here, so an entry using this may also be called from a
  // callback unless it tests the depth itself, as finiquito_open does.
  tlsLastError.clear();
  try {
    return f();
  } catch (const Status& st) {
    return fail(nullptr, st.code, st.text);
  } catch (const std::bad_alloc&) {
    return fail(nullptr, FINIQUITO_NO_MEMORY, tr("out of memory"));
  } catch (const std::exception& e) {
    return fail(nullptr, FINIQUITO_ERROR, e.what());
  } catch (...) {
    return fail(nullptr, FINIQUITO_ERROR, tr("unknown error"));
  }
}

// A null C string counts as empty, which makes the text arguments of the rules and of the queue
// optional.
std::string_view text(const char* p) {
  return p ? std::string_view(p) : std::string_view();
}

// `null` is the whole message (marked with N_), translated when it is given.
const char* need(const char* p, const char* null) {
  // The pointer comes back unchanged, so the check can sit inside the expression that uses it.
  // Translation waits until the throw, so the message follows the language in force at that
  // moment.
  if (!p) throw Status{FINIQUITO_BAD_ARGUMENT, tr(null)};
  return p;
}

template <class T>
T* needOut(T* p) {
  // Entries call this before any work, so a null output is refused without side effects.
  if (!p) throw Status{FINIQUITO_BAD_ARGUMENT, tr("the output is null")};
  return p;
}

std::optional<DayNumber> dateOf(const char* date) {
  // Null and the empty string both mean that no date was given. That isn't an error here: callers
  // that need a date must test the result.
  if (!date || !*date) return std::nullopt;
  auto d = DayNumber::parseIso(date);
  // A text that parses but yields an unset date is refused too, so a returned value is a real
  // date.
  if (!d || !d->isSet())
    throw Status{FINIQUITO_BAD_ARGUMENT, trf("'{}' is not a date YYYY-MM-DD", date)};
  return d;
}

// Copies what fits (never half a UTF-8 character); `needed` gets the size
// of the whole text with its NUL. A NULL buffer of size 0 only asks for it.
int copyOut(finiquito_store* s, const std::string& value, char* out, size_t size, size_t* needed) {
  // Set before any check can fail, so the caller learns the size even when the text is cut short
  // or the buffer refused. The size counts bytes, not characters.
  if (needed) *needed = value.size() + 1;
  if (!out && size == 0 && needed) return FINIQUITO_OK;
  if (!out || size == 0)
    throw Status{FINIQUITO_BAD_ARGUMENT, tr("the output buffer is null or empty")};
  // One byte is kept for the NUL. If the first byte left out continues a character, the cut moves
  // back to that character's start. With "año" (4 bytes, ñ taking two) and a buffer of 3, n starts
  // at 2, byte 2 is a continuation byte, n drops to 1, and the caller gets "a" with needed at 5.
  size_t n = std::min(value.size(), size - 1);
  while (n > 0 && n < value.size() && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  // The shortened text has already been written and ended with its NUL, so the caller may use it
  // despite the status. It returns through fail, not by a throw, but leaves the same error texts.
  if (n < value.size())
    return fail(s, FINIQUITO_TRUNCATED,
                trf("the text of {} bytes does not fit a buffer of {}", value.size(), size));
  return FINIQUITO_OK;
}

std::string fieldText(LqeRecord& record, const char* name) {
  const TableInfo& t = LqeRecord::table();
  // The index found by name is compared with the index forEachField passes, so both must number
  // the columns alike.
  int column = t.columnIndex(name);
  if (column < 0) throw Status{FINIQUITO_NOT_FOUND, trf("table {} has no field {}", t.name, name)};
  std::string out;
  // Fields have different types and can't be indexed at run time, so all are visited and only the
  // matching one is turned into text. The `if constexpr` branches are needed because the body is
  // compiled once for each field type, and only the chosen branch has to fit it.
  record.forEachField([&](int i, auto& v) {
    if (i != column) return;
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::string>)
      out = v;
    else if constexpr (std::is_same_v<T, DayNumber>)
      out = v.iso();
    else
      out = fmt::format("{}", v);
  });
  return out;
}

// Puts the employee's header (by code, and by date when given) in the LQE
// buffer, read so that it can be rewritten, and the employee's records in
// theirs, as the run does; its termination date. NOT_FOUND, AMBIGUOUS, or
// ERROR for a key held twice; the buffers are then as they were.
DayNumber selectHeader(DataLibrary& d, const std::string& code,
                       const std::optional<DayNumber>& when) {
  // Every outcome but Found throws, so the code after the switch can rely on the header being in
  // the LQE buffer.
  const HeaderSearch found = findHeader(d, code, when);
  switch (found.outcome) {
    case HeaderSearch::Outcome::Found:
      break;
    case HeaderSearch::Outcome::None:
      throw Status{FINIQUITO_NOT_FOUND,
                   when ? trf("employee {} has no settlement header dated {}", code, when->iso())
                        : trf("employee {} has no settlement header", code)};
    case HeaderSearch::Outcome::Several:
      // Two headers of the same date: a database holding the key twice.
      if (when)
        throw Status{FINIQUITO_ERROR,
                     trf("table LQE: {} rows hold the key Empleado '{}', F_Retiro {}: "
                         "remove the extra rows",
                         found.count, code, when->iso())};
      throw Status{FINIQUITO_AMBIGUOUS,
                   trf("employee {} has {} settlement headers: give the date", code, found.count)};
    case HeaderSearch::Outcome::Unreadable:
      throw Status{FINIQUITO_ERROR, trf("the header of employee {} could not be read", code)};
  }
  // The employee's records, for direct calls of the policies and lookups.
  loadEmployee(d, code);
  // Hands back the date of the header really found, so a caller that gave none can go on with an
  // exact one.
  return d.LQE.F_Retiro;
}

void requireHeader(const finiquito_store* s, const char* what) {
  // Parameters are checked before the header, so a caller who did neither is told of the first
  // step first. `what` is the public name of the entry and opens the message.
  if (!s->parametersLoaded)
    throw Status{FINIQUITO_MISUSE,
                 trf("{}: load the parameters first (finiquito_load_parameters)", what)};
  if (!s->headerSet)
    throw Status{FINIQUITO_MISUSE, trf("{}: set a header first (finiquito_set_header)", what)};
}

template <class F>
int policy(finiquito_store* s, const char* what, F&& f) noexcept {
  return guarded(s, [&] {
    // The full order is parameters, header, then queue entry: the policies take no arguments and
    // work on what those steps left in the buffers.
    requireHeader(s, what);
    if (!s->entryFetched)
      throw Status{FINIQUITO_MISUSE,
                   trf("{}: fetch a queue entry first (finiquito_queue_fetch)", what)};
    DataLibrary& d = *s->library;
    s->runtime.prepare(s->path);
    // Lines left over from an earlier call are dropped, so the report below holds only what this
    // policy produced.
    d.services().discardLines();
    f();
    // A direct policy call isn't reported by headerSettled, so its lines are passed on here, all
    // as written lines. If `f` throws, this is skipped and no line is reported.
    s->runtime.report(d.services().takeLines(), false);
    return FINIQUITO_OK;
  });
}

// A lookup: its arguments are checked (by `f`) before the call order.
template <class F>
int lookup(finiquito_store* s, const char* what, F&& f) noexcept {
  // `f` receives the order check as a function and must call it itself, after testing its
  // arguments and before the rule. A null output thus gives FINIQUITO_BAD_ARGUMENT even on a store
  // where nothing has been loaded.
  return guarded(s, [&] { return f([&] { requireHeader(s, what); }); });
}

// An output buffer as copyOut takes it.
void checkBuffer(const char* out, size_t size, const size_t* needed) {
  // Repeats copyOut's conditions so that a bad buffer is refused before the rule runs, not after.
  // Keep the two alike.
  if (!out && size == 0 && needed) return;
  if (!out || size == 0)
    throw Status{FINIQUITO_BAD_ARGUMENT, tr("the output buffer is null or empty")};
}

}  // namespace

// A result: what it holds, and the C views of it handed to the caller,
// made once everything is in place.
struct finiquito_result {
  // Owns its strings; `view` holds only pointers into them. Short strings keep their characters
  // inside the object, so moving a Line changes their addresses, and a view made before the move
  // would point at the old place.
  struct Line {
    WrittenLine line;
    std::string date, description, mark;
    bool deduction = false, byHand = false;
    finiquito_line view{};
  };
  struct Header {
    // A whole copy of the header, so finiquito_result_header_field can give fields that have no
    // place in the C view.
    LqeRecord record;
    std::string employee, date, name, document, reason;
    double earnings = 0, deductions = 0;
    std::vector<Line> lines;
    finiquito_header view{};
  };
  struct Note {
    Message message;
    finiquito_message view{};
  };
  // Serves two cases: a header refused with its reasons, and an employee whose settlement failed.
  // Only the second fills in the table and the row; for a refusal they stay empty and 0.
  struct Unsettled {
    std::string employee, date, table, text;
    bool refused = false;
    int64_t row = 0;
    finiquito_unsettled view{};
  };
  // The sum of one concept over many employees; finiquito_provision is what fills these.
  struct Total {
    std::string code, description;
    bool deduction = false;
    long employees = 0, lines = 0;
    double amount = 0;
    finiquito_total view{};
  };

  std::vector<Header> headers;
  std::vector<Note> messages;
  std::vector<Unsettled> unsettled;
  std::vector<Total> totals;
  // A failure text that isn't empty makes deliver return FINIQUITO_ERROR, though the result is
  // still handed over.
  std::string failure, json;
  finiquito_summary summary{};

  void addStatements(const std::vector<app::Statement>& statements) {
    for (const app::Statement& st : statements) {
      // A statement without its header has nothing to list its lines under, so it is left out of
      // the headers.
      if (!st.hasHeader) continue;
      Header h;
      h.record = st.header;
      h.employee = std::string(rtrim(st.header.Empleado));
      // An unset date becomes an empty string, so the C caller never meets a NULL.
      h.date = st.header.F_Retiro.isSet() ? st.header.F_Retiro.iso() : "";
      h.name = st.name;
      h.document = st.document;
      h.reason = std::string(rtrim(st.header.MotRetiro));
      h.earnings = st.earnings;
      h.deductions = st.deductions;
      for (const app::StatementLine& l : st.lines) {
        Line line;
        line.line = l.line;
        line.date = l.line.date.iso();
        line.description = l.description;
        line.mark = std::string(rtrim(l.line.mark));
        line.deduction = l.deduction;
        line.byHand = l.byHand;
        h.lines.push_back(std::move(line));
      }
      headers.push_back(std::move(h));
    }
  }

  // Appends and never clears, so finiquito_compare can call it once for each scenario and gather
  // them all in one result.
  void addOutcome(const app::SettleOutcome& r, const app::PayrollNames& names) {
    addStatements(app::buildStatements(names, r));
    for (const Message& m : r.messages) messages.push_back({m, {}});
    for (const app::Refusal& f : r.refused) {
      Unsettled u;
      u.employee = std::string(rtrim(f.header.Empleado));
      u.date = f.header.F_Retiro.isSet() ? f.header.F_Retiro.iso() : "";
      u.refused = true;
      // Reasons are joined by line breaks, with none before the first: "a" and "b" give "a\nb".
      for (const std::string& reason : f.reasons) u.text += (u.text.empty() ? "" : "\n") + reason;
      unsettled.push_back(std::move(u));
    }
    for (const EmployeeError& e : r.errors) {
      Unsettled u;
      u.employee = e.employee;
      u.date = e.date.isSet() ? e.date.iso() : "";
      u.table = e.table;
      u.row = e.row;
      u.text = e.text;
      unsettled.push_back(std::move(u));
    }
  }

  // The summary of a settlement run.
  void summarise(const app::SettleOutcome& r, const app::PayrollNames& names) {
    // The counts and amounts are assigned, not added, so this fits a result made from one outcome.
    // finiquito_compare does its own adding instead.
    const app::Summary s = app::summarize(app::buildStatements(names, r), r);
    summary.headers_settled = s.settled;
    summary.headers_refused = static_cast<long>(s.refused.size());
    summary.headers_with_errors = static_cast<long>(s.errors.size());
    summary.lines_written = s.linesWritten;
    summary.lines_kept = s.linesKept;
    summary.earnings = s.earnings;
    summary.deductions = s.deductions;
    summary.net = s.earnings - s.deductions;
    summary.dry_run = r.dryRun ? 1 : 0;
    summary.stopped = r.stopped ? 1 : 0;
    // The run's failure text is carried into the result, where deliver turns it into the status.
    failure = r.failure;
  }

  // Makes the C views by pointing them at the strings held here. It must run once the vectors and
  // strings are complete: growing a vector or changing a string afterwards would leave the
  // pointers hanging.
  void finish() {
    for (Header& h : headers) {
      // Values are matched by position and must follow the field order of the C structs. The
      // concept code goes out as the line holds it, while the mark had its trailing blanks removed
      // earlier.
      for (Line& l : h.lines)
        l.view = finiquito_line{l.line.employee.c_str(),
                                l.date.c_str(),
                                l.line.conceptCode.c_str(),
                                l.description.c_str(),
                                kindOf(l.deduction),
                                l.byHand ? 1 : 0,
                                l.mark.c_str(),
                                l.line.base,
                                l.line.amount,
                                l.line.rate,
                                l.line.quantity,
                                l.line.note.c_str()};
      h.view = finiquito_header{
          h.employee.c_str(), h.date.c_str(), h.name.c_str(), h.document.c_str(),
          h.reason.c_str(),   h.earnings,     h.deductions,   h.earnings - h.deductions,
          h.lines.size()};
    }
    for (Note& n : messages)
      n.view = finiquito_message{n.message.employee.c_str(), n.message.text.c_str(),
                                 n.message.caption.c_str(), iconCode(n.message.icon)};
    for (Unsettled& u : unsettled)
      u.view = finiquito_unsettled{u.employee.c_str(), u.date.c_str(), u.refused ? 1 : 0,
                                   u.table.c_str(),    u.row,          u.text.c_str()};
    for (Total& t : totals)
      t.view = finiquito_total{
          t.code.c_str(), t.description.c_str(), kindOf(t.deduction), t.employees, t.lines,
          t.amount};
    // Points into the result like the other views, so it is an empty string, not NULL, when
    // nothing failed.
    summary.failure = failure.c_str();
  }
};

namespace {

// The names of the employees a settlement reports.
app::PayrollNames namesFor(const std::string& database, const app::SettleOutcome& r) {
  // Reads the names of the employees in this outcome only, where the one-argument readNames is
  // used when the employees aren't known beforehand.
  return app::readNames(database, app::employeesOf(r));
}

// Views are made while the unique_ptr still owns the result, so an exception frees it and leaves
// the caller's pointer null. After the release the caller owns it and must free it with
// finiquito_result_free, even when the status is an error.
int deliver(std::unique_ptr<finiquito_result> r, finiquito_result** out) {
  r->finish();
  *out = r.release();
  return (*out)->failure.empty() ? FINIQUITO_OK : FINIQUITO_ERROR;
}

std::string employeeCode(const char* employee) {
  // Null and blank get separate messages. The code is returned as given, with no blanks removed.
  std::string code = need(employee, N_("the employee code is null"));
  if (isBlank(code)) throw Status{FINIQUITO_BAD_ARGUMENT, tr("the employee code is blank")};
  return code;
}

}  // namespace

extern "C" {

// Describes the code alone, in the language in force; the details of a particular failure come
// from finiquito_errmsg. An unknown code gets a text as well, so the result is never NULL.
const char* finiquito_errstr(int code) {
  switch (code) {
    case FINIQUITO_OK:
      return "ok";
    case FINIQUITO_ERROR:
      return tr("error: the operation failed");
    case FINIQUITO_BAD_ARGUMENT:
      return tr("bad argument: a null pointer or a value out of range");
    case FINIQUITO_NOT_FOUND:
      return tr("not found: no such header, field, table or queue entry");
    case FINIQUITO_AMBIGUOUS:
      return tr("ambiguous: several headers match, give the date");
    case FINIQUITO_WRONG_THREAD:
      return tr("wrong thread: the store is being used by another thread");
    case FINIQUITO_CLOSED:
      return tr("closed: the store was closed");
    case FINIQUITO_TRUNCATED:
      return tr("truncated: the output did not fit the buffer");
    case FINIQUITO_MISUSE:
      return tr("misuse: a call out of order, or from within a callback");
    case FINIQUITO_NO_MEMORY:
      return tr("no memory: the library ran out of memory");
    default:
      return tr("unknown status code");
  }
}

const char* finiquito_errmsg(finiquito_store* s) {
  // This is how a failed finiquito_open is read, since it leaves the handle null. The pointer
  // points into the thread's own text and is good until that text next changes.
  if (!s) return tlsLastError.c_str();
  // Another thread's call may be writing it: that thread's text is its own.
  if (s->user.load() != std::thread::id() && s->user.load() != std::this_thread::get_id())
    return tlsLastError.c_str();
  // Reached when the store is free or when this thread is inside a call on it, such as from a
  // callback. It is one of the few functions that takes a store without claiming it.
  return s->error.c_str();
}

const char* finiquito_last_error(void) {
  // Needs no store and doesn't clear the text, so asking twice gives the same answer.
  return tlsLastError.c_str();
}

const char* finiquito_libversion(void) {
  return FINIQUITO_VERSION;
}

int finiquito_libversion_number(void) {
  return FINIQUITO_VERSION_NUMBER;
}

const char* finiquito_version(void) {
  return FINIQUITO_VERSION;
}

int finiquito_set_language(const char* language) {
  return unguarded([&] {
    // Null or empty goes back to the language of the environment instead of failing.
    if (!language || !*language) {
      setLanguage(languageFromEnvironment());
      return FINIQUITO_OK;
    }
    const std::optional<Language> chosen = parseLanguage(language);
    if (!chosen)
      throw Status{FINIQUITO_BAD_ARGUMENT,
                   trf("'{}' is not a language: \"en\" or \"es\"", language)};
    setLanguage(*chosen);
    return FINIQUITO_OK;
  });
}

int finiquito_create(const char* path) {
  return unguarded([&] {
    DataLibrary::create(need(path, N_("the path is null")));
    return FINIQUITO_OK;
  });
}

int finiquito_open(const char* path, finiquito_store** out) {
  // Set outside the guarded part, so the caller's handle is null after any failure that follows.
  if (out) *out = nullptr;
  return unguarded([&] {
    if (!out) throw Status{FINIQUITO_BAD_ARGUMENT, tr("the output handle is null")};
    // Opening isn't counted in the depth, so the test here is for a depth above 0, where guarded,
    // having already counted itself, tests for more than 1.
    if (tlsCallDepth > 0)
      throw Status{FINIQUITO_MISUSE,
                   tr("a callback opened a store; callbacks may not use a store")};
    // Held by a unique_ptr until the library is open, so a failure while opening frees the
    // half-made store. The handle is handed over only at the end.
    auto s = std::make_unique<finiquito_store>();
    s->path = need(path, N_("the path is null"));
    s->library = std::make_unique<DataLibrary>(s->path);
    *out = s.release();
    return FINIQUITO_OK;
  });
}

int finiquito_close(finiquito_store* s) {
  // Closing a null handle does nothing and succeeds, so callers can close without testing.
  if (!s) return FINIQUITO_OK;
  tlsLastError.clear();
  std::thread::id none;
  // Closing claims the store like any other call, so one in use is refused, not waited for. After
  // success the claim is never given back, because the store is gone and its handle must not be
  // used again.
  if (!s->user.compare_exchange_strong(none, std::this_thread::get_id())) {
    if (none == std::this_thread::get_id())
      return fail(s, FINIQUITO_MISUSE, tr("a callback tried to close its own store"));
    return fail(nullptr, FINIQUITO_WRONG_THREAD, tr("the store is being used by another thread"));
  }
  if (tlsCallDepth > 0) {
    // A callback of another store got here, and this store was free, so the claim is undone before
    // refusing. From then on another thread may take it, which is why the text goes only to this
    // thread.
    s->user.store(std::thread::id());
    return fail(nullptr, FINIQUITO_MISUSE, tr("a callback tried to close a store"));
  }
  try {
    delete s;
  } catch (...) {
    // Closing never fails for the caller.
  }
  return FINIQUITO_OK;
}

int finiquito_set_message_callback(finiquito_store* s, finiquito_message_fn fn, void* user) {
  // The setters go through guarded, so a callback can't replace itself or another while a run is
  // using it. Passing a null function turns the callback off, and the setting holds for later
  // calls on the store.
  return guarded(s, [&] {
    s->runtime.messageFn = fn;
    s->runtime.messageUser = user;
    return FINIQUITO_OK;
  });
}

int finiquito_set_message_handler(finiquito_store* s, finiquito_message_handler fn, void* user) {
  // Held apart from the message callback: setting one leaves the other in place.
  return guarded(s, [&] {
    s->runtime.messageHandler = fn;
    s->runtime.messageHandlerUser = user;
    return FINIQUITO_OK;
  });
}

int finiquito_set_fatal_callback(finiquito_store* s, finiquito_fatal_fn fn, void* user) {
  return guarded(s, [&] {
    s->runtime.fatalFn = fn;
    s->runtime.fatalUser = user;
    return FINIQUITO_OK;
  });
}

int finiquito_set_line_callback(finiquito_store* s, finiquito_line_fn fn, void* user) {
  return guarded(s, [&] {
    s->runtime.lineFn = fn;
    s->runtime.lineUser = user;
    return FINIQUITO_OK;
  });
}

int finiquito_set_line_handler(finiquito_store* s, finiquito_line_handler fn, void* user) {
  // The descriptions and kinds it receives are read by prepare at the start of a later run or
  // policy call, not here.
  return guarded(s, [&] {
    s->runtime.lineHandler = fn;
    s->runtime.lineHandlerUser = user;
    return FINIQUITO_OK;
  });
}

int finiquito_set_progress_callback(finiquito_store* s, finiquito_progress_fn fn, void* user) {
  return guarded(s, [&] {
    s->runtime.progressFn = fn;
    s->runtime.progressUser = user;
    return FINIQUITO_OK;
  });
}

int finiquito_set_stop_callback(finiquito_store* s, finiquito_stop_fn fn, void* user) {
  return guarded(s, [&] {
    s->runtime.stopFn = fn;
    s->runtime.stopUser = user;
    return FINIQUITO_OK;
  });
}

int finiquito_set_error_callback(finiquito_store* s, finiquito_error_fn fn, void* user) {
  // Its answer is passed back to the library for each employee that fails; FINIQUITO_STOP_ON_ERROR
  // in finiquito_settle is a separate option.
  return guarded(s, [&] {
    s->runtime.errorFn = fn;
    s->runtime.errorUser = user;
    return FINIQUITO_OK;
  });
}

// --- settling, with results --------------------------------------------------

int finiquito_settle(finiquito_store* s, const char* employee, const char* date, unsigned flags,
                     finiquito_result** out) {
  // Done before the store is claimed, so the pointer is null even when the call is refused, and
  // freeing it afterwards is harmless.
  if (out) *out = nullptr;
  return guarded(s, [&] {
    needOut(out);
    // Any bit outside the two known ones is refused, so a flag that isn't understood is never
    // silently ignored.
    if (flags & ~unsigned{FINIQUITO_DRY_RUN | FINIQUITO_STOP_ON_ERROR})
      throw Status{FINIQUITO_BAD_ARGUMENT, trf("unknown flags {:#x}", flags)};
    app::SettleOptions o;
    o.database = s->path;
    // Only a null employee asks for everyone. A blank code is refused by employeeCode and isn't
    // taken as a wish to settle all.
    o.global = employee == nullptr;
    o.dryRun = (flags & FINIQUITO_DRY_RUN) != 0;
    o.stopOnError = (flags & FINIQUITO_STOP_ON_ERROR) != 0;
    if (!o.global) {
      o.employee = employeeCode(employee);
      o.date = dateOf(date);
      // No such header, or several: said with its own status. The store's
      // buffers then hold the employee, as after finiquito_set_header.
      o.date = selectHeader(*s->library, o.employee, o.date);
      // Set as soon as the buffers hold the employee, so it stays true even if the settling below
      // fails.
      s->headerSet = true;
    } else if (date && *date) {
      throw Status{FINIQUITO_BAD_ARGUMENT, tr("a date is given only with an employee")};
    }
    // Must come before the run, because report takes the names from here for each line.
    s->runtime.prepare(s->path);
    const app::SettleOutcome r = app::settle(o, &s->runtime);
    auto result = std::make_unique<finiquito_result>();
    const app::PayrollNames names = namesFor(s->path, r);
    result->addOutcome(r, names);
    result->summarise(r, names);
    std::ostringstream json;
    app::writeJson(json, s->path, r);
    result->json = json.str();
    // JSON and views are complete by now; nothing in the result changes after this.
    const int rc = deliver(std::move(result), out);
    // deliver knows no store, so the failure text is copied to the places finiquito_errmsg reads.
    // The result stays with the caller, who can see how far the run got.
    if (rc != FINIQUITO_OK) return fail(s, rc, (*out)->failure);
    return rc;
  });
}

int finiquito_explain(finiquito_store* s, const char* employee, const char* date,
                      finiquito_result** out) {
  if (out) *out = nullptr;
  return guarded(s, [&] {
    needOut(out);
    app::ExplainOptions o;
    o.database = s->path;
    o.employee = employeeCode(employee);
    // Swaps the date asked for, which may be missing, for that of the header found, so the
    // explanation is of one exact header.
    o.date = selectHeader(*s->library, o.employee, dateOf(date));
    s->headerSet = true;
    s->runtime.prepare(s->path);
    const app::Explanation e = app::explain(o, &s->runtime);
    auto result = std::make_unique<finiquito_result>();
    const app::PayrollNames names = namesFor(s->path, e.outcome);
    result->addOutcome(e.outcome, names);
    // The summary and the lists are made as in finiquito_settle; the explanation itself goes only
    // into the JSON.
    result->summarise(e.outcome, names);
    std::ostringstream json;
    app::writeExplanationJson(json, s->path, e);
    result->json = json.str();
    const int rc = deliver(std::move(result), out);
    if (rc != FINIQUITO_OK) return fail(s, rc, (*out)->failure);
    return rc;
  });
}

int finiquito_compare(finiquito_store* s, const char* employee, const char* const* dates,
                      size_t dateCount, const char* const* reasons, size_t reasonCount,
                      finiquito_result** out) {
  if (out) *out = nullptr;
  return guarded(s, [&] {
    needOut(out);
    app::CompareOptions o;
    o.database = s->path;
    o.employee = employeeCode(employee);
    if (dateCount == 0 || !dates)
      throw Status{FINIQUITO_BAD_ARGUMENT, tr("give at least one date")};
    for (size_t i = 0; i < dateCount; ++i)
      o.dates.push_back(*dateOf(need(dates[i], N_("a date is null"))));
    // A null list is fine as long as its count is 0, so the reasons are optional while at least
    // one date is required.
    if (reasonCount > 0 && !reasons)
      throw Status{FINIQUITO_BAD_ARGUMENT, tr("the reasons are null")};
    for (size_t i = 0; i < reasonCount; ++i)
      o.reasons.emplace_back(need(reasons[i], N_("a reason is null")));
    const app::Comparison c = app::compare(o);
    auto result = std::make_unique<finiquito_result>();
    long settled = 0, refused = 0;
    // The headers of all scenarios end up in one list, in scenario order, so one employee can
    // appear several times. Names are read anew for each outcome.
    for (const app::Scenario& sc : c.scenarios) {
      const app::PayrollNames names = namesFor(s->path, sc.outcome);
      result->addOutcome(sc.outcome, names);
      // Counts are added across scenarios: two dates that each settle one header give 2.
      settled += static_cast<long>(sc.outcome.headers.size());
      refused += static_cast<long>(sc.outcome.refused.size());
      result->summary.lines_written += static_cast<long>(sc.outcome.lines.size());
      result->summary.lines_kept += static_cast<long>(sc.outcome.kept.size());
    }
    // The scenarios are alternatives: their amounts are not added up.
    result->summary.headers_settled = settled;
    result->summary.headers_refused = refused;
    result->summary.dry_run = 1;
    std::ostringstream json;
    app::writeComparisonJson(json, s->path, c);
    result->json = json.str();
    return deliver(std::move(result), out);
  });
}

int finiquito_provision(finiquito_store* s, const char* asOf, const char* reason,
                        finiquito_result** out) {
  if (out) *out = nullptr;
  return guarded(s, [&] {
    needOut(out);
    app::ProvisionOptions o;
    o.database = s->path;
    const auto when = dateOf(need(asOf, N_("the date is null")));
    // dateOf takes an empty text as no date, but a provision can't do without one, so it is
    // refused here. Null was already refused by need.
    if (!when) throw Status{FINIQUITO_BAD_ARGUMENT, tr("the date is empty")};
    o.asOf = *when;
    // Assigned only when given; otherwise the option keeps its default.
    if (reason) o.reason = std::string(reason);
    const app::Provision p = app::provision(o, &s->runtime);
    auto result = std::make_unique<finiquito_result>();
    const app::PayrollNames names = app::readNames(s->path);
    // The C result of a provision has totals by concept and no headers or lines.
    for (const app::ConceptTotal& t : p.concepts) {
      finiquito_result::Total total;
      // Trailing blanks go first, as the description and the kind are looked up by this code.
      total.code = std::string(rtrim(t.concept_));
      total.description = names.description(total.code);
      total.deduction = names.deduction(total.code);
      total.employees = t.employees;
      total.lines = t.lines;
      total.amount = t.amount;
      result->totals.push_back(std::move(total));
    }
    for (const Message& m : p.messages) result->messages.push_back({m, {}});
    for (const app::NotSettled& n : p.notSettled) {
      finiquito_result::Unsettled u;
      u.employee = n.employee;
      // Employees not settled are listed as refusals with their reasons on separate lines; date
      // and table stay empty.
      u.refused = true;
      for (const std::string& r : n.reasons) u.text += (u.text.empty() ? "" : "\n") + r;
      result->unsettled.push_back(std::move(u));
    }
    result->summary.headers_settled = p.settled;
    result->summary.headers_refused = static_cast<long>(p.notSettled.size());
    result->summary.lines_kept = p.keptLines;
    result->summary.earnings = p.earnings;
    result->summary.deductions = p.deductions;
    result->summary.net = p.earnings - p.deductions;
    result->summary.dry_run = 1;
    std::ostringstream json;
    app::writeProvisionJson(json, s->path, p);
    result->json = json.str();
    // Nothing here sets a failure text, so a delivered provision returns FINIQUITO_OK.
    return deliver(std::move(result), out);
  });
}

void finiquito_result_free(finiquito_result* r) {
  // Null is allowed. Views, texts and JSON obtained from the result all point into it and end
  // here.
  delete r;
}

size_t finiquito_result_header_count(const finiquito_result* r) {
  return r ? r->headers.size() : 0;
}

const finiquito_header* finiquito_result_header(const finiquito_result* r, size_t header) {
  // Positions count from 0, and a null result or one out of range gives NULL, so a caller may also
  // loop until NULL. The view belongs to the result.
  return r && header < r->headers.size() ? &r->headers[header].view : nullptr;
}

const finiquito_line* finiquito_result_line(const finiquito_result* r, size_t header, size_t line) {
  // The header position is tested before it is used to reach the lines.
  if (!r || header >= r->headers.size() || line >= r->headers[header].lines.size()) return nullptr;
  return &r->headers[header].lines[line].view;
}

size_t finiquito_result_message_count(const finiquito_result* r) {
  return r ? r->messages.size() : 0;
}

const finiquito_message* finiquito_result_message(const finiquito_result* r, size_t message) {
  return r && message < r->messages.size() ? &r->messages[message].view : nullptr;
}

size_t finiquito_result_unsettled_count(const finiquito_result* r) {
  return r ? r->unsettled.size() : 0;
}

const finiquito_unsettled* finiquito_result_unsettled(const finiquito_result* r, size_t index) {
  return r && index < r->unsettled.size() ? &r->unsettled[index].view : nullptr;
}

size_t finiquito_result_total_count(const finiquito_result* r) {
  return r ? r->totals.size() : 0;
}

const finiquito_total* finiquito_result_total(const finiquito_result* r, size_t index) {
  return r && index < r->totals.size() ? &r->totals[index].view : nullptr;
}

const finiquito_summary* finiquito_result_summary(const finiquito_result* r) {
  return r ? &r->summary : nullptr;
}

int finiquito_result_header_field(const finiquito_result* r, size_t header, const char* field,
                                  char* out, size_t size, size_t* needed) {
  return unguarded([&] {
    if (!r) throw Status{FINIQUITO_BAD_ARGUMENT, tr("the result is null")};
    if (header >= r->headers.size())
      throw Status{FINIQUITO_NOT_FOUND, trf("the result has no header {}", header)};
    // Copied because fieldText takes a record it could change, while the result is const.
    LqeRecord record = r->headers[header].record;
    // With no store at hand, error texts reach only the thread and are read with
    // finiquito_last_error. An unknown field gives FINIQUITO_NOT_FOUND.
    return copyOut(nullptr, fieldText(record, need(field, N_("the field is null"))), out, size,
                   needed);
  });
}

const char* finiquito_result_json(const finiquito_result* r) {
  return r ? r->json.c_str() : nullptr;
}

// --- tables as CSV -----------------------------------------------------------

int finiquito_import_csv(finiquito_store* s, const char* table, const char* path, unsigned flags,
                         long* rows) {
  return guarded(s, [&] {
    if (flags & ~unsigned{FINIQUITO_IMPORT_REPLACE | FINIQUITO_IMPORT_UPDATE})
      throw Status{FINIQUITO_BAD_ARGUMENT, trf("unknown flags {:#x}", flags)};
    const char* name = need(table, N_("the table is null"));
    // Looked up first, so a wrong name gets its own status instead of the general error.
    if (!findTable(name)) throw Status{FINIQUITO_NOT_FOUND, trf("there is no table {}", name)};
    app::ImportOptions o;
    o.replace = (flags & FINIQUITO_IMPORT_REPLACE) != 0;
    o.update = (flags & FINIQUITO_IMPORT_UPDATE) != 0;
    const app::ImportResult r =
        app::importCsv(s->path, name, need(path, N_("the path is null")), o);
    // The count is optional and is written only after the import succeeded.
    if (rows) *rows = r.rows;
    return FINIQUITO_OK;
  });
}

int finiquito_export_csv(finiquito_store* s, const char* table, const char* path, unsigned flags) {
  return guarded(s, [&] {
    if (flags & ~unsigned{FINIQUITO_EXPORT_DATES})
      throw Status{FINIQUITO_BAD_ARGUMENT, trf("unknown flags {:#x}", flags)};
    const char* name = need(table, N_("the table is null"));
    if (!findTable(name)) throw Status{FINIQUITO_NOT_FOUND, trf("there is no table {}", name)};
    // The table name is checked before this, so a wrong name never reaches the output file.
    app::OutputFile file(need(path, N_("the path is null")), s->path);
    app::ExportOptions o;
    o.dates = (flags & FINIQUITO_EXPORT_DATES) != 0;
    file.begin();
    app::exportCsv(file.stream(), s->path, name, o);
    // finish tells of trouble by a text, not by an exception, so it must be tested; otherwise an
    // incomplete write would return FINIQUITO_OK.
    const std::string problem = file.finish();
    if (!problem.empty()) throw Status{FINIQUITO_ERROR, problem};
    return FINIQUITO_OK;
  });
}

// --- the settlement rules on the record buffers ------------------------------

int finiquito_load_parameters(finiquito_store* s) {
  return guarded(s, [&] {
    s->library->loadParameters();
    // Set only after the load returns, so a load that throws doesn't count as done.
    s->parametersLoaded = true;
    return FINIQUITO_OK;
  });
}

int finiquito_load_queue(finiquito_store* s) {
  return guarded(s, [&] {
    s->library->loadConceptQueue();
    s->queueReady = true;
    // The entry fetched before came from the old queue, so the policies demand a new
    // finiquito_queue_fetch.
    s->entryFetched = false;
    return FINIQUITO_OK;
  });
}

int finiquito_queue_clear(finiquito_store* s) {
  return guarded(s, [&] {
    s->library->TAB_C.clearQueue();
    // An emptied queue counts as ready: this is the start of building one by hand with
    // finiquito_queue_add.
    s->queueReady = true;
    s->entryFetched = false;
    return FINIQUITO_OK;
  });
}

int finiquito_queue_add(finiquito_store* s, const char* conceptCode, const char* policyCode,
                        const char* groupCode, const char* groupValue, const char* table) {
  return guarded(s, [&] {
    TabCEntry e;
    // Null arguments become empty fields. Adding doesn't undo an earlier fetch, unlike loading or
    // clearing.
    e.Concepto = text(conceptCode);
    e.Politica = std::string(text(policyCode));
    e.CodOGR = std::string(text(groupCode));
    e.ValorOGR = std::string(text(groupValue));
    e.Tabla = std::string(text(table));
    s->library->TAB_C.add(e);
    s->queueReady = true;
    return FINIQUITO_OK;
  });
}

int finiquito_queue_size(finiquito_store* s, size_t* out) {
  return guarded(s, [&] {
    *needOut(out) = s->library->TAB_C.size();
    return FINIQUITO_OK;
  });
}

int finiquito_queue_fetch(finiquito_store* s, size_t position) {
  return guarded(s, [&] {
    if (!s->library->TAB_C.fetch(position))
      throw Status{FINIQUITO_NOT_FOUND, trf("the concept queue has no entry {}", position)};
    // From here the policies may be called directly; they work on the entry this put in place.
    s->entryFetched = true;
    return FINIQUITO_OK;
  });
}

int finiquito_set_type(finiquito_store* s, finiquito_settlement_type type) {
  return guarded(s, [&] {
    // C lets any integer be passed for an enumeration, so the value is checked.
    if (type != FINIQUITO_PARTICULAR && type != FINIQUITO_GLOBAL)
      throw Status{FINIQUITO_BAD_ARGUMENT,
                   trf("{} is not a settlement type", static_cast<int>(type))};
    // The rules read the type as text from the library, while finiquito_run's checks use s->type;
    // the two are set together.
    s->library->GLO.STRING = type == FINIQUITO_GLOBAL ? "Global" : "Particular";
    s->type = type;
    return FINIQUITO_OK;
  });
}

int finiquito_set_settlement_type(finiquito_store* s, const char* type) {
  return guarded(s, [&] {
    // Only the first 12 characters are compared, enough for "Particular" with its 10, while the
    // library receives the text as the caller gave it.
    const std::string_view t = left(need(type, N_("the settlement type is null")), 12);
    if (same(t, "Particular"))
      s->type = FINIQUITO_PARTICULAR;
    else if (same(t, "Global"))
      s->type = FINIQUITO_GLOBAL;
    else
      throw Status{FINIQUITO_BAD_ARGUMENT,
                   trf("'{}' is not a settlement type: \"Particular\" or \"Global\"", type)};
    s->library->GLO.STRING = type;
    return FINIQUITO_OK;
  });
}

int finiquito_set_header(finiquito_store* s, const char* employee, const char* date) {
  return guarded(s, [&] {
    DataLibrary& d = *s->library;
    const std::string code = need(employee, N_("the employee code is null"));
    // If the search fails this throws before the flag is set, and a header chosen earlier stays in
    // force.
    selectHeader(d, code, dateOf(date));
    s->headerSet = true;
    return FINIQUITO_OK;
  });
}

int finiquito_header_get(finiquito_store* s, const char* field, char* out, size_t size,
                         size_t* needed) {
  return guarded(s, [&] {
    // Reads the buffer and not the database. After finiquito_run it is the header of the last
    // employee settled. No call order is demanded.
    return copyOut(s, fieldText(s->library->LQE.record(), need(field, N_("the field is null"))),
                   out, size, needed);
  });
}

int finiquito_header_field(finiquito_store* s, const char* field, char* out, size_t size) {
  // Without `needed` there is no way to ask for the size: a null buffer is refused, and a text too
  // long gives FINIQUITO_TRUNCATED.
  return finiquito_header_get(s, field, out, size, nullptr);
}

int finiquito_run(finiquito_store* s) {
  return guarded(s, [&] {
    // The steps are tested in the order a caller makes them, so the message names the first one
    // missing. A global run needs no header, because it isn't tied to one employee.
    if (!s->parametersLoaded)
      throw Status{FINIQUITO_MISUSE,
                   tr("finiquito_run: load the parameters first (finiquito_load_parameters)")};
    if (!s->queueReady)
      throw Status{
          FINIQUITO_MISUSE,
          tr("finiquito_run: load the concept queue first (finiquito_load_queue, or build it)")};
    if (!s->type)
      throw Status{FINIQUITO_MISUSE,
                   tr("finiquito_run: set the settlement type first (finiquito_set_type)")};
    if (*s->type == FINIQUITO_PARTICULAR && !s->headerSet)
      throw Status{FINIQUITO_MISUSE,
                   tr("finiquito_run: set the header to settle first (finiquito_set_header)")};
    s->runtime.prepare(s->path);
    // Takes no arguments: queue, parameters, type and header come from the library that guarded
    // bound to this thread.
    O_DEF();
    // The buffers hold the last employee settled.
    s->headerSet = true;
    return FINIQUITO_OK;
  });
}

int finiquito_O_DEF(finiquito_store* s) {
  return finiquito_run(s);
}

int finiquito_policy_severance(finiquito_store* s) {
  // The policies differ only in the rule they call; policy does the order checks and reports the
  // lines. The LD entries further down are second names for these.
  return policy(s, "finiquito_policy_severance", [] { LD001(); });
}
int finiquito_policy_severance_interest(finiquito_store* s) {
  return policy(s, "finiquito_policy_severance_interest", [] { LD002(); });
}
int finiquito_policy_vacation(finiquito_store* s) {
  return policy(s, "finiquito_policy_vacation", [] { LD003(); });
}
int finiquito_policy_semester_bonus(finiquito_store* s) {
  return policy(s, "finiquito_policy_semester_bonus", [] { LD004(); });
}
int finiquito_LD001(finiquito_store* s) {
  return finiquito_policy_severance(s);
}
int finiquito_LD002(finiquito_store* s) {
  return finiquito_policy_severance_interest(s);
}
int finiquito_LD003(finiquito_store* s) {
  return finiquito_policy_vacation(s);
}
int finiquito_LD004(finiquito_store* s) {
  return finiquito_policy_semester_bonus(s);
}

int finiquito_concept_variable(finiquito_store* s, const char* conceptCode, const char* levelCode,
                               const char* levelKey, const char* variable, uint8_t flag, char* out,
                               size_t size, size_t* needed) {
  return lookup(s, "finiquito_concept_variable", [&](auto ready) {
    // The order matters: buffer, then call order, then the rule. Asking only for the size still
    // runs the rule, so asking and then fetching runs it twice.
    checkBuffer(out, size, needed);
    ready();
    return copyOut(
        s, VARCPTDEF(text(conceptCode), text(levelCode), text(levelKey), text(variable), flag), out,
        size, needed);
  });
}

int finiquito_VARCPTDEF(finiquito_store* s, const char* conceptCode, const char* levelCode,
                        const char* levelKey, const char* variable, uint8_t flag, char* out,
                        size_t size) {
  return finiquito_concept_variable(s, conceptCode, levelCode, levelKey, variable, flag, out, size,
                                    nullptr);
}

int finiquito_concept_salary(finiquito_store* s, const char* conceptCode, int32_t windowLength,
                             const char* mode, int32_t changeLimit, char* out, size_t size,
                             size_t* needed) {
  return lookup(s, "finiquito_concept_salary", [&](auto ready) {
    checkBuffer(out, size, needed);
    ready();
    // The rule's answer is text, so it comes back through a buffer like that of
    // finiquito_concept_variable.
    return copyOut(s, HALLARSLRCPT(text(conceptCode), windowLength, text(mode), changeLimit), out,
                   size, needed);
  });
}

int finiquito_HALLARSLRCPT(finiquito_store* s, const char* conceptCode, int32_t windowLength,
                           const char* mode, int32_t changeLimit, char* out, size_t size) {
  return finiquito_concept_salary(s, conceptCode, windowLength, mode, changeLimit, out, size,
                                  nullptr);
}

int finiquito_concept_relation(finiquito_store* s, const char* conceptCode, int32_t warn,
                               uint8_t* result) {
  return lookup(s, "finiquito_concept_relation", [&](auto ready) {
    // The output is written only when the rule returns, so after a failure it keeps what the
    // caller had in it.
    needOut(result);
    ready();
    *result = CPTO_REL(text(conceptCode), warn);
    return FINIQUITO_OK;
  });
}

int finiquito_CPTO_REL(finiquito_store* s, const char* conceptCode, int32_t warn, uint8_t* result) {
  return finiquito_concept_relation(s, conceptCode, warn, result);
}

int finiquito_group_base(finiquito_store* s, const char* conceptCode, const char* groupCode) {
  return lookup(s, "finiquito_group_base", [&](auto ready) {
    // There is no output to test, so the order check comes first. Nothing is returned but the
    // status.
    ready();
    BASELQD(text(conceptCode), text(groupCode));
    return FINIQUITO_OK;
  });
}

int finiquito_BASELQD(finiquito_store* s, const char* conceptCode, const char* groupCode) {
  return finiquito_group_base(s, conceptCode, groupCode);
}

int finiquito_range_holds(finiquito_store* s, int32_t value, const char* tableCode,
                          uint8_t* result) {
  return lookup(s, "finiquito_range_holds", [&](auto ready) {
    needOut(result);
    ready();
    *result = TABLAIMP(value, text(tableCode));
    return FINIQUITO_OK;
  });
}

int finiquito_TABLAIMP(finiquito_store* s, int32_t value, const char* tableCode, uint8_t* result) {
  return finiquito_range_holds(s, value, tableCode, result);
}

int finiquito_absence_days(finiquito_store* s, int32_t firstDay, double factor, double* result) {
  // The day is a number, not a text; finiquito_day_number makes such numbers from ISO dates.
  return lookup(s, "finiquito_absence_days", [&](auto ready) {
    needOut(result);
    ready();
    *result = TOMARAPE(firstDay, factor);
    return FINIQUITO_OK;
  });
}

int finiquito_TOMARAPE(finiquito_store* s, int32_t firstDay, double factor, double* result) {
  return finiquito_absence_days(s, firstDay, factor, result);
}

int finiquito_termination_reason(finiquito_store* s, int32_t* result) {
  // The employee isn't an argument: the rule works on the records finiquito_set_header or a run
  // left in the buffers.
  return lookup(s, "finiquito_termination_reason", [&](auto ready) {
    needOut(result);
    ready();
    *result = TOMARMTVRET();
    return FINIQUITO_OK;
  });
}

int finiquito_TOMARMTVRET(finiquito_store* s, int32_t* result) {
  return finiquito_termination_reason(s, result);
}

int finiquito_granted_vacation(finiquito_store* s, int32_t* result) {
  return lookup(s, "finiquito_granted_vacation", [&](auto ready) {
    needOut(result);
    ready();
    *result = VEAULTPAG();
    return FINIQUITO_OK;
  });
}

int finiquito_VEAULTPAG(finiquito_store* s, int32_t* result) {
  return finiquito_granted_vacation(s, result);
}

int finiquito_day_number(const char* isoDate, int32_t* out) {
  return unguarded([&] {
    needOut(out);
    // Needs no store, so it may be used inside a callback. It tests only that the text parses,
    // where dateOf also refuses an unset date.
    auto d = DayNumber::parseIso(need(isoDate, N_("the date is null")));
    if (!d) throw Status{FINIQUITO_BAD_ARGUMENT, trf("'{}' is not a date YYYY-MM-DD", isoDate)};
    *out = d->value();
    return FINIQUITO_OK;
  });
}

}  // extern "C"
