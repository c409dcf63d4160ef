/*
 * Decides whether a stored value reads as its column's type: the reason when it does not, nullopt
 * when it does. The kind of storage is judged first, then the content goes to textFault,
 * numberFault, longFault or dateFault, whose answer is returned unchanged.
 */
#include "store/stored_values.hpp"

#include <cmath>
#include <string_view>

#include "finiquito/day_number.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"

namespace finiquito {

std::optional<std::string> storedValueProblem(const ColumnInfo& c, const StoredValue& v) {
  using Kind = StoredValue::Kind;
  const Kind type = v.kind;
  // A null passes for every column type; whether the column may be null is not asked here.
  if (type == Kind::Null) return std::nullopt;
  const std::string_view bytes = v.text;
  switch (c.type) {
    case ColumnType::Text:
      if (type == Kind::Blob) return std::string(tr("binary data where a text is expected"));
      return textFault(c, bytes);
    case ColumnType::Real:
    case ColumnType::Long: {
      double d = 0;
      switch (type) {
        case Kind::Integer:
          d = static_cast<double>(v.integer);
          break;
        case Kind::Real:
          d = v.real;
          if (!std::isfinite(d)) return trf("the value {} is not a finite number", d);
          break;
        case Kind::Text:
          if (auto why = numberFault(bytes, d)) return why;
          break;
        default:
          return std::string(tr("binary data where a number is expected"));
      }
      // A Long column takes integers, reals and numeric texts alike, so longFault judges the
      // number in d, however it was stored.
      if (c.type == ColumnType::Long) return longFault(d);
      return std::nullopt;
    }
    case ColumnType::Date: {
      if (type != Kind::Text) return std::string(tr("a date must be a text YYYY-MM-DD"));
      DayNumber d;
      return dateFault(bytes, d);
    }
  }
  return std::nullopt;
}

}  // namespace finiquito
