// Employee history lookups (in progress).
#include "finiquito/settlement.hpp"

namespace finiquito {

double TOMARAPE(int32_t, double) { return 0; }
int32_t TOMARMTVRET() { return 0; }
int32_t VEAULTPAG() { return 0; }

}  // namespace finiquito
