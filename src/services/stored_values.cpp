/*
 * Decides from a value's storage class and its column's type whether the value is refused, and
 * gives the reason; nullopt means it is accepted, as NULL is for every type.
 */
#include "services/stored_values.hpp"

#include <sqlite3.h>

#include <cmath>
#include <string_view>

#include "finiquito/day_number.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

std::optional<std::string> storedValueProblem(const ColumnInfo& c, const SQLite::Column& v) {
  // Read before getBlob(): that call can convert a number to text, after which SQLite leaves the
  // reported type undefined.
  const int type = v.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  // An empty blob comes as a null pointer with length 0, which a string_view accepts.
  const std::string_view bytes(static_cast<const char*>(v.getBlob()),
                               static_cast<size_t>(v.getBytes()));
  switch (c.type) {
    case ColumnType::Text:
      if (type == SQLITE_BLOB) return std::string(tr("binary data where a text is expected"));
      return textFault(c, bytes);
    case ColumnType::Real:
    case ColumnType::Long: {
      double d = 0;
      switch (type) {
        case SQLITE_INTEGER:
          d = static_cast<double>(v.getInt64());
          break;
        case SQLITE_FLOAT:
          d = v.getDouble();
          if (!std::isfinite(d)) return trf("the value {} is not a finite number", d);
          break;
        case SQLITE_TEXT:
          if (auto why = numberFault(bytes, d)) return why;
          break;
        default:
          return std::string(tr("binary data where a number is expected"));
      }
      // Integer, float and text have each put their number in `d` by here, so one check serves the
      // three.
      if (c.type == ColumnType::Long) return longFault(d);
      return std::nullopt;
    }
    case ColumnType::Date: {
      if (type != SQLITE_TEXT) return std::string(tr("a date must be a text YYYY-MM-DD"));
      DayNumber d;
      return dateFault(bytes, d);
    }
  }
  return std::nullopt;
}

}  // namespace finiquito
