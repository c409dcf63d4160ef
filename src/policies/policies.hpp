// The policies of the dispatch table, one per policy code (LD001 to LD004
// are exported as well, see finiquito/settlement.hpp).
#pragma once

namespace finiquito {

void LD001();
void LD002();
void LD003();
void LD004();
void LD005();
void LD006();
void LD007();
void LD008();
void LD009();
void LD015();
void LD016();
void LD017();

}  // namespace finiquito
