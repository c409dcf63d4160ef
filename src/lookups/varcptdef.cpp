// Concept variable resolution: a fixed cascade from the most specific
// configuration level to the general one, the first non-blank value winning,
// then one last lookup at the caller's own level and key.
#include <cstring>

#include "lookups/lookups.hpp"
#include "lookups/variable_levels.hpp"
#include "procedure/procedure.hpp"

namespace finiquito {

CascadeLevels cascadeLevels(const LevelFields& f, bool payrollOnly) {
  CascadeLevels c;
  c.pairs[c.size++] = {"NM", payrollLevelKey(f.tipoNomina, f.claseNomina)};
  if (payrollOnly) return c;
  c.pairs[c.size++] = {"RS", std::string(rtrim(f.codRS))};
  c.pairs[c.size++] = {"CT", std::string(rtrim(f.codCtb))};
  c.pairs[c.size++] = {"MT", std::string(f.motRetiro)};
  c.pairs[c.size++] = {"RL", std::string(rtrim(f.tipoSalario))};
  c.pairs[c.size++] = {"HO", std::string(rtrim(f.codHO))};
  c.pairs[c.size++] = {"No", "No"};
  return c;
}

namespace {
constexpr size_t kValueWidth = 20;

// Which level gave the answer (kept with it, for the explanations): the
// position of its pair in the cascade (0 to 6), the caller's own level, or
// none (a blank answer).
constexpr uint8_t kCaller = 7;
constexpr uint8_t kNone = 8;

LevelFields levelFields(const SettlementServices::ResolutionInputs& in) {
  return {in.fields[0], in.fields[1], in.fields[2], in.fields[3],
          in.fields[4], in.fields[5], in.fields[6]};
}

class VariableResolution : public Procedure {
 public:
  explicit VariableResolution(DataLibrary& d) : Procedure(d) {}
  SettlementServices::Resolution resolve(std::string_view cpt, std::string_view levelCode,
                                         std::string_view levelKey, std::string_view variableName,
                                         uint8_t flag) {
    const std::string payrollKey = payrollLevelKey(EMP.TipoNomina, EMP.ClaseNomina);
    auto lookup = [&](std::string_view level, std::string_view key) {
      return std::string(left(SVC.O_VARCPT(cpt, level, key, variableName, 0), kValueWidth));
    };
    // 1. The probe: the concept's condition at payroll level; "P" asks the
    // payroll level alone (2), anything else the whole cascade (3).
    const std::string probe = upper(SVC.O_VARCPT(cpt, "NM", payrollKey, "Ldf:Condicion", 0));
    const CascadeLevels levels =
        cascadeLevels({EMP.TipoNomina, EMP.ClaseNomina, EMP.CodRS, EMP.CodCtb, LQE.MotRetiro,
                       EMP.TipoSalario, EMP.CodHO},
                      same(probe, "P"));
    for (size_t i = 0; i < levels.size; ++i) {
      std::string v = lookup(levels.pairs[i].level, levels.pairs[i].key);
      if (!isBlank(v)) return {std::move(v), static_cast<uint8_t>(i)};
    }
    // 4. The caller's own level, key and flag.
    std::string v(left(SVC.O_VARCPT(cpt, levelCode, levelKey, variableName, flag), kValueWidth));
    const uint8_t level = isBlank(v) ? kNone : kCaller;
    return {std::move(v), level};
  }
};

// Tells the explanation being recorded which level answered, with the key
// the cascade used for it.
void record(Derivation& r, const SettlementServices::ResolutionInputs& in,
            const SettlementServices::Resolution& a) {
  if (a.level == kCaller) {
    r.variable(in.cpt, in.variable, a.value, in.levelCode, in.levelKey, in.flag);
    return;
  }
  if (a.level == kNone) {
    r.variable(in.cpt, in.variable, a.value, {}, {}, in.flag);
    return;
  }
  const CascadeLevels levels = cascadeLevels(levelFields(in), false);
  const LevelPair& p = levels.pairs[a.level];
  r.variable(in.cpt, in.variable, a.value, p.level, p.key, in.flag);
}
}  // namespace

std::string VARCPTDEF(std::string_view cpt, std::string_view levelCode, std::string_view levelKey,
                      std::string_view variableName, uint8_t flag) {
  // The answer depends only on the arguments, the buffer fields that the
  // cascade reads and the concept-variable index: a run asks the same
  // resolution many times per employee, and it is resolved once.
  DataLibrary& d = DataLibrary::current();
  SettlementServices& svc = d.services();
  const SettlementServices::ResolutionInputs inputs{
      cpt,
      levelCode,
      levelKey,
      variableName,
      flag,
      {d.EMP.TipoNomina, d.EMP.ClaseNomina, d.EMP.CodRS, d.EMP.CodCtb, d.LQE.MotRetiro,
       d.EMP.TipoSalario, d.EMP.CodHO}};
  Derivation* const r = derivation();
  if (const SettlementServices::Resolution* kept = svc.keptResolution(inputs)) {
    if (r) record(*r, inputs, *kept);
    return kept->value;
  }
  SettlementServices::Resolution answer =
      VariableResolution(d).resolve(cpt, levelCode, levelKey, variableName, flag);
  svc.keepResolution(inputs, answer);
  if (r) record(*r, inputs, answer);
  return std::move(answer.value);
}

}  // namespace finiquito
