/*
 * Hands each thread the runtime set on it, or its own default after a null.
 */
#include "finiquito/runtime.hpp"

namespace finiquito {

namespace {
thread_local RecordingRuntime defaultRuntime;
thread_local Runtime* installed = nullptr;
}  // namespace

Runtime& runtime() {
  return installed ? *installed : defaultRuntime;
}
void setRuntime(Runtime* r) {
  installed = r;
}

}  // namespace finiquito
