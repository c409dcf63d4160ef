// A payroll application in C++ that settles through the installed library's
// C++ headers only: one employee of the demo payroll found and settled, a
// lookup called on the buffers the run left, then every header in one
// "Global" run, and a database that is not there refused with an Error.
//
//     settle_demo_cpp DEMO.db
//
// Exit status 0 when everything behaved as expected.
#include <cstdio>
#include <finiquito/data_library.hpp>
#include <finiquito/error.hpp>
#include <finiquito/runtime.hpp>
#include <finiquito/settlement.hpp>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

// The application's runtime: messages printed, the settled headers counted.
class Shown : public finiquito::Runtime {
 public:
  void message(const finiquito::Message& m) override {
    ++messages;
    std::printf("message: %s\n", m.text.c_str());
  }
  bool fatalError(const std::string& text) override {
    std::fprintf(stderr, "fatal: %s\n", text.c_str());
    return false;
  }
  void headerSettled(const finiquito::LqeRecord& header,
                     const std::vector<finiquito::WrittenLine>& written) override {
    ++headers;
    lines += written.size();
    last = header.Empleado;
  }
  int headers = 0;
  size_t lines = 0;
  size_t messages = 0;
  std::string last;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settle_demo_cpp DEMO.db\n");
    return 2;
  }
  using namespace finiquito;
  Shown shown;
  setRuntime(&shown);
  try {
    DataLibrary& d = DataLibrary::open(argv[1]);
    d.loadParameters();
    d.loadConceptQueue();

    // The header of employee 1001 into the LQE buffer, then "Particular".
    check(setHeader("1001"), "the header of 1001");
    const LqeRecord& header = d.buffer<LqeRecord>();
    check(header.Empleado == "1001" && header.F_Retiro.isSet(), "1001's header in the buffer");
    const DayNumber terminated = header.F_Retiro;
    d.GLO.STRING = "Particular";
    O_DEF();
    check(shown.headers == 1 && shown.last == "1001", "1001 settled");
    check(shown.lines > 0, "1001 has lines");
    // The figures of the rewritten header, in the buffer.
    check(header.DiasServicio > 0, "1001's days of service");
    std::printf("1001 (%s): %zu lines, %.0f days of service\n", terminated.iso().c_str(),
                shown.lines, header.DiasServicio);
    // A lookup on the buffers as the run left them.
    std::printf("vacation days granted: %d\n", static_cast<int>(VEAULTPAG()));

    // No such header, or no header of that date: the buffer as it was.
    check(!setHeader("NOBODY"), "an employee without a header");
    check(!setHeader("1001", DayNumber::fromMdy(1, 1, 1999)), "no header of that date");
    check(d.buffer<LqeRecord>().Empleado == "1001", "the buffer kept");

    // A settlement type that is not one: a message, nothing settled.
    shown.headers = 0;
    const size_t messages = shown.messages;
    d.GLO.STRING = "Weekly";
    O_DEF();
    check(shown.headers == 0 && shown.messages == messages + 1, "an unknown settlement type");

    // Every pending header.
    shown.headers = 0;
    d.GLO.STRING = "Global";
    O_DEF();
    check(shown.headers > 1, "a Global run settles the payroll");
    std::printf("Global: %d headers settled\n", shown.headers);
    DataLibrary::close();
  } catch (const Error& e) {
    std::fprintf(stderr, "FAILED: %s\n", e.what());
    return 1;
  }

  // A database that is not there is an Error, not a new file.
  try {
    DataLibrary::open(std::string(argv[1]) + ".missing");
    check(false, "a missing database is refused");
  } catch (const Error& e) {
    std::printf("refused: %s\n", e.what());
  }
  setRuntime(nullptr);
  return failures == 0 ? 0 : 1;
}
