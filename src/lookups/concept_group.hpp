// The member concepts of a concept group (CAD).
#pragma once

#include <string>
#include <string_view>

#include "services/file.hpp"

namespace finiquito {

// Runs `member()` for each row of group `group` (4 characters) whose member
// concept is not blank, in key order, with the row in the CAD buffer; rows
// with a blank concept, such as a group's own row, are skipped. Returns how
// many members ran.
template <class F>
int forEachGroupMember(File<CadRecord>& CAD, std::string_view group, F&& member) {
  int members = 0;
  CAD.clearLow();
  CAD.Grupo = std::string(rtrim(left(group, 4)));
  CAD.set(2);
  while (CAD.next()) {
    if (!same(CAD.Grupo, group)) break;
    if (isBlank(CAD.Concepto)) continue;
    ++members;
    member();
  }
  CAD.endWalk();
  return members;
}

}  // namespace finiquito
