// Policy LD001 (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

void LD001() {}

}  // namespace finiquito
