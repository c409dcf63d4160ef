// The library's module globals: each data library holds its own
// (DataLibrary::MOD), as it holds its globals, so a run on one thread's data
// library never sees another's.
#pragma once

#include "finiquito/text.hpp"

namespace finiquito {

struct ModuleGlobals {
  FixedText<1> TIPO_SAL;  // salary type of the concept being settled
  double SAL_CPT = 0;     // salary the concept is paid on
  double SAL_BAS = 0;     // averaged or basic salary
  double SAL_PRO = 0;     // alternative salary
  double FACTOR = 0;      // salary factor of the employee
  double BASE_B = 0;      // settlement base of a concept group
  double REL_2 = 0;       // days of pay per full period of the concept
};

}  // namespace finiquito
