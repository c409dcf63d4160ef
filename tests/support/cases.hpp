// Tables of cases: every table of the tests runs through forEachCase. Each
// case runs under a trace that names it (its `name` member, else its row
// number), and a fatal assertion ends only its own case, never the rows
// after it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace finiquito::testing {

// What a failure says of the case: its name, else the value itself when it
// prints, else its row.
template <class Case>
std::string caseName(const Case& c, size_t row) {
  if constexpr (requires { std::string(c.name); })
    return "case \"" + std::string(c.name) + "\"";
  else if constexpr (std::is_arithmetic_v<Case> || std::is_convertible_v<Case, std::string>)
    return "case " + ::testing::PrintToString(c);
  else
    return "row " + std::to_string(row + 1) + " of the table";
}

// Runs `body(c)` for every case `c` of `cases`.
template <class Cases, class Body>
void forEachCase(const Cases& cases, Body&& body) {
  size_t row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(caseName(c, row++));
    body(c);
  }
}

}  // namespace finiquito::testing
