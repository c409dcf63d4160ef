// Concept dispatch: every entry of the concept queue, in order, tested for
// its origin and condition and handed to the policy its code names.
#include <fmt/format.h>

#include <array>
#include <string_view>
#include <tuple>

#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "i18n/translate.hpp"
#include "lookups/lookups.hpp"
#include "policies/policies.hpp"
#include "run/policy_codes.hpp"
#include "run/settlement_run.hpp"

namespace finiquito {

namespace {
// The exported lookups and policies are declared for embedders
// (finiquito/settlement.hpp) and for the layers that call them
// (lookups/lookups.hpp, policies/policies.hpp): taking each one's address
// compiles only while both declare one and the same function.
[[maybe_unused]] constexpr std::tuple kDeclaredTwice{
    &VARCPTDEF,   &HALLARSLRCPT, &CPTO_REL, &BASELQD, &TABLAIMP, &TOMARAPE,
    &TOMARMTVRET, &VEAULTPAG,    &LD001,    &LD002,   &LD003,    &LD004};

struct PolicyEntry {
  std::string_view code;
  void (*run)();
};

constexpr std::array<PolicyEntry, 12> kPolicies{{
    {"LD001", LD001},
    {"LD002", LD002},
    {"LD003", LD003},
    {"LD004", LD004},
    {"LD005", LD005},
    {"LD006", LD006},
    {"LD007", LD007},
    {"LD008", LD008},
    {"LD009", LD009},
    {"LD015", LD015},
    {"LD016", LD016},
    {"LD017", LD017},
}};
// The entry of a queue's policy code, compared as the dispatch compares it.
const PolicyEntry* findPolicy(std::string_view policy) {
  const std::string code = upper(policy);
  const PolicyEntry* found = nullptr;
  for (const PolicyEntry& p : kPolicies)
    if (same(code, p.code)) found = &p;
  return found;
}
}  // namespace

bool isPolicyCode(std::string_view policy) {
  return findPolicy(policy) != nullptr;
}

std::vector<std::string_view> policyCodes() {
  std::vector<std::string_view> codes;
  for (const PolicyEntry& p : kPolicies) codes.push_back(p.code);
  return codes;
}

void SettlementRun::dispatch() {
  // The employee's contract type is in CTB (a blank record when there is
  // none): read with the employee by the eligibility checks.
  const size_t n = TAB_C.size();
  for (LOC.IdxConcepto = 1; static_cast<size_t>(LOC.IdxConcepto) <= n; ++LOC.IdxConcepto) {
    TAB_C.fetch(static_cast<size_t>(LOC.IdxConcepto));
    if (REC)
      REC->beginSection(Derivation::SectionKind::Concept, LOC.IdxConcepto, TAB_C.Concepto,
                        TAB_C.Politica);
    LOC.Origen = VARCPTDEF(TAB_C.Concepto, "No", "No", "Ldf:Origen", 0);
    if (!LOC.Origen.blank()) {
      if (isBlank(VARCPTDEF(TAB_C.Concepto, "NM", EMP.TipoNomina + EMP.ClaseNomina, "Ldf:Condicion",
                            0))) {
        if (REC) REC->note(Term::NotForThisPayroll, {rec::text(Term::Origin, LOC.Origen)});
        continue;
      }
    }
    MOD.SAL_BAS = LQE.SalarioBase;
    MOD.SAL_CPT = LQE.SalarioBase;

    if (const PolicyEntry* found = findPolicy(TAB_C.Politica)) {
      try {
        found->run();
      } catch (const DataError& e) {
        // Say which concept met the bad value.
        throw e.withContext(trf("concept {} ({}): ", rtrim(TAB_C.Concepto.str()), found->code));
      }
    } else {
      message("Politica de Liquidacion Definitiva " + std::string(rtrim(TAB_C.Politica)) +
                  " No encontrada",
              "Liquidacion Concepto " + TAB_C.Concepto.str(), Icon::Question);
    }
  }
}

}  // namespace finiquito
