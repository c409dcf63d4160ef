// Concept variable resolution: a fixed cascade from the most specific
// configuration level to the general one, the first non-blank value winning,
// then one last lookup at the caller's own level and key.
#include <cstring>

#include "finiquito/settlement.hpp"
#include "run/procedure.hpp"

namespace finiquito {

namespace {
constexpr size_t kValueWidth = 20;

class VariableResolution : public Procedure {
 public:
  explicit VariableResolution(DataLibrary& d) : Procedure(d) {}
  std::string resolve(std::string_view cpt, std::string_view levelCode, std::string_view levelKey,
                      std::string_view variableName, uint8_t flag) {
    const std::string payrollKey = EMP.TipoNomina + EMP.ClaseNomina;
    auto lookup = [&](std::string_view level, std::string_view key) {
      return std::string(left(SVC.O_VARCPT(cpt, level, key, variableName, 0), kValueWidth));
    };
    // 1. The probe: the concept's condition at payroll level.
    const std::string probe = upper(SVC.O_VARCPT(cpt, "NM", payrollKey, "Ldf:Condicion", 0));
    if (same(probe, "P")) {
      // 2. Payroll level alone.
      std::string v = lookup("NM", payrollKey);
      if (!isBlank(v)) return v;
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
      for (const auto& level : levels) {
        std::string v = lookup(level[0], level[1]);
        if (!isBlank(v)) return v;
      }
    }
    // 4. The caller's own level, key and flag.
    return std::string(left(SVC.O_VARCPT(cpt, levelCode, levelKey, variableName, flag), kValueWidth));
  }
};
}  // namespace

namespace {
// The memo key: each part preceded by its length, on the stack when it fits.
class ResolutionKey {
 public:
  void add(std::string_view part) {
    const uint32_t n = static_cast<uint32_t>(part.size());
    put(reinterpret_cast<const char*>(&n), sizeof n);
    put(part.data(), part.size());
  }
  void add(uint8_t byte) { put(reinterpret_cast<const char*>(&byte), 1); }
  std::string_view view() const { return heap_.empty() ? std::string_view(stack_, size_) : std::string_view(heap_); }

 private:
  void put(const char* p, size_t n) {
    if (heap_.empty() && size_ + n <= sizeof stack_) {
      if (n) std::memcpy(stack_ + size_, p, n);
      size_ += n;
      return;
    }
    if (heap_.empty()) heap_.assign(stack_, size_);
    heap_.append(p, n);
  }
  char stack_[384];
  size_t size_ = 0;
  std::string heap_;
};
}  // namespace

std::string VARCPTDEF(std::string_view cpt, std::string_view levelCode, std::string_view levelKey,
                      std::string_view variableName, uint8_t flag) {
  // The answer depends only on the arguments, the buffer fields that the
  // cascade reads and the concept-variable index: a run asks the same
  // resolution many times per employee, and it is resolved once.
  DataLibrary& d = DataLibrary::current();
  SettlementServices& svc = d.services();
  ResolutionKey key;
  key.add(cpt);
  key.add(levelCode);
  key.add(levelKey);
  key.add(variableName);
  key.add(flag);
  key.add(d.EMP.TipoNomina);
  key.add(d.EMP.ClaseNomina);
  key.add(d.EMP.CodRS);
  key.add(d.EMP.CodCtb);
  key.add(d.LQE.MotRetiro);
  key.add(d.EMP.TipoSalario);
  key.add(d.EMP.CodHO);
  if (const std::string* kept = svc.keptResolution(key.view())) return *kept;
  std::string value = VariableResolution(d).resolve(cpt, levelCode, levelKey, variableName, flag);
  svc.keepResolution(key.view(), value);
  return value;
}

}  // namespace finiquito
