/*
 * Converts values both ways between the server's text form and StoredValue, choosing the kind by
 * the column's type OID on the way in and by the value's kind on the way out.
 */
#include "store/postgres/values.hpp"

#include <charconv>
#include <cstdlib>

namespace finiquito::pg {

namespace {
// Type OIDs of the server's built-in types.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;
}  // namespace

StoredValue valueOf(const Result& r, int row, int column) {
  // Tested first: a NULL's text is empty and would otherwise read as 0 or a blank.
  if (r.isNull(row, column)) return StoredValue::null();
  const std::string_view text = r.text(row, column);
  switch (PQftype(r.get(), column)) {
    case kInt2:
    case kInt4:
    case kInt8: {
      int64_t v = 0;
      std::from_chars(text.data(), text.data() + text.size(), v);
      return StoredValue::ofInteger(v);
    }
    case kFloat4:
    case kFloat8:
    // A numeric becomes a double too, so digits beyond a double's precision are rounded.
    case kNumeric: {
      // The server's text ends the value (the result holds a NUL after it).
      return StoredValue::ofReal(std::strtod(text.data(), nullptr));
    }
    case kBool:
      return StoredValue::ofInteger(text == "t" ? 1 : 0);
    case kBytea: {
      // The bytes stay in the server's escaped form, which parameterOf hands back unchanged.
      StoredValue v = StoredValue::ofText(text);
      v.kind = StoredValue::Kind::Blob;
      return v;
    }
    default:
      return StoredValue::ofText(text);
  }
}

std::optional<std::string> parameterOf(const StoredValue& v) {
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return std::nullopt;
    case StoredValue::Kind::Integer:
      return std::to_string(v.integer);
    case StoredValue::Kind::Real:
      return realText(v.real);
    case StoredValue::Kind::Text:
    case StoredValue::Kind::Blob:
      break;
  }
  return std::string(v.text);
}

}  // namespace finiquito::pg
