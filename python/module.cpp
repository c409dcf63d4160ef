// The Python module's native part, finiquito._finiquito: the C interface
// (finiquito/finiquito.h) for the Python layer of finiquito/__init__.py,
// which makes its results into dataclasses. Every call on a store releases
// the interpreter lock while the library works; a failure is raised as the
// Python layer's Error with the status and the text.
#include <finiquito/finiquito.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// The exception class of the Python layer (finiquito.Error).
py::object& errorClass() {
  // The object is allocated once and never deleted, so no static destructor drops a Python
  // reference at process exit, when the interpreter may already be gone. It starts as a null
  // handle, and _set_error_class fills it.
  static py::object* cls = new py::object();
  return *cls;
}

// Needs the interpreter lock, because it builds a Python exception. The callers below therefore
// reach it after their gil_scoped_release block has closed.
[[noreturn]] void raise(int code, const std::string& text) {
  py::object cls = errorClass();
  // Until the Python layer has registered its class there is nothing to instantiate; pybind11
  // turns this exception into a plain RuntimeError, and the status code is lost.
  if (!cls) throw std::runtime_error(text);
  // The class is called with text, code and status name in that order, so the Python class must
  // accept these three positional arguments. error_already_set then picks up the exception set
  // here.
  PyErr_SetObject(cls.ptr(), cls(text, code, finiquito_errstr(code)).ptr());
  throw py::error_already_set();
}

// A finiquito_result as Python dicts and lists, the numbers as floats.
py::dict resultDict(finiquito_result* r) {
  // Copies the whole result into Python objects, so the dict stays usable after the
  // finiquito_result is freed. Lines are addressed by header index and line index together.
  py::list headers;
  for (size_t h = 0; h < finiquito_result_header_count(r); ++h) {
    const finiquito_header* x = finiquito_result_header(r, h);
    py::list lines;
    for (size_t i = 0; i < x->line_count; ++i) {
      const finiquito_line* l = finiquito_result_line(r, h, i);
      py::dict line;
      line["employee"] = l->employee;
      line["date"] = l->date;
      line["concept"] = l->concept_code;
      line["description"] = l->description;
      // Whatever is not FINIQUITO_DEDUCTION is reported as an earning; the totals below follow the
      // same rule.
      line["kind"] = l->kind == FINIQUITO_DEDUCTION ? "deduction" : "earning";
      // C flags are integers; the comparison makes Python see True or False instead of a number.
      line["marked"] = l->marked != 0;
      line["mark"] = l->mark;
      line["base"] = l->base;
      line["amount"] = l->amount;
      line["rate"] = l->rate;
      line["quantity"] = l->quantity;
      line["note"] = l->note;
      lines.append(line);
    }
    py::dict header;
    header["employee"] = x->employee;
    header["date"] = x->date;
    header["name"] = x->name;
    header["document"] = x->document;
    header["reason"] = x->reason;
    header["earnings"] = x->earnings;
    header["deductions"] = x->deductions;
    header["net"] = x->net;
    header["lines"] = lines;
    headers.append(header);
  }
  py::list messages;
  for (size_t i = 0; i < finiquito_result_message_count(r); ++i) {
    const finiquito_message* m = finiquito_result_message(r, i);
    static const char* icons[] = {"none", "information", "question"};
    py::dict message;
    message["employee"] = m->employee;
    message["text"] = m->text;
    message["caption"] = m->caption;
    // The icon number indexes the table above, so 1 gives "information"; a number outside 0 to 2
    // falls back to "none" instead of reading past the array.
    message["icon"] = m->icon >= 0 && m->icon <= 2 ? icons[m->icon] : "none";
    messages.append(message);
  }
  py::list unsettled;
  for (size_t i = 0; i < finiquito_result_unsettled_count(r); ++i) {
    const finiquito_unsettled* u = finiquito_result_unsettled(r, i);
    py::dict item;
    item["employee"] = u->employee;
    item["date"] = u->date;
    item["refused"] = u->refused != 0;
    item["table"] = u->table;
    item["row"] = u->row;
    item["text"] = u->text;
    unsettled.append(item);
  }
  py::list totals;
  for (size_t i = 0; i < finiquito_result_total_count(r); ++i) {
    const finiquito_total* t = finiquito_result_total(r, i);
    py::dict total;
    total["concept"] = t->concept_code;
    total["description"] = t->description;
    total["kind"] = t->kind == FINIQUITO_DEDUCTION ? "deduction" : "earning";
    total["employees"] = t->employees;
    total["lines"] = t->lines;
    total["amount"] = t->amount;
    totals.append(total);
  }
  const finiquito_summary* s = finiquito_result_summary(r);
  py::dict summary;
  summary["headers_settled"] = s->headers_settled;
  summary["headers_refused"] = s->headers_refused;
  summary["headers_with_errors"] = s->headers_with_errors;
  summary["lines_written"] = s->lines_written;
  summary["lines_kept"] = s->lines_kept;
  summary["earnings"] = s->earnings;
  summary["deductions"] = s->deductions;
  summary["net"] = s->net;
  summary["dry_run"] = s->dry_run != 0;
  summary["stopped"] = s->stopped != 0;
  summary["failure"] = s->failure;
  py::dict out;
  out["headers"] = headers;
  out["messages"] = messages;
  out["unsettled"] = unsettled;
  out["totals"] = totals;
  out["summary"] = summary;
  out["json"] = finiquito_result_json(r);
  return out;
}

