// The C interface (finiquito/finiquito.h) over the library. Every entry
// catches whatever the library throws and turns it into a status and the
// thread's last error text.
#include "finiquito/finiquito.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "services/file.hpp"
#include "finiquito/error.hpp"
#include "finiquito/runtime.hpp"
#include "services/services.hpp"
#include "finiquito/settlement.hpp"
#include "run/employee_header.hpp"

using namespace finiquito;

namespace {

thread_local std::string tlsLastError;
// Counts the stores opened on this thread: a handle is current only while no
// later store was opened on its thread.
thread_local uint64_t tlsOpenCount = 0;

// What the library tells the application, passed on to its callbacks.
class CallbackRuntime : public Runtime {
 public:
  void message(const Message& m) override {
    if (messageFn) messageFn(messageUser, m.text.c_str(), m.caption.c_str(), iconCode(m.icon));
  }
  bool fatalError(const std::string& text) override {
    return fatalFn ? fatalFn(fatalUser, text.c_str()) != 0 : false;
  }
  void headerSettled(const LqeRecord&, const std::vector<WrittenLine>& lines) override { report(lines); }
  bool stopRequested() override { return stopFn && stopFn(stopUser) != 0; }
  void runStarted(long headers) override {
    total = headers;
    done = 0;
    if (progressFn) progressFn(progressUser, done, total);
  }
  void headerDone() override {
    ++done;
    if (progressFn) progressFn(progressUser, done, total);
  }
  bool employeeFailed(const EmployeeError& e) override {
    if (!errorFn) return false;
    const std::string date = e.date.isSet() ? e.date.iso() : std::string();
    return errorFn(errorUser, e.employee.c_str(), date.c_str(), e.table.c_str(), e.row, e.text.c_str()) != 0;
  }

  void report(const std::vector<WrittenLine>& lines) {
    if (!lineFn) return;
    for (const WrittenLine& l : lines) {
      std::string date = l.date.iso();
      lineFn(lineUser, l.employee.c_str(), date.c_str(), l.conceptCode.c_str(), l.base, l.amount, l.rate,
             l.quantity, l.note.c_str());
    }
  }

  static int iconCode(Icon i) {
    switch (i) {
      case Icon::Information: return FINIQUITO_ICON_INFORMATION;
      case Icon::Question: return FINIQUITO_ICON_QUESTION;
      case Icon::None: break;
    }
    return FINIQUITO_ICON_NONE;
  }

  finiquito_message_fn messageFn = nullptr;
  void* messageUser = nullptr;
  finiquito_fatal_fn fatalFn = nullptr;
  void* fatalUser = nullptr;
  finiquito_line_fn lineFn = nullptr;
  void* lineUser = nullptr;
  finiquito_progress_fn progressFn = nullptr;
  void* progressUser = nullptr;
  finiquito_stop_fn stopFn = nullptr;
  void* stopUser = nullptr;
  finiquito_error_fn errorFn = nullptr;
  void* errorUser = nullptr;
  long total = 0, done = 0;
};

// A status with its text, thrown inside the entries and caught at the edge.
struct Status {
  int code;
  std::string text;
};

}  // namespace

struct finiquito_store {
  DataLibrary* library = nullptr;  // the thread's instance when opened
  uint64_t generation = 0;         // tlsOpenCount when opened
  std::thread::id thread;
  CallbackRuntime runtime;
};

