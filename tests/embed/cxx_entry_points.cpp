// A C++ application on the documented C++ entry points of the installed
// shared library: the data library, the runtime and O_DEF, with the
// library's exceptions caught by their type.
//
//     cxx_entry_points DEMO.db
#include <cstdio>
#include <finiquito/data_library.hpp>
#include <finiquito/error.hpp>
#include <finiquito/runtime.hpp>
#include <finiquito/settlement.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cxx_entry_points DEMO.db\n");
    return 2;
  }
  using namespace finiquito;
  RecordingRuntime seen;
  setRuntime(&seen);
  DataLibrary& d = DataLibrary::open(argv[1]);
  d.loadParameters();
  d.loadConceptQueue();
  d.GLO.STRING = "Global";
  O_DEF();
  if (seen.lines.empty()) {
    std::fprintf(stderr, "the demo was settled without lines\n");
    return 1;
  }
  // The buffers hold the last header settled.
  if (d.buffer<LqeRecord>().Empleado.empty()) {
    std::fprintf(stderr, "no header in the buffer\n");
    return 1;
  }
  try {
    DataLibrary::open(std::string(argv[1]) + ".missing");
    std::fprintf(stderr, "a missing database was opened\n");
    return 1;
  } catch (const Error& e) {
    std::printf("refused as finiquito::Error: %s\n", e.what());
  }
  DataLibrary::close();
  setRuntime(nullptr);
  std::printf("settled through the C++ entry points: %zu line(s)\n", seen.lines.size());
  return 0;
}
