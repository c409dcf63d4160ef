// The policy codes that the concept dispatch knows.
#pragma once

#include <string_view>
#include <vector>

namespace finiquito {

// True when the dispatch settles a queue entry with this policy code
// (compared as the dispatch compares it: letters of any case, trailing
// blanks not significant).
bool isPolicyCode(std::string_view policy);
// Every policy code, in the order of the dispatch table.
std::vector<std::string_view> policyCodes();

}  // namespace finiquito
