// Texts as the runtime treats them: comparison is exact and case-sensitive
// with trailing blanks not significant; assignment to a fixed-width text
// keeps the first characters and blank-pads; text read as a number gives 0
// when it is not a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "finiquito/characters.hpp"
#include "finiquito/export.h"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

std::string_view rtrim(std::string_view s);
// Blank: empty or all blanks.
bool isBlank(std::string_view s);
// Runtime comparison: equal but for trailing blanks.
bool same(std::string_view a, std::string_view b);
// Runtime ordering by character codes, trailing blanks not significant.
int compareText(std::string_view a, std::string_view b);
std::string upper(std::string_view s);
// The first n characters of s (all of s when shorter), never half a UTF-8
// character.
std::string_view left(std::string_view s, size_t n);
// First character, or a blank for an empty text.
char firstChar(std::string_view s);

// Numeric value of a text: optional blanks, sign, digits with an optional
// decimal point and exponent, optional blanks. Anything else, or a value that
// is not finite, gives 0.
double numericValue(std::string_view s);
// The same form, strictly: nullopt for a text that is not a finite number.
std::optional<double> parseNumber(std::string_view s);
// A double stored into a 32-bit integer: the fraction dropped toward zero,
// saturated at the limits of the type (0 for a value that is not a number).
int32_t toLong(double v);
// Numeric value of a text stored into a 32-bit integer.
int32_t longValue(std::string_view s);
// Numeric value of a text stored into a byte: the low 8 bits of its whole part.
uint8_t byteValue(std::string_view s);
// A double stored into a 16-bit unsigned count: fraction dropped, saturated
// to 0..65535 (a count past the top stays at 65535 instead of wrapping round).
uint16_t toUShort(double v);

// Exactly N characters (of any UTF-8 length), blank-padded.
template <size_t N>
class FixedText {
 public:
  FixedText() { s_.assign(N, ' '); }
  FixedText(std::string_view v) { assign(v); }  // NOLINT: assignment semantics
  FixedText& operator=(std::string_view v) {
    assign(v);
    return *this;
  }
  void assign(std::string_view v) {
    const std::string_view kept = left(v, N);
    s_.assign(kept);
    s_.append(N - characterCount(kept), ' ');
  }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }
  operator std::string_view() const { return s_; }  // NOLINT
  bool blank() const { return isBlank(s_); }
  friend bool operator==(const FixedText& a, std::string_view b) { return same(a.s_, b); }

 private:
  std::string s_;
};

}  // namespace finiquito

FINIQUITO_CXX_API_END
