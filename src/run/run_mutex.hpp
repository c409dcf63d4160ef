// The module globals are shared by the whole process: runs on different
// threads wait for each other, and so do the direct calls of the procedures
// that an embedding application makes.
#pragma once

#include <mutex>

namespace finiquito {

// Held for the length of a run (after its run lock) and of a direct call.
std::mutex& processRunMutex();

}  // namespace finiquito
