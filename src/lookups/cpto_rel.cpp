// Concept relation (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

uint8_t CPTO_REL(std::string_view, int32_t) { return 0; }

}  // namespace finiquito
