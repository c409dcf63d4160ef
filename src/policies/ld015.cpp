// Policy LD015 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD015() {}

}  // namespace finiquito
