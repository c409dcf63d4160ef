// How the office's spreadsheets are read: the separator of the values, the
// encoding of the file, the form of the dates and of the decimal numbers.
// The bytes are turned into UTF-8 text before the CSV reader sees them, and
// each value into the form the store keeps before it is checked against its
// column.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "finiquito/table_info.hpp"

namespace finiquito::app {

enum class Encoding { Utf8, Windows1252, Latin1 };
enum class DateForm { Iso, DayMonthYear };

struct CsvFormat {
  char delimiter = ',';
  Encoding encoding = Encoding::Utf8;
  DateForm dates = DateForm::Iso;
  bool decimalComma = false;  // 1.234,56: a comma before the decimals, dots between thousands
};

// The names the command line takes: "," ";" "tab" (or a tab character);
// "UTF-8", "Windows-1252" (cp1252), "ISO-8859-1" (latin1), in any case;
// "iso" (YYYY-MM-DD) and "dd/mm/yyyy". nullopt for anything else.
std::optional<char> parseDelimiter(std::string_view name);
std::optional<Encoding> parseEncoding(std::string_view name);
std::optional<DateForm> parseDateForm(std::string_view name);
const char* encodingName(Encoding encoding);

// The bytes of `source`, in `encoding`, as UTF-8 text. The first byte that
// is not valid in the encoding stops the reading with an Error naming the
// file (`name`), the line and the byte; so does a file in UTF-16, and a file
// that starts with the UTF-8 byte order mark when another encoding is said.
// The Error reaches the reader of this stream (its exceptions include
// badbit).
class DecodedInput : public std::istream {
 public:
  DecodedInput(std::istream& source, Encoding encoding, std::string name);
  ~DecodedInput() override;
  DecodedInput(const DecodedInput&) = delete;
  DecodedInput& operator=(const DecodedInput&) = delete;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

// The whole file as UTF-8 text (see DecodedInput).
std::string readDecoded(const std::string& file, Encoding encoding);

// A value of the file in the form the store keeps for its column: a date
// dd/mm/yyyy as YYYY-MM-DD, a number with a decimal comma with a point (in
// the number columns and in the Valor of the variable tables). Blank values
// and \N stay as they are. The reason when the value is not in the form the
// file declares (the value is then left as it was).
std::optional<std::string> toStoredForm(const TableInfo& table, const ColumnInfo& column,
                                        const CsvFormat& format, std::string& value);

}  // namespace finiquito::app
