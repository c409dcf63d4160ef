// The rules of a stored value (see table_info.hpp).
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "finiquito/table_info.hpp"
#include "finiquito/text.hpp"

namespace finiquito {

std::optional<std::string> textFault(const ColumnInfo& c, std::string_view v) {
  if (v.find('\0') != std::string_view::npos) return std::string("the text holds a NUL character");
  const size_t limit = c.size > 0 ? static_cast<size_t>(c.size - 1) : kUnsizedTextLimit;
  if (v.size() > limit)
    return fmt::format("text of {} characters is longer than the field ({} at most)", v.size(),
                       limit);
  return std::nullopt;
}

std::optional<std::string> dateFault(std::string_view v, DayNumber& out) {
  out = DayNumber{};
  const std::string_view t = rtrim(v);
  if (isBlank(t)) return std::nullopt;
  auto d = DayNumber::parseIso(t);
  if (!d) return fmt::format("'{}' is not a date (YYYY-MM-DD)", v);
  if (!d->isSet())
    return fmt::format("'{}' is earlier than the first date the payroll holds ({})", v,
                       DayNumber(1).iso());
  out = *d;
  return std::nullopt;
}

std::optional<std::string> numberFault(std::string_view v, double& out) {
  out = 0;
  if (isBlank(v)) return std::nullopt;
  auto n = parseNumber(v);
  if (!n) return fmt::format("'{}' is not a number", v);
  out = *n;
  return std::nullopt;
}

std::optional<std::string> longFault(double v) {
  if (!std::isfinite(v)) return std::string("the value is not a finite number");
  if (v != std::trunc(v) || v > std::numeric_limits<int32_t>::max() ||
      v < std::numeric_limits<int32_t>::min())
    return fmt::format("{} is not a whole number of 32 bits", v);
  return std::nullopt;
}

}  // namespace finiquito
