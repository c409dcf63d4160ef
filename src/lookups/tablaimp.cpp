// Range table test (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

uint8_t TABLAIMP(int32_t, std::string_view) { return 0; }

}  // namespace finiquito
