#include "finiquito/characters.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace finiquito {

namespace {

// One step through a UTF-8 text: the code point at i (negative for a byte
// that does not start a valid sequence, which is then taken alone) and the
// position after it.
UChar32 next(std::string_view s, size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  auto at = static_cast<int32_t>(i);
  const int32_t start = at;
  UChar32 c = 0;
  U8_NEXT(p, at, n, c);
  if (c < 0) at = start + 1;
  i = static_cast<size_t>(at);
  return c;
}

int columnsOf(UChar32 c) {
  if (c < 0) return 1;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
      return 0;
    default:
      break;
  }
  // The medial vowels and final consonants of Hangul join the syllable
  // before them.
  if (c >= 0x1160 && c <= 0x11FF) return 0;
  switch (u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

namespace {
// The length of the text's leading run of ASCII bytes, each a character of
// its own (most of the payroll's texts are nothing else).
size_t asciiPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}
}  // namespace

size_t characterCount(std::string_view text) {
  size_t i = asciiPrefix(text), count = i;
  for (; i < text.size(); ++count) next(text, i);
  return count;
}

size_t invalidUtf8At(std::string_view text) {
  for (size_t i = asciiPrefix(text); i < text.size();) {
    const size_t at = i;
    if (next(text, i) < 0) return at;
  }
  return std::string_view::npos;
}

std::string_view leftCharacters(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < text.size(); ++k) next(text, i);
  return text.substr(0, i);
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) width += static_cast<size_t>(columnsOf(next(text, i)));
  return width;
}

std::string_view fitColumns(std::string_view text, size_t columns) {
  size_t width = 0, end = 0;
  for (size_t i = 0; i < text.size();) {
    const auto w = static_cast<size_t>(columnsOf(next(text, i)));
    if (width + w > columns) break;
    width += w;
    end = i;
  }
  return text.substr(0, end);
}

std::string padRight(std::string_view text, size_t columns) {
  std::string s(text);
  s.append(columns - std::min(columns, displayWidth(text)), ' ');
  return s;
}

std::string padLeft(std::string_view text, size_t columns) {
  std::string s(columns - std::min(columns, displayWidth(text)), ' ');
  s.append(text);
  return s;
}

}  // namespace finiquito
