// Policy LD009 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD009() {}

}  // namespace finiquito
