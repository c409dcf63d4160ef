// Settlement base of a concept group (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

void BASELQD(std::string_view, std::string_view) {}

}  // namespace finiquito
