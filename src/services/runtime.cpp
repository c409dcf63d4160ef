#include "finiquito/runtime.hpp"

#include "finiquito/module_globals.hpp"

namespace finiquito {

namespace {
thread_local RecordingRuntime defaultRuntime;
thread_local Runtime* installed = nullptr;
}  // namespace

Runtime& runtime() { return installed ? *installed : defaultRuntime; }
void setRuntime(Runtime* r) { installed = r; }

ModuleGlobals& moduleGlobals() {
  static ModuleGlobals MOD;
  return MOD;
}

}  // namespace finiquito