// A header field of a result, by its name.
std::string headerField(finiquito_result* r, size_t header, const std::string& field) {
  // The first call passes no buffer and only asks for the size; the second fills a buffer of that
  // size.
  size_t needed = 0;
  int rc = finiquito_result_header_field(r, header, field.c_str(), nullptr, 0, &needed);
  if (rc != FINIQUITO_OK) raise(rc, finiquito_errmsg(nullptr));
  std::string out(needed, '\0');
  rc = finiquito_result_header_field(r, header, field.c_str(), out.data(), out.size(), nullptr);
  if (rc != FINIQUITO_OK) raise(rc, finiquito_errmsg(nullptr));
  // The size counts the terminating zero, which a std::string must not keep as a character: for
  // "ABC" needed is 4, four bytes are filled and the string is cut to 3.
  out.resize(needed - 1);
  return out;
}

// A result the Python layer keeps for its header fields.
class Result {
 public:
  // Takes ownership of the pointer, which the destructor frees. Copying is deleted because two
  // copies would free the same result twice.
  explicit Result(finiquito_result* r) : r_(r) {}
  ~Result() { finiquito_result_free(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  py::dict contents() const { return resultDict(r_); }
  std::string field(size_t header, const std::string& name) const {
    return headerField(r_, header, name);
  }

 private:
  finiquito_result* r_;
};

// The progress and stop callables of a call, called with the interpreter
// lock taken again. An exception they raise stops the run and is raised
// when the call returns.
struct Callbacks {
  // Either may be None. The struct lives on the stack of Store::run, and the library holds a bare
  // pointer to it as the user argument while the call lasts.
  py::object progress, stop;
  // The first exception from either callable. It is parked here because a C++ exception must not
  // unwind through the C library's frames.
  std::optional<py::error_already_set> raised;

  static void onProgress(void* user, long done, long total) {
    auto* c = static_cast<Callbacks*>(user);
    // The library calls back while Store::run has released the lock, so it must be taken before
    // any Python object is touched.
    py::gil_scoped_acquire gil;
    // After a failure the callable is not called again; the run may still report progress before
    // it next asks whether to stop.
    if (c->raised) return;
    try {
      c->progress(done, total);
    } catch (py::error_already_set& e) {
      c->raised = std::move(e);
    }
  }
  static int onStop(void* user) {
    auto* c = static_cast<Callbacks*>(user);
    py::gil_scoped_acquire gil;
    // This is how an exception from the progress callable ends the run: it cannot stop the library
    // itself, so the next stop query answers yes.
    if (c->raised) return 1;
    if (c->stop.is_none()) return 0;
    try {
      // The answer is judged by Python truthiness, so a callable that returns None or 0 lets the
      // run go on.
      return py::bool_(c->stop()) ? 1 : 0;
    } catch (py::error_already_set& e) {
      c->raised = std::move(e);
      return 1;
    }
  }
};

// Owns one library handle from construction to close or destruction. Operations that make a result
// go through run, the CSV ones through call; both refuse a closed store and raise a failed status
// as an exception.
class Store {
 public:
  explicit Store(const std::string& path) {
    int rc;
    {
      // Other Python threads can run while the file is opened. The inner braces end the release
      // before raise, which needs the lock back.
      py::gil_scoped_release release;
      rc = finiquito_open(path.c_str(), &s_);
    }
    if (rc != FINIQUITO_OK) raise(rc, finiquito_errmsg(nullptr));
  }
  ~Store() { finiquito_close(s_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void close() {
    // A second close does nothing. Clearing the pointer afterwards is what makes later operations
    // raise instead of using a freed handle.
    if (!s_) return;
    finiquito_close(s_);
    s_ = nullptr;
  }

  std::unique_ptr<Result> settle(std::optional<std::string> employee,
                                 std::optional<std::string> date, unsigned flags,
                                 py::object progress, py::object stop) {
    return run(progress, stop, [&](finiquito_result** out) {
      // A missing employee or date goes to the library as a null pointer, not as an empty string.
      // The strings belong to this method's parameters, which outlive the call.
      return finiquito_settle(s_, employee ? employee->c_str() : nullptr,
                              date ? date->c_str() : nullptr, flags, out);
    });
  }

  std::unique_ptr<Result> explain(const std::string& employee, std::optional<std::string> date) {
    return run(py::none(), py::none(), [&](finiquito_result** out) {
      return finiquito_explain(s_, employee.c_str(), date ? date->c_str() : nullptr, out);
    });
  }

  std::unique_ptr<Result> compare(const std::string& employee,
                                  const std::vector<std::string>& dates,
                                  const std::vector<std::string>& reasons) {
    // These arrays only point into the caller's strings, so dates and reasons must stay unchanged
    // until run returns.
    std::vector<const char*> d, r;
    for (const std::string& x : dates) d.push_back(x.c_str());
    for (const std::string& x : reasons) r.push_back(x.c_str());
    return run(py::none(), py::none(), [&](finiquito_result** out) {
      return finiquito_compare(s_, employee.c_str(), d.data(), d.size(), r.data(), r.size(), out);
    });
  }

  std::unique_ptr<Result> provision(const std::string& asOf, std::optional<std::string> reason,
                                    py::object progress, py::object stop) {
    return run(progress, stop, [&](finiquito_result** out) {
      return finiquito_provision(s_, asOf.c_str(), reason ? reason->c_str() : nullptr, out);
    });
  }

  long importCsv(const std::string& table, const std::string& path, unsigned flags) {
    long rows = 0;
    // The row count reaches Python only on success, since call raises for any other status.
    call([&] { return finiquito_import_csv(s_, table.c_str(), path.c_str(), flags, &rows); });
    return rows;
  }

  void exportCsv(const std::string& table, const std::string& path, unsigned flags) {
    call([&] { return finiquito_export_csv(s_, table.c_str(), path.c_str(), flags); });
  }

 private:
  finiquito_store* open() {
    // Raises on the Python side, so a null handle is never passed on to an operation.
    if (!s_) raise(FINIQUITO_MISUSE, "the store is closed");
    return s_;
  }

  template <class F>
  void call(F&& f) {
    open();
    int rc;
    {
      // f runs without the interpreter lock, so it may use C++ strings and plain values but no
      // Python object.
      py::gil_scoped_release release;
      rc = f();
    }
    if (rc != FINIQUITO_OK) raise(rc, finiquito_errmsg(s_));
  }

  // A call that makes a result. A run that stopped on an error still made
  // one; the error is raised.
  template <class F>
  std::unique_ptr<Result> run(py::object progress, py::object stop, F&& f) {
    open();
    Callbacks callbacks{progress, stop, std::nullopt};
    // The callbacks are installed only when at least one callable was given; explain and compare
    // pass None for both and run without them.
    const bool follow = !progress.is_none() || !stop.is_none();
    if (follow) {
      finiquito_set_progress_callback(s_, progress.is_none() ? nullptr : Callbacks::onProgress,
                                      &callbacks);
      // Installed even when only progress was given, because onStop also carries a progress
      // exception back to the library as a request to stop.
      finiquito_set_stop_callback(s_, Callbacks::onStop, &callbacks);
    }
    finiquito_result* out = nullptr;
    int rc;
    {
      py::gil_scoped_release release;
      rc = f(&out);
    }
    if (follow) {
      // The callbacks object dies with this frame, so the store must forget its address before the
      // method returns or throws; a later call would otherwise use a dangling pointer.
      finiquito_set_progress_callback(s_, nullptr, nullptr);
      finiquito_set_stop_callback(s_, nullptr, nullptr);
    }
    // Wrapped before either throw below, so a result made by a stopped or failed run is still
    // freed.
    auto result = std::make_unique<Result>(out);
    // Checked before the status: a run ended by a callable's exception may also report a status,
    // and the caller should see the original Python exception.
    if (callbacks.raised) throw std::move(*callbacks.raised);
    if (rc != FINIQUITO_OK) raise(rc, finiquito_errmsg(s_));
    return result;
  }

  finiquito_store* s_ = nullptr;
};

}  // namespace

PYBIND11_MODULE(_finiquito, m) {
  m.doc() = "The C interface of finiquito, for the module finiquito.";
  // The Python layer must call this before other functions can raise its own Error class.
  m.def("_set_error_class", [](py::object cls) { errorClass() = std::move(cls); });
  m.def("libversion", &finiquito_libversion);
  m.def("set_language", [](std::optional<std::string> language) {
    const int rc = finiquito_set_language(language ? language->c_str() : nullptr);
    if (rc != FINIQUITO_OK) raise(rc, finiquito_errmsg(nullptr));
  });
  m.def("libversion_number", &finiquito_libversion_number);
  m.def("create", [](const std::string& path) {
    int rc;
    {
      py::gil_scoped_release release;
      rc = finiquito_create(path.c_str());
    }
    if (rc != FINIQUITO_OK) raise(rc, finiquito_errmsg(nullptr));
  });
  // Exported as plain unsigned integers, so Python can combine them with | and pass the sum as the
  // flags argument.
  m.attr("DRY_RUN") = static_cast<unsigned>(FINIQUITO_DRY_RUN);
  m.attr("STOP_ON_ERROR") = static_cast<unsigned>(FINIQUITO_STOP_ON_ERROR);
  m.attr("IMPORT_REPLACE") = static_cast<unsigned>(FINIQUITO_IMPORT_REPLACE);
  m.attr("IMPORT_UPDATE") = static_cast<unsigned>(FINIQUITO_IMPORT_UPDATE);
  m.attr("EXPORT_DATES") = static_cast<unsigned>(FINIQUITO_EXPORT_DATES);

  // No constructor is exposed: a Result comes only from a Store method, whose unique_ptr hands
  // ownership to the Python object.
  py::class_<Result>(m, "Result").def("contents", &Result::contents).def("field", &Result::field);
  py::class_<Store>(m, "Store")
      .def(py::init<const std::string&>())
      .def("close", &Store::close)
      .def("settle", &Store::settle, py::arg("employee"), py::arg("date"), py::arg("flags"),
           py::arg("progress"), py::arg("stop"))
      .def("explain", &Store::explain)
      .def("compare", &Store::compare)
      .def("provision", &Store::provision)
      .def("import_csv", &Store::importCsv)
      .def("export_csv", &Store::exportCsv);
}
