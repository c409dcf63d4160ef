// Policy LD004 (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

void LD004() {}

}  // namespace finiquito
