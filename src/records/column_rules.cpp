// The rules of a stored value (see tables.hpp).
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"

namespace finiquito {

std::optional<std::string> textFault(const ColumnInfo& c, std::string_view v) {
  const size_t limit = c.size > 0 ? static_cast<size_t>(c.size - 1) : kUnsizedTextLimit;
  // Most texts are ASCII without a NUL: one byte a character, checked in one pass.
  size_t plain = 0;
  for (; plain < v.size(); ++plain) {
    const auto b = static_cast<unsigned char>(v[plain]);
    if (b == 0 || b >= 0x80) break;
  }
  if (plain == v.size() && v.size() <= limit) return std::nullopt;
  if (v.find('\0') != std::string_view::npos)
    return std::string(tr("the text holds a NUL character"));
  // The payroll's texts are UTF-8: their sizes count characters, and the
  // statements show them.
  if (const size_t at = invalidUtf8At(v); at != std::string_view::npos)
    return trf("the text is not valid UTF-8 (its byte {} is {:02X})", at + 1,
               static_cast<unsigned char>(v[at]));
  const size_t characters = characterCount(v);
  if (characters > limit)
    return trf("text of {} characters is longer than the field ({} at most)", characters, limit);
  return std::nullopt;
}

std::optional<std::string> dateFault(std::string_view v, DayNumber& out) {
  out = DayNumber{};
  const std::string_view t = rtrim(v);
  if (isBlank(t)) return std::nullopt;
  auto d = DayNumber::parseIso(t);
  if (!d) return trf("'{}' is not a date (YYYY-MM-DD)", v);
  if (!d->isSet())
    return trf("'{}' is earlier than the first date the payroll holds ({})", v, DayNumber(1).iso());
  out = *d;
  return std::nullopt;
}

std::optional<std::string> numberFault(std::string_view v, double& out) {
  out = 0;
  if (isBlank(v)) return std::nullopt;
  auto n = parseNumber(v);
  if (!n) {
    // A number too large for a double is a number, but not a finite one.
    const std::string_view t = rtrim(v);
    const bool decimal = !t.empty() &&
                         t.find_first_not_of(" \t+-.0123456789eE") == std::string_view::npos &&
                         t.find_first_of("0123456789") != std::string_view::npos;
    return decimal ? trf("'{}' is not a finite number", v) : trf("'{}' is not a number", v);
  }
  out = *n;
  return std::nullopt;
}

std::optional<std::string> longFault(double v) {
  if (!std::isfinite(v)) return trf("the value {} is not a finite number", v);
  if (v != std::trunc(v) || v > std::numeric_limits<int32_t>::max() ||
      v < std::numeric_limits<int32_t>::min())
    return trf("{} is not a whole number of 32 bits", v);
  return std::nullopt;
}

}  // namespace finiquito
