// The policies of the dispatch table, one per policy code (LD001 to LD004
// are exported as well, see finiquito/settlement.hpp, with the visibility
// their declaration here gives them too).
#pragma once

#include "finiquito/export.h"

namespace finiquito {

FINIQUITO_API void LD001();
FINIQUITO_API void LD002();
FINIQUITO_API void LD003();
FINIQUITO_API void LD004();
void LD005();
void LD006();
void LD007();
void LD008();
void LD009();
void LD015();
void LD016();
void LD017();

}  // namespace finiquito
