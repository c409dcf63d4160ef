// Concept variable resolution: a fixed cascade from the most specific
// configuration level to the general one, the first non-blank value winning,
// then one last lookup at the caller's own level and key.
#include <cstring>

#include "finiquito/settlement.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {
constexpr size_t kValueWidth = 20;

// Which level of the cascade gave the answer (kept with it, for the
// explanations): the cascade's levels in order, the caller's own level, or
// none (a blank answer).
enum Level : uint8_t { kNM, kRS, kCT, kMT, kRL, kHO, kNo, kCaller, kNone };

class VariableResolution : public Procedure {
 public:
  explicit VariableResolution(DataLibrary& d) : Procedure(d) {}
  SettlementServices::Resolution resolve(std::string_view cpt, std::string_view levelCode,
                                         std::string_view levelKey, std::string_view variableName,
                                         uint8_t flag) {
    const std::string payrollKey = EMP.TipoNomina + EMP.ClaseNomina;
    auto lookup = [&](std::string_view level, std::string_view key) {
      return std::string(left(SVC.O_VARCPT(cpt, level, key, variableName, 0), kValueWidth));
    };
    // 1. The probe: the concept's condition at payroll level.
    const std::string probe = upper(SVC.O_VARCPT(cpt, "NM", payrollKey, "Ldf:Condicion", 0));
    if (same(probe, "P")) {
      // 2. Payroll level alone.
      std::string v = lookup("NM", payrollKey);
      if (!isBlank(v)) return {std::move(v), kNM};
    } else {
      // 3. The cascade.
      const std::string_view levels[7][2] = {
          {"NM", payrollKey},
          {"RS", rtrim(EMP.CodRS)},
          {"CT", rtrim(EMP.CodCtb)},
          {"MT", LQE.MotRetiro},
          {"RL", rtrim(EMP.TipoSalario)},
          {"HO", rtrim(EMP.CodHO)},
          {"No", "No"},
      };
      for (uint8_t i = 0; i < 7; ++i) {
        std::string v = lookup(levels[i][0], levels[i][1]);
        if (!isBlank(v)) return {std::move(v), i};
      }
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
  std::string_view level, key;
  std::string payrollKey;
  switch (a.level) {
    case kNM:
      payrollKey = std::string(in.fields[0]) + std::string(in.fields[1]);
      level = "NM";
      key = payrollKey;
      break;
    case kRS:
      level = "RS";
      key = rtrim(in.fields[2]);
      break;
    case kCT:
      level = "CT";
      key = rtrim(in.fields[3]);
      break;
    case kMT:
      level = "MT";
      key = in.fields[4];
      break;
    case kRL:
      level = "RL";
      key = rtrim(in.fields[5]);
      break;
    case kHO:
      level = "HO";
      key = rtrim(in.fields[6]);
      break;
    case kNo:
      level = "No";
      key = "No";
      break;
    case kCaller:
      level = in.levelCode;
      key = in.levelKey;
      break;
    default:
      break;
  }
  r.variable(in.cpt, in.variable, a.value, level, key, in.flag);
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
      {d.EMP.TipoNomina, d.EMP.ClaseNomina, d.EMP.CodRS, d.EMP.CodCtb, d.LQE.MotRetiro, d.EMP.TipoSalario,
       d.EMP.CodHO}};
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
