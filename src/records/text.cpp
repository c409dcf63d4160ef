/*
 * Compares, trims and converts the texts held in the payroll tables. Comparison rests on rtrim:
 * trailing blanks do not count, so a padded value and a bare one are equal. Conversion rests on
 * parseNumber, which alone decides what is a number; numericValue turns its refusals into 0, and
 * longValue and byteValue build on that. The narrowing functions differ on values that do not fit:
 * toLong and toUShort stop at the limit of the type, while byteValue wraps around. The functions
 * keep no state, so they can be called in any order.
 */
#include "finiquito/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace finiquito {

// Removes blanks only, not tabs or line ends. The result is a view into the caller's characters,
// so it must not outlive them; a text of nothing but blanks gives an empty view.
std::string_view rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// An empty text is blank too. A tab is not, although parseNumber skips tabs at both ends.
bool isBlank(std::string_view s) {
  return rtrim(s).empty();
}

// Leading blanks and case do count: "AB" equals "AB  " but not " AB" or "ab". The answer agrees
// with compareText() returning 0, so equality and order can be used together.
bool same(std::string_view a, std::string_view b) {
  return rtrim(a) == rtrim(b);
}

// Gives -1, 0 or 1 in byte order after trimming both ends of the comparison alike. Changing the
// trimming here without changing same() would make the two disagree about which texts are equal.
int compareText(std::string_view a, std::string_view b) {
  a = rtrim(a);
  b = rtrim(b);
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The bytes are compared as unsigned because char may be signed: the bytes of an accented
    // UTF-8 letter would then be negative and sort before "A" instead of after "z".
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // Reached when one text begins with the other or both are equal. The shorter one comes first, so
  // "LD" sorts before "LD1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Changes only a to z, independently of the locale. The bytes of a UTF-8 letter such as ñ fall
// outside that range and stay as they are, so the length never changes and the text remains valid,
// but "ñ" and "Ñ" still differ.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// The cut is left to leftCharacters(), so a change in how characters are counted belongs there.
std::string_view left(std::string_view s, size_t n) {
  return leftCharacters(s, n);
}

// An empty text answers a blank, the same as a text of blanks, so a caller can test a one-letter
// code without checking the length first. It returns a single byte: for a text that begins with an
// accented letter that is only part of the letter.
char firstChar(std::string_view s) {
  return s.empty() ? ' ' : s[0];
}

// A text that is blank or not a number gives 0, which cannot be told apart from a real "0". Where
// the difference matters, call parseNumber().
double numericValue(std::string_view s) {
  return parseNumber(s).value_or(0.0);
}

// Accepts a whole text as one decimal number or refuses it: " -12.5 " gives -12.5 and "1e3" gives
// 1000, while "12 kg" and "1,5" give nullopt. The decimal separator is the point whatever the
// locale.
std::optional<double> parseNumber(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  s = s.substr(b, e - b);
  // A blank text is not a number here; numericValue() is what turns it into 0.
  if (s.empty()) return std::nullopt;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus. The
  // check that follows requires a digit or a point, so a second sign, as in "+-5", is refused.
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only plain decimal forms: no "inf", "nan" or hexadecimal.
  if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // All three tests are needed: the error code catches a lone "." and a value too large for a
  // double, such as "1e400"; the end pointer catches characters left over, as in "0x10", where
  // reading stops after the 0; and the last keeps the promise that a returned number is finite.
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

// Drops the fraction towards zero and holds the result within 32 bits: -1.9 gives -1 and
// 3000000000 gives 2147483647. NaN gives 0.
int32_t toLong(double v) {
  // NaN has to be handled first: it fails both limit tests below and would reach the cast, whose
  // result is undefined for it.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  // The limits are tested while the value is still a double, because casting a double outside the
  // range of the integer is undefined behaviour. Both limits are represented exactly as doubles,
  // so the tests lose nothing to rounding.
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Combines the rules of its two steps: a text that is not a number gives 0, and a number too large
// stops at the 32-bit limit instead of failing.
int32_t longValue(std::string_view s) {
  return toLong(numericValue(s));
}

// Keeps the whole part modulo 256 instead of stopping at 255: "300" gives 44 and "256" gives 0. A
// text that is not a number gives 0.
uint8_t byteValue(std::string_view s) {
  double w = std::trunc(numericValue(s));
  double m = std::fmod(w, 256.0);
  // std::fmod keeps the sign of its first argument, so a negative remainder is moved into 0 to 255
  // before the cast: "-1" leaves -1 and becomes 255.
  if (m < 0) m += 256.0;
  return static_cast<uint8_t>(m);
}

// Negative values and NaN give 0 and anything from 65535 up gives 65535; between them the cast
// drops the fraction, so 12.9 gives 12. The tests come before the cast because it is undefined for
// a value that does not fit.
uint16_t toUShort(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v);
}

}  // namespace finiquito