namespace {

bool isCurrent(const finiquito_store* s) {
  return s->library && s->generation == tlsOpenCount && DataLibrary::isOpen() &&
         &DataLibrary::current() == s->library;
}

DataLibrary& libraryOf(finiquito_store* s) {
  if (!s) throw Status{FINIQUITO_BAD_ARGUMENT, "the store is null"};
  if (std::this_thread::get_id() != s->thread)
    throw Status{FINIQUITO_WRONG_THREAD, "the store was opened on another thread"};
  if (!isCurrent(s))
    throw Status{FINIQUITO_CLOSED, "the store is closed"};
  return *s->library;
}

std::string_view text(const char* p) { return p ? std::string_view(p) : std::string_view(); }

const char* need(const char* p, const char* what) {
  if (!p) throw Status{FINIQUITO_BAD_ARGUMENT, std::string(what) + " is null"};
  return p;
}

int copyOut(const std::string& value, char* out, size_t size) {
  if (!out || size == 0) throw Status{FINIQUITO_BAD_ARGUMENT, "the output buffer is null or empty"};
  // What fits, never half a UTF-8 character.
  size_t n = std::min(value.size(), size - 1);
  while (n > 0 && n < value.size() && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  if (n < value.size()) {
    tlsLastError = fmt::format("the text of {} bytes does not fit a buffer of {}", value.size(), size);
    return FINIQUITO_TRUNCATED;
  }
  return FINIQUITO_OK;
}

// Runs `f`, with the store's runtime installed for the calling thread when a
// store is given; every exception becomes a status.
template <class F>
int guarded(finiquito_store* s, F&& f) noexcept {
  tlsLastError.clear();
  try {
    if (s) {
      libraryOf(s);
      Runtime* previous = &runtime();
      setRuntime(&s->runtime);
      struct Restore {
        Runtime* r;
        ~Restore() { setRuntime(r); }
      } restore{previous};
      return f();
    }
    return f();
  } catch (const Status& st) {
    tlsLastError = st.text;
    return st.code;
  } catch (const std::exception& e) {
    tlsLastError = e.what();
    return FINIQUITO_ERROR;
  } catch (...) {
    tlsLastError = "unknown error";
    return FINIQUITO_ERROR;
  }
}

// A policy run outside O_DEF writes its lines at once; they are reported to
// the line callback as they would be after a header.
template <class F>
int policy(finiquito_store* s, F&& f) noexcept {
  return guarded(s, [&] {
    DataLibrary& d = libraryOf(s);
    d.services().discardLines();
    f();
    s->runtime.report(d.services().takeLines());
    return FINIQUITO_OK;
  });
}

template <class R>
std::string fieldText(File<R>& f, const char* name) {
  const TableInfo& t = R::table();
  int column = t.columnIndex(name);
  if (column < 0) throw Status{FINIQUITO_NOT_FOUND, fmt::format("table {} has no field {}", t.name, name)};
  std::string out;
  f.record().forEachField([&](int i, auto& v) {
    if (i != column) return;
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::string>) out = v;
    else if constexpr (std::is_same_v<T, DayNumber>) out = v.iso();
    else out = fmt::format("{}", v);
  });
  return out;
}

}  // namespace

