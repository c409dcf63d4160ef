// A payroll application in C++ that settles through the installed library's
// C++ headers only: one employee of the demo payroll settled in its header,
// the lines read back from the file, then every header in one "Global" run,
// and a database that is not there refused with an Error.
//
//     settle_demo_cpp DEMO.db
//
// Exit status 0 when everything behaved as expected.
#include <finiquito/data_library.hpp>
#include <finiquito/error.hpp>
#include <finiquito/runtime.hpp>
#include <finiquito/settlement.hpp>

#include <cstdio>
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
    d.LQE.clear();
    d.LQE.Empleado = "1001";
    d.LQE.set(1);
    const bool found = d.LQE.next() && same(d.LQE.Empleado, "1001");
    d.LQE.endWalk();
    check(found, "the header of 1001");
    const DayNumber terminated = d.LQE.F_Retiro;
    d.GLO.STRING = "Particular";
    O_DEF();
    check(shown.headers == 1 && shown.last == "1001", "1001 settled");
    check(shown.lines > 0, "1001 has lines");

    // The lines, as the file holds them.
    size_t stored = 0;
    d.LQD.clear();
    d.LQD.Empleado = "1001";
    d.LQD.Fecha = terminated;
    d.LQD.set(2);
    while (d.LQD.next() && same(d.LQD.Empleado, "1001") && d.LQD.Fecha == terminated) ++stored;
    d.LQD.endWalk();
    check(stored == shown.lines, "the lines told are those stored: " + std::to_string(stored) +
                                     " stored, " + std::to_string(shown.lines) + " told");
    std::printf("1001 (%s): %zu lines\n", terminated.iso().c_str(), stored);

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
