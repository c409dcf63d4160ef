// Policy LD017 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD017() {}

}  // namespace finiquito