extern "C" {

const char* finiquito_last_error(void) { return tlsLastError.c_str(); }

const char* finiquito_version(void) { return FINIQUITO_VERSION; }

int finiquito_create(const char* path) {
  return guarded(nullptr, [&] {
    DataLibrary::create(need(path, "the path"));
    return FINIQUITO_OK;
  });
}

int finiquito_open(const char* path, finiquito_store** out) {
  return guarded(nullptr, [&] {
    if (!out) throw Status{FINIQUITO_BAD_ARGUMENT, "the output handle is null"};
    *out = nullptr;
    auto s = std::make_unique<finiquito_store>();
    s->library = &DataLibrary::open(need(path, "the path"));
    s->generation = ++tlsOpenCount;
    s->thread = std::this_thread::get_id();
    *out = s.release();
    return FINIQUITO_OK;
  });
}

void finiquito_close(finiquito_store* s) {
  if (!s) return;
  try {
    if (std::this_thread::get_id() == s->thread && isCurrent(s)) DataLibrary::close();
  } catch (...) {
    // Closing never fails for the caller.
  }
  delete s;
}

void finiquito_set_message_callback(finiquito_store* s, finiquito_message_fn fn, void* user) {
  if (!s) return;
  s->runtime.messageFn = fn;
  s->runtime.messageUser = user;
}

void finiquito_set_fatal_callback(finiquito_store* s, finiquito_fatal_fn fn, void* user) {
  if (!s) return;
  s->runtime.fatalFn = fn;
  s->runtime.fatalUser = user;
}

void finiquito_set_line_callback(finiquito_store* s, finiquito_line_fn fn, void* user) {
  if (!s) return;
  s->runtime.lineFn = fn;
  s->runtime.lineUser = user;
}

void finiquito_set_progress_callback(finiquito_store* s, finiquito_progress_fn fn, void* user) {
  if (!s) return;
  s->runtime.progressFn = fn;
  s->runtime.progressUser = user;
}

void finiquito_set_stop_callback(finiquito_store* s, finiquito_stop_fn fn, void* user) {
  if (!s) return;
  s->runtime.stopFn = fn;
  s->runtime.stopUser = user;
}

void finiquito_set_error_callback(finiquito_store* s, finiquito_error_fn fn, void* user) {
  if (!s) return;
  s->runtime.errorFn = fn;
  s->runtime.errorUser = user;
}

int finiquito_set_settlement_type(finiquito_store* s, const char* type) {
  return guarded(s, [&] {
    libraryOf(s).GLO.STRING = need(type, "the settlement type");
    return FINIQUITO_OK;
  });
}

int finiquito_set_header(finiquito_store* s, const char* employee, const char* date) {
  return guarded(s, [&] {
    DataLibrary& d = libraryOf(s);
    const std::string code = need(employee, "the employee code");
    std::optional<DayNumber> when;
    if (date && *date) {
      when = DayNumber::parseIso(date);
      if (!when || !when->isSet())
        throw Status{FINIQUITO_BAD_ARGUMENT, fmt::format("'{}' is not a date YYYY-MM-DD", date)};
    }
    // A header not found leaves the buffer as it was.
    const HeaderSearch found = findHeader(d, code, when);
    if (found.outcome == HeaderSearch::Outcome::None)
      throw Status{FINIQUITO_NOT_FOUND, when ? fmt::format("employee {} has no settlement header dated {}", code,
                                                           when->iso())
                                             : fmt::format("employee {} has no settlement header", code)};
    // Two headers of the same date: a database holding the key twice.
    if (found.outcome == HeaderSearch::Outcome::Several && when)
      throw Status{
          FINIQUITO_ERROR,
          fmt::format(
              "table LQE: {} rows hold the key Empleado '{}', F_Retiro {}: remove the extra rows",
              found.count, code, when->iso())};
    if (found.outcome == HeaderSearch::Outcome::Several)
      throw Status{FINIQUITO_AMBIGUOUS,
                   fmt::format("employee {} has {} settlement headers: give the date", code, found.count)};
    if (found.outcome == HeaderSearch::Outcome::Unreadable)
      throw Status{FINIQUITO_ERROR, fmt::format("the header of employee {} could not be read", code)};
    // The employee's records, for direct calls of the policies and lookups.
    loadEmployee(d, code);
    return FINIQUITO_OK;
  });
}

int finiquito_header_field(finiquito_store* s, const char* field, char* out, size_t size) {
  return guarded(s, [&] { return copyOut(fieldText(libraryOf(s).LQE, need(field, "the field")), out, size); });
}

int finiquito_load_parameters(finiquito_store* s) {
  return guarded(s, [&] {
    libraryOf(s).loadParameters();
    return FINIQUITO_OK;
  });
}

int finiquito_load_queue(finiquito_store* s) {
  return guarded(s, [&] {
    libraryOf(s).loadConceptQueue();
    return FINIQUITO_OK;
  });
}

int finiquito_queue_clear(finiquito_store* s) {
  return guarded(s, [&] {
    libraryOf(s).TAB_C.clearQueue();
    return FINIQUITO_OK;
  });
}

int finiquito_queue_add(finiquito_store* s, const char* conceptCode, const char* policyCode, const char* groupCode,
                        const char* groupValue, const char* table) {
  return guarded(s, [&] {
    TabCEntry e;
    e.Concepto = text(conceptCode);
    e.Politica = std::string(text(policyCode));
    e.CodOGR = std::string(text(groupCode));
    e.ValorOGR = std::string(text(groupValue));
    e.Tabla = std::string(text(table));
    libraryOf(s).TAB_C.add(e);
    return FINIQUITO_OK;
  });
}

int finiquito_queue_size(finiquito_store* s, size_t* out) {
  return guarded(s, [&] {
    if (!out) throw Status{FINIQUITO_BAD_ARGUMENT, "the output is null"};
    *out = libraryOf(s).TAB_C.size();
    return FINIQUITO_OK;
  });
}

int finiquito_queue_fetch(finiquito_store* s, size_t position) {
  return guarded(s, [&] {
    if (!libraryOf(s).TAB_C.fetch(position))
      throw Status{FINIQUITO_NOT_FOUND, fmt::format("the concept queue has no entry {}", position)};
    return FINIQUITO_OK;
  });
}

int finiquito_O_DEF(finiquito_store* s) {
  return guarded(s, [&] {
    libraryOf(s);
    O_DEF();
    return FINIQUITO_OK;
  });
}

int finiquito_LD001(finiquito_store* s) { return policy(s, [] { LD001(); }); }
int finiquito_LD002(finiquito_store* s) { return policy(s, [] { LD002(); }); }
int finiquito_LD003(finiquito_store* s) { return policy(s, [] { LD003(); }); }
int finiquito_LD004(finiquito_store* s) { return policy(s, [] { LD004(); }); }

int finiquito_VARCPTDEF(finiquito_store* s, const char* conceptCode, const char* levelCode, const char* levelKey,
                        const char* variable, uint8_t flag, char* out, size_t size) {
  return guarded(s, [&] {
    return copyOut(VARCPTDEF(text(conceptCode), text(levelCode), text(levelKey), text(variable), flag), out, size);
  });
}

int finiquito_HALLARSLRCPT(finiquito_store* s, const char* conceptCode, int32_t windowLength, const char* mode,
                           int32_t changeLimit, char* out, size_t size) {
  return guarded(s, [&] { return copyOut(HALLARSLRCPT(text(conceptCode), windowLength, text(mode), changeLimit), out, size); });
}

int finiquito_CPTO_REL(finiquito_store* s, const char* conceptCode, int32_t warn, uint8_t* result) {
  return guarded(s, [&] {
    if (!result) throw Status{FINIQUITO_BAD_ARGUMENT, "the result is null"};
    *result = CPTO_REL(text(conceptCode), warn);
    return FINIQUITO_OK;
  });
}

int finiquito_BASELQD(finiquito_store* s, const char* conceptCode, const char* groupCode) {
  return guarded(s, [&] {
    BASELQD(text(conceptCode), text(groupCode));
    return FINIQUITO_OK;
  });
}

int finiquito_TABLAIMP(finiquito_store* s, int32_t value, const char* tableCode, uint8_t* result) {
  return guarded(s, [&] {
    if (!result) throw Status{FINIQUITO_BAD_ARGUMENT, "the result is null"};
    *result = TABLAIMP(value, text(tableCode));
    return FINIQUITO_OK;
  });
}

int finiquito_TOMARAPE(finiquito_store* s, int32_t firstDay, double factor, double* result) {
  return guarded(s, [&] {
    if (!result) throw Status{FINIQUITO_BAD_ARGUMENT, "the result is null"};
    *result = TOMARAPE(firstDay, factor);
    return FINIQUITO_OK;
  });
}

int finiquito_TOMARMTVRET(finiquito_store* s, int32_t* result) {
  return guarded(s, [&] {
    if (!result) throw Status{FINIQUITO_BAD_ARGUMENT, "the result is null"};
    *result = TOMARMTVRET();
    return FINIQUITO_OK;
  });
}

int finiquito_VEAULTPAG(finiquito_store* s, int32_t* result) {
  return guarded(s, [&] {
    if (!result) throw Status{FINIQUITO_BAD_ARGUMENT, "the result is null"};
    *result = VEAULTPAG();
    return FINIQUITO_OK;
  });
}

int finiquito_day_number(const char* isoDate, int32_t* out) {
  return guarded(nullptr, [&] {
    if (!out) throw Status{FINIQUITO_BAD_ARGUMENT, "the output is null"};
    auto d = DayNumber::parseIso(need(isoDate, "the date"));
    if (!d) throw Status{FINIQUITO_BAD_ARGUMENT, fmt::format("'{}' is not a date YYYY-MM-DD", isoDate)};
    *out = d->value();
    return FINIQUITO_OK;
  });
}

}  // extern "C"
