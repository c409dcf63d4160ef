// Policy LD007 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD007() {}

}  // namespace finiquito
