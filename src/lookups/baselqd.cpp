// Settlement base of a concept group: the signed sum of the first amounts of
// the lines that the run has written for the group's members on the
// termination date, left in MOD.BASE_B.
#include "lookups/concept_group.hpp"
#include "lookups/lookups.hpp"
#include "procedure/procedure.hpp"

namespace finiquito {

namespace {
class SettlementBase : public Procedure {
 public:
  void run(std::string_view cpt, std::string_view groupCode) {
    MOD.BASE_B = 0;
    const int members = forEachGroupMember(CAD, groupCode, [this] { addMemberLines(); });
    if (members == 0)
      message("Agrupacion " + std::string(groupCode) + " del " + std::string(cpt) +
              " Sin Conceptos - Revise");
    if (REC)
      REC->step(Term::GroupBase,
                {rec::text(Term::ConceptGroup, groupCode), rec::number(Term::Members, members)},
                rec::money(Term::GroupBase, MOD.BASE_B));
  }

 private:
  // The lines of the member in the CAD buffer, added or subtracted by its sign.
  void addMemberLines() {
    // The lines are dated the real termination date.
    const DayNumber terminationDay = realTerminationDate();
    const bool add = same(CAD.Signo, "+");
    int lines = 0;
    SVC.writeHeldLines();  // the walk reads the lines written so far
    LQD.clearLow();
    LQD.Empleado = EMP.Empleado;
    LQD.Fecha = terminationDay;
    LQD.Concepto = CAD.Concepto;
    LQD.set(3);
    while (LQD.next()) {
      if (!same(LQD.Empleado, EMP.Empleado) || LQD.Fecha != terminationDay ||
          !same(LQD.Concepto, CAD.Concepto))
        break;
      MOD.BASE_B = add ? MOD.BASE_B + LQD.Valor1 : MOD.BASE_B - LQD.Valor1;
      ++lines;
      if (REC)
        REC->step(Term::GroupMemberLine,
                  {rec::text(Term::Concept, CAD.Concepto),
                   rec::phrase(Term::Sign, add ? Term::Adds : Term::Subtracts),
                   rec::whole(Term::LineAmount, LQD.Valor1),
                   rec::flag(Term::EnteredByHand, !isBlank(LQD.Marca))},
                  rec::money(Term::RunningTotal, MOD.BASE_B));
    }
    LQD.endWalk();
    if (REC && lines == 0)
      REC->note(Term::GroupMemberWithoutLine,
                {rec::text(Term::Concept, CAD.Concepto),
                 rec::phrase(Term::Sign, add ? Term::Adds : Term::Subtracts)});
  }
};
}  // namespace

void BASELQD(std::string_view cpt, std::string_view groupCode) {
  SettlementBase().run(cpt, groupCode);
}

}  // namespace finiquito
