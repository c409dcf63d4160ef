// The common scheme of the balance policies: the concept itself, or each
// member concept of its group in turn, has its balance summed by the policy
// and written as a line under the policy's own concept code when positive.
#pragma once

#include <string>
#include <string_view>

#include "finiquito/decimal.hpp"
#include "lookups/concept_group.hpp"
#include "policies/policy.hpp"

namespace finiquito {

class BalancePolicy : public Policy {
 protected:
  // Adds into `amount` the balances of the working concept GLO.W_CONCEPTO.
  virtual void sum() = 0;
  // The text of the line of the concept just summed.
  virtual std::string note() const = 0;

  // `flag` is the policy's flag for the group variable.
  void settle(uint8_t flag) {
    TBD.AGRUP_CPT_BA = groupVariable("Ldf:Agrup_Cpt_BA", flag);
    if (TBD.AGRUP_CPT_BA.blank())
      settleConcept(TAB_C.Concepto);
    else
      forEachGroupMember(CAD, TBD.AGRUP_CPT_BA, [this] { settleConcept(CAD.Concepto); });
  }

  Amount amount;

 private:
  void settleConcept(std::string_view cpt) {
    amount = 0.0;
    GLO.W_CONCEPTO = std::string(left(cpt, 4));
    if (REC) {
      REC->beginItem();
      REC->note(Term::BalancesOf, {rec::text(Term::Concept, GLO.W_CONCEPTO)});
    }
    sum();
    if (REC) REC->step(Term::Balance, {}, rec::whole(Term::WholeAmount, amount));
    if (amount > 0)
      SVC.GRABARLQD(TAB_C.Concepto, MOD.SAL_CPT, amount, 0, 0, note());
    else if (REC)
      REC->note(Term::NothingToPay);
  }

  struct {
    FixedText<4> AGRUP_CPT_BA;  // concept group (blank = the concept itself)
  } TBD;
};

}  // namespace finiquito
