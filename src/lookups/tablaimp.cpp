// Range table test: whether a range of a TIM table holds a value. The caller
// opens the TIM file; the matching row stays in its buffer.
#include "lookups/lookups.hpp"
#include "lookups/range_table.hpp"
#include "procedure/procedure.hpp"

namespace finiquito {

namespace {
class RangeTableTest : public Procedure {
 public:
  uint8_t run(int32_t value, std::string_view tableCode) {
    return findRange(TIM, tableCode, static_cast<double>(value)).found ? 1 : 0;
  }
};
}  // namespace

uint8_t TABLAIMP(int32_t value, std::string_view tableCode) {
  return RangeTableTest().run(value, tableCode);
}

}  // namespace finiquito
