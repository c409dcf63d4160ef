// libFuzzer target: the fuzzer's input chooses the hostile changes to a small
// payroll (the same generator as tests/reliability/bad_input_test.cpp, driven
// by the input's bytes instead of a seed); each input is settled in the
// library and what it wrote is checked. A failed check aborts. Build and run
// with fuzz/run.sh (clang); not part of the test suite.
#include <cstdlib>
#include <iostream>

#include "reliability/hostile.hpp"

using namespace finiquito::reliability;
using namespace finiquito::reliability::hostile;

namespace {
struct Templates {
  Templates() {
    typed = dir.file("typed.db");
    finiquito::app::generatePayroll(typed, 4, 5);
    loose = dir.file("loose.db");
    makeLoose(typed, loose);
  }
  TempDir dir;
  std::string typed, loose;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Templates t;
  Hostile h(data, size);
  Tally tally;
  runCase(size % 2 ? t.loose : t.typed, t.dir.file("case.db"), h, "fuzz", false, tally);
  if (::testing::Test::HasFailure()) {
    std::cerr << "a check failed for this input\n";
    std::abort();
  }
  return 0;
}
