// Base of the policies: a procedure that settles the concept of the queue
// entry in TAB_C, with the lookups of the concept's own variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lookups/lookups.hpp"
#include "procedure/procedure.hpp"
#include "records/day_count.hpp"

namespace finiquito {

class Policy : public Procedure {
 protected:
  // A variable of the concept being settled, at the concept's own level
  // (level and key "No"), where most of a policy's settings are.
  std::string variable(std::string_view name, uint8_t flag = 0) {
    return VARCPTDEF(TAB_C.Concepto, "No", "No", name, flag);
  }
  // A concept-group setting of the concept being settled (level and key "Ag").
  std::string groupVariable(std::string_view name, uint8_t flag = 0) {
    return VARCPTDEF(TAB_C.Concepto, "Ag", "Ag", name, flag);
  }
  // True when the header's termination reason is marked for the concept
  // ("LdfDfr:Mot_Retiro" at its level).
  bool reasonMarked() { return TOMARMTVRET() != 0; }
};

}  // namespace finiquito
