// Policy LD005 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD005() {}

}  // namespace finiquito
