// Concept salary (in progress: answers as for salary type "B" with no window).
#include "finiquito/settlement.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {
class ConceptSalary : public Procedure {
 public:
  std::string run() {
    MOD.TIPO_SAL = "B";
    MOD.SAL_BAS = LQE.SalarioBase;
    MOD.SAL_PRO = LQE.SalarioBase;
    MOD.SAL_CPT = MOD.SAL_PRO;
    return "B";
  }
};
}  // namespace

std::string HALLARSLRCPT(std::string_view, int32_t, std::string_view, int32_t) { return ConceptSalary().run(); }

}  // namespace finiquito
