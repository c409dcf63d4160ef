// Texts as characters: the payroll's texts are UTF-8, a field's size counts
// characters (not bytes), and a terminal shows a text by its display width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "finiquito/export.h"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

// The characters of a UTF-8 text (its code points); a byte that is not part
// of a valid UTF-8 sequence counts as one character.
size_t characterCount(std::string_view text);

// Where the first byte that is not part of a valid UTF-8 sequence is
// (std::string_view::npos when the whole text is valid UTF-8).
size_t invalidUtf8At(std::string_view text);

// The first n characters of the text (all of it when shorter), never half a
// character.
std::string_view leftCharacters(std::string_view text, size_t n);

// The columns the text takes on a terminal: two for a wide character (the
// ideographs of East Asian scripts, most emoji), none for a combining mark,
// a control or a format character, one for any other, and one for a byte
// that is not valid UTF-8.
size_t displayWidth(std::string_view text);

// The longest start of the text that takes at most `columns` columns, never
// half a character (a combining mark stays with its letter).
std::string_view fitColumns(std::string_view text, size_t columns);

// The text filled with blanks to `columns` columns: after it (aligned
// left) or before it (aligned right). A wider text is kept whole.
std::string padRight(std::string_view text, size_t columns);
std::string padLeft(std::string_view text, size_t columns);

}  // namespace finiquito

FINIQUITO_CXX_API_END
