// Policy LD002 (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

void LD002() {}

}  // namespace finiquito
