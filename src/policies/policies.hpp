// The internal policies of the dispatch table (LD001 to LD004 are exported,
// see finiquito/settlement.hpp).
#pragma once

namespace finiquito {

void LD005();
void LD006();
void LD007();
void LD008();
void LD009();
void LD015();
void LD016();
void LD017();

}  // namespace finiquito
