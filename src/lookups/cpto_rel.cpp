// Concept relation: the concept's salary type and its days of pay per full
// period, both from the employee's RS level.
#include "lookups/lookups.hpp"
#include "procedure/procedure.hpp"

namespace finiquito {

namespace {
class ConceptRelation : public Procedure {
 public:
  uint8_t run(std::string_view cpt, int32_t warn) {
    // 1. Salary type: the first character of the configured value.
    MOD.TIPO_SAL = std::string(1, firstChar(VARCPTDEF(cpt, "RS", EMP.CodRS, "LdfDfs:Tipo_Sal", 0)));
    // 2. None defined: basic salary, after the warning when asked for.
    if (MOD.TIPO_SAL.blank()) {
      if (warn != 0) {
        message("Concepto Sin Salario Definido " + TAB_C.Concepto.str() + "|" + "Relacion " +
                    EMP.Empleado + " no Matriculada en " + TAB_C.Concepto.str(),
                "", Icon::Question);
      }
      MOD.TIPO_SAL = "B";
      if (REC) REC->note(Term::SalaryTypeDefault);
    }
    // 3. Days of pay per full period, configured in hundredths.
    const double hundredths =
        numericValue(VARCPTDEF(TAB_C.Concepto, "RS", EMP.CodRS, "LdfDfs:Dias_Pag", 0));
    MOD.REL_2 = hundredths / 100.0;
    if (REC) {
      REC->step(Term::SalaryType, {}, rec::text(Term::SalaryType, MOD.TIPO_SAL));
      REC->step(Term::DaysOfPay, {rec::number(Term::ConfiguredHundredths, hundredths)},
                rec::number(Term::DaysOfPay, MOD.REL_2));
    }
    return 0;
  }
};
}  // namespace

uint8_t CPTO_REL(std::string_view cpt, int32_t warn) {
  return ConceptRelation().run(cpt, warn);
}

}  // namespace finiquito
