#include "services/stored_values.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "finiquito/text.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

std::optional<std::string> readStoredText(const SQLite::Column& v, std::string& out) {
  const int type = v.getType();
  if (type == SQLITE_NULL) {
    out.clear();
    return std::nullopt;
  }
  out.assign(static_cast<const char*>(v.getBlob()), static_cast<size_t>(v.getBytes()));
  if (type == SQLITE_BLOB) return std::string("binary data where a text is expected");
  // A field's text ends at its NUL: a stored text that holds one is not a
  // text of the payroll (and would be cut wherever it is passed on as a C
  // string, as in the salary-history statement).
  if (out.find('\0') != std::string::npos) return std::string("the text holds a NUL character");
  return std::nullopt;
}

bool fitsField(std::string_view text, int size) {
  return size <= 0 || text.size() <= static_cast<size_t>(size - 1);
}

std::string tooLongText(size_t length, int size) {
  return trf("text of {} characters is longer than the field ({})", length, size - 1);
}

std::optional<std::string> readStoredNumber(const SQLite::Column& v, double& out) {
  out = 0;
  switch (v.getType()) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      out = static_cast<double>(v.getInt64());
      return std::nullopt;
    case SQLITE_FLOAT:
      out = v.getDouble();
      break;
    case SQLITE_TEXT: {
      const std::string_view t(v.getText(), static_cast<size_t>(v.getBytes()));
      if (isBlank(t)) return std::nullopt;
      auto n = parseNumber(t);
      if (!n) return trf("'{}' is not a number", t);
      out = *n;
      break;
    }
    default:
      return std::string("binary data where a number is expected");
  }
  if (!std::isfinite(out)) return trf("the value {} is not a finite number", out);
  return std::nullopt;
}

std::optional<std::string> wholeNumberProblem(double d) {
  if (d != std::trunc(d) || d > std::numeric_limits<int32_t>::max() ||
      d < std::numeric_limits<int32_t>::min())
    return trf("{} is not a whole number of 32 bits", d);
  return std::nullopt;
}

std::optional<std::string> readStoredDate(const SQLite::Column& v, DayNumber& out) {
  out = DayNumber{};
  const int type = v.getType();
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_TEXT) return std::string("a date must be a text YYYY-MM-DD");
  const std::string_view t(v.getText(), static_cast<size_t>(v.getBytes()));
  auto d = DayNumber::parseIso(rtrim(t));
  if (!d) return trf("'{}' is not a date (YYYY-MM-DD)", t);
  out = *d;
  return std::nullopt;
}

std::optional<std::string> storedValueProblem(const ColumnInfo& c, const SQLite::Column& v) {
  switch (c.type) {
    case ColumnType::Text: {
      std::string text;
      if (auto why = readStoredText(v, text)) return why;
      if (!fitsField(text, c.size)) return tooLongText(text.size(), c.size);
      return std::nullopt;
    }
    case ColumnType::Real: {
      double d = 0;
      return readStoredNumber(v, d);
    }
    case ColumnType::Long: {
      double d = 0;
      if (auto why = readStoredNumber(v, d)) return why;
      return wholeNumberProblem(d);
    }
    case ColumnType::Date: {
      DayNumber d;
      return readStoredDate(v, d);
    }
  }
  return std::nullopt;
}

}  // namespace finiquito
