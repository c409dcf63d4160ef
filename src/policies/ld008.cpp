// Policy LD008 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD008() {}

}  // namespace finiquito
