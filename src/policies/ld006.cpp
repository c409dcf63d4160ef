// Policy LD006 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD006() {}

}  // namespace finiquito
