// Policy LD016 (in progress).
#include "policies/policies.hpp"

namespace finiquito {

void LD016() {}

}  // namespace finiquito
