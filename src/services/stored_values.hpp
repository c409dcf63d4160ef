// What a value stored in a column must be for the data library to read it,
// and the reason when it is not: the one rule for the files that read the
// payroll and for `finiquito check`, which reads every value beforehand.
#pragma once

#include <SQLiteCpp/Column.h>

#include <optional>
#include <string>
#include <string_view>

#include "finiquito/day_number.hpp"
#include "finiquito/table_info.hpp"

namespace finiquito {

// A text: NULL reads blank; binary data and a text holding a NUL character
// are refused. The text is left in `out`.
std::optional<std::string> readStoredText(const SQLite::Column& v, std::string& out);
// Whether a text fits a field of `size` (at most size - 1 characters; 0: no limit).
bool fitsField(std::string_view text, int size);
std::string tooLongText(size_t length, int size);
// A number: NULL and a blank text read 0; a text must be a finite number.
std::optional<std::string> readStoredNumber(const SQLite::Column& v, double& out);
// A number read into a whole number of 32 bits.
std::optional<std::string> wholeNumberProblem(double d);
// A date: NULL and '' are no date; otherwise a text YYYY-MM-DD (trailing
// blanks not significant).
std::optional<std::string> readStoredDate(const SQLite::Column& v, DayNumber& out);

// Everything a column of this type refuses in the value, as one reason.
std::optional<std::string> storedValueProblem(const ColumnInfo& c, const SQLite::Column& v);

}  // namespace finiquito
