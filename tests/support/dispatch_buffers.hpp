// For tests that call a lookup or a policy directly: the buffers as the
// dispatch leaves them (parameters, the employee, its payroll type, its
// header, and the concept as the current queue entry).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "services/file.hpp"

namespace finiquito::testing {

inline void loadDispatchBuffers(DataLibrary& d, const std::string& employee,
                                const std::string& cpt) {
  d.loadParameters();
  d.EMP.clear();
  d.EMP.Empleado = employee;
  ASSERT_TRUE(d.EMP.get(1)) << "no employee " << employee;
  d.TNM.clear();
  d.TNM.Codigo = d.EMP.TipoNomina;
  ASSERT_TRUE(d.TNM.get(1)) << "no payroll type " << d.EMP.TipoNomina;
  d.LQE.clear();
  d.LQE.Empleado = employee;
  ASSERT_TRUE(d.LQE.get(1)) << "no header for " << employee;
  d.TAB_C.clearQueue();
  d.TAB_C.add(TabCEntry{FixedText<4>(cpt), "", "", "", ""});
  ASSERT_TRUE(d.TAB_C.fetch(1));
}

}  // namespace finiquito::testing
