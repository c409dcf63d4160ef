// Policy LD003 (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

void LD003() {}

}  // namespace finiquito
