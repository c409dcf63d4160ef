// The configuration levels that a concept-variable resolution asks, in order,
// for an employee and a settlement header.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace finiquito {

// The payroll fields that key the levels.
struct LevelFields {
  std::string_view tipoNomina, claseNomina, codRS, codCtb, motRetiro, tipoSalario, codHO;
};

struct LevelPair {
  std::string_view level;
  std::string key;
};

// The level pairs of the cascade, most specific first: payroll type and
// class (NM), RS code, contract type (CT), termination reason (MT), salary
// type (RL), HO code, and the general level (No). When the concept's
// condition at payroll level is "P" only the first (NM) is asked. After
// them a resolution asks the pair its caller names.
struct CascadeLevels {
  std::array<LevelPair, 7> pairs;
  size_t size = 0;
};
CascadeLevels cascadeLevels(const LevelFields& f, bool payrollOnly);

// The key of the payroll level: the payroll type followed by the class.
inline std::string payrollLevelKey(std::string_view tipoNomina, std::string_view claseNomina) {
  return std::string(tipoNomina) + std::string(claseNomina);
}

}  // namespace finiquito
