// The office's spreadsheets turned into what the CSV reader and the store
// take: UTF-8 text (converted by iconv from Windows-1252 or ISO-8859-1,
// checked when it is UTF-8 already), dates as YYYY-MM-DD and numbers with a
// decimal point.
#include "app/csv_input.hpp"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "finiquito/characters.hpp"
#include "finiquito/day_number.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"

namespace finiquito::app {

namespace {

std::string lowered(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<char> parseDelimiter(std::string_view name) {
  const std::string n = lowered(name);
  if (n == "," || n == "comma") return ',';
  if (n == ";" || n == "semicolon") return ';';
  if (n == "\t" || n == "tab" || n == "\\t") return '\t';
  return std::nullopt;
}

std::optional<Encoding> parseEncoding(std::string_view name) {
  std::string n;
  for (char c : lowered(name))
    if (c != '-' && c != '_' && c != ' ') n.push_back(c);
  if (n == "utf8") return Encoding::Utf8;
  if (n == "windows1252" || n == "cp1252") return Encoding::Windows1252;
  if (n == "iso88591" || n == "latin1") return Encoding::Latin1;
  return std::nullopt;
}

std::optional<DateForm> parseDateForm(std::string_view name) {
  const std::string n = lowered(name);
  if (n == "iso" || n == "yyyy-mm-dd") return DateForm::Iso;
  if (n == "dd/mm/yyyy" || n == "dd/mm/aaaa") return DateForm::DayMonthYear;
  return std::nullopt;
}

const char* encodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Windows1252:
      return "Windows-1252";
    case Encoding::Latin1:
      return "ISO-8859-1";
  }
  return "";
}

// --- decoding ----------------------------------------------------------------

class DecodedInput::Buffer : public std::streambuf {
 public:
  Buffer(std::istream& source, Encoding encoding, std::string name)
      : source_(source), encoding_(encoding), name_(std::move(name)) {
    if (encoding_ == Encoding::Utf8) return;
    converter_ =
        ::iconv_open("UTF-8", encoding_ == Encoding::Windows1252 ? "WINDOWS-1252" : "ISO-8859-1");
    if (converter_ == reinterpret_cast<iconv_t>(-1))
      throw Error(trf("{}: this system cannot convert from {} ({})", name_, encodingName(encoding_),
                      std::strerror(errno)));
  }
  ~Buffer() override {
    if (converter_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(converter_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      if (!readMore()) return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  // Reads and converts the next piece of the file; false at its end.
  bool readMore() {
    if (ended_) return false;
    const size_t carried = raw_.size();
    raw_.resize(carried + kChunk);
    source_.read(raw_.data() + carried, static_cast<std::streamsize>(kChunk));
    if (source_.bad()) throw Error(trf("cannot read {}", name_));
    raw_.resize(carried + static_cast<size_t>(source_.gcount()));
    ended_ = source_.gcount() < static_cast<std::streamsize>(kChunk);
    if (!started_) {
      started_ = true;
      checkStart();
    }
    text_.clear();
    const size_t used = encoding_ == Encoding::Utf8 ? checkUtf8() : convert();
    count(raw_.data(), used);
    raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(used));
    if (ended_ && !raw_.empty()) refuse(0);  // a character cut by the end of the file
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return !text_.empty() || !ended_;
  }

  // What the first bytes say of the file's encoding.
  void checkStart() {
    const std::string_view start(raw_.data(), std::min<size_t>(raw_.size(), 3));
    if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF")
      throw Error(
          trf("{}: the file is in UTF-16 (it starts with the byte order mark {}); save it as CSV "
              "in UTF-8 "
              "or Windows-1252",
              name_, start[0] == '\xFF' ? "FF FE" : "FE FF"));
    if (encoding_ != Encoding::Utf8 && start == "\xEF\xBB\xBF")
      throw Error(
          trf("{}: the file starts with the byte order mark of UTF-8, so it is in UTF-8, not {}; "
              "load it "
              "with --encoding UTF-8",
              name_, encodingName(encoding_)));
  }

  // The valid UTF-8 at the start of raw_, passed on as it is: the number of
  // bytes taken (a character cut by the end of the piece waits for the next).
  size_t checkUtf8() {
    const std::string_view raw(raw_.data(), raw_.size());
    size_t valid = raw.size();
    const size_t bad = invalidUtf8At(raw);
    if (bad != std::string_view::npos) {
      // The last bytes of a piece may be a character that the next completes.
      if (ended_ || raw.size() - bad >= 4) refuse(bad);
      valid = bad;
    }
    text_.assign(raw_.data(), valid);
    return valid;
  }

  // raw_ converted by iconv; every byte of these encodings is one character.
  size_t convert() {
    text_.resize(raw_.size() * 3);
    char* in = raw_.data();
    size_t inLeft = raw_.size();
    char* out = text_.data();
    size_t outLeft = text_.size();
    if (::iconv(converter_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
      refuse(static_cast<size_t>(in - raw_.data()));
    text_.resize(text_.size() - outLeft);
    return raw_.size();
  }

  // Keeps the line and the byte of the line that the bytes reach.
  void count(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (c == '\n' && afterCr_) {
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      if (c == '\n' || c == '\r') {
        ++line_;
        byte_ = 0;
      } else {
        ++byte_;
      }
    }
    offset_ += static_cast<long long>(n);
  }

  // The byte at `at` of raw_ is not valid in the encoding.
  [[noreturn]] void refuse(size_t at) {
    count(raw_.data(), at);
    std::string shown;
    const size_t length = encoding_ == Encoding::Utf8 ? std::min<size_t>(raw_.size() - at, 4) : 1;
    for (size_t i = 0; i < length; ++i) {
      const auto b = static_cast<unsigned char>(raw_[at + i]);
      if (i > 0 && (encoding_ != Encoding::Utf8 || (b & 0xC0) != 0x80)) break;
      shown += fmt::format("{}{:02X}", shown.empty() ? "" : " ", b);
    }
    throw Error(
        trf("{} line {}, byte {} (byte {} of the file): {} is not valid {}; say the file's "
            "encoding with "
            "--encoding (UTF-8, Windows-1252 or ISO-8859-1)",
            name_, line_, byte_ + 1, offset_ + 1, shown, encodingName(encoding_)));
  }

  std::istream& source_;
  Encoding encoding_;
  std::string name_;
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
  std::vector<char> raw_;  // bytes read and not yet converted
  std::string text_;       // the UTF-8 text being read
  bool started_ = false, ended_ = false;
  long line_ = 1;         // the line of the next byte
  long byte_ = 0;         // bytes of that line before it
  long long offset_ = 0;  // bytes of the file before it
  bool afterCr_ = false;
};

DecodedInput::DecodedInput(std::istream& source, Encoding encoding, std::string name)
    : std::istream(nullptr), buffer_(std::make_unique<Buffer>(source, encoding, std::move(name))) {
  rdbuf(buffer_.get());
  exceptions(std::ios::badbit);
}

DecodedInput::~DecodedInput() = default;

std::string readDecoded(const std::string& file, Encoding encoding) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(trf("cannot read {}", file));
  DecodedInput decoded(in, encoding, file);
  std::string text;
  std::vector<char> piece(64 * 1024);
  while (decoded.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
         decoded.gcount() > 0)
    text.append(piece.data(), static_cast<size_t>(decoded.gcount()));
  return text;
}

// --- values --------------------------------------------------------------------

namespace {

// A number written with a decimal comma (1234,5 or 1.234,5; dots only
// between groups of three digits) with a decimal point instead (1234.5).
std::optional<std::string> pointOfDecimalComma(std::string_view v) {
  std::string out;
  size_t i = 0;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) out.push_back(v[i++]);
  const size_t comma = v.find(',', i);
  const std::string_view whole =
      v.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
  if (whole.empty()) return std::nullopt;
  const size_t dot = whole.find('.');
  if (dot != std::string_view::npos) {
    // Thousands: 1 to 3 digits, then groups of a dot and three digits.
    if (dot < 1 || dot > 3 || (whole.size() - dot) % 4 != 0) return std::nullopt;
    for (size_t k = 0; k < whole.size(); ++k)
      if (k >= dot && (k - dot) % 4 == 0 ? whole[k] != '.' : !isDigit(whole[k]))
        return std::nullopt;
  } else {
    for (char c : whole)
      if (!isDigit(c)) return std::nullopt;
  }
  for (char c : whole)
    if (c != '.') out.push_back(c);
  if (comma != std::string_view::npos) {
    const std::string_view decimals = v.substr(comma + 1);
    if (decimals.empty()) return std::nullopt;
    out.push_back('.');
    for (char c : decimals) {
      if (!isDigit(c)) return std::nullopt;
      out.push_back(c);
    }
  }
  return out;
}

bool isVariableValue(const TableInfo& t, const ColumnInfo& c) {
  const std::string table = t.name, column = c.name;
  return c.type == ColumnType::Text && column == "Valor" &&
         (table == "VARCPT" || table == "VSV" || table == "OGR");
}

}  // namespace

std::optional<std::string> toStoredForm(const TableInfo& table, const ColumnInfo& column,
                                        const CsvFormat& format, std::string& value) {
  const std::string_view v = trimmed(value);
  if (v.empty() || value == "\\N") return std::nullopt;
  const bool number = column.type == ColumnType::Real || column.type == ColumnType::Long;
  if (column.type == ColumnType::Date) {
    const auto day = DayNumber::parseDayMonthYear(v);
    if (format.dates == DateForm::Iso) {
      if (day)
        return trf(
            "'{}' is not a date YYYY-MM-DD (a file with dates dd/mm/yyyy is loaded with "
            "--date-format "
            "dd/mm/yyyy)",
            value);
      return std::nullopt;
    }
    if (!day) return trf("'{}' is not a date dd/mm/yyyy", value);
    if (!day->isSet())
      return trf("'{}' is earlier than the first date the payroll holds (29/12/1800)", value);
    value = day->iso();
    return std::nullopt;
  }
  if (!number && !isVariableValue(table, column)) return std::nullopt;
  if (!format.decimalComma) {
    if (number && v.find(',') != std::string_view::npos && pointOfDecimalComma(v))
      return trf(
          "'{}' is not a number (a file with a decimal comma is loaded with --decimal-comma)",
          value);
    return std::nullopt;
  }
  const auto point = pointOfDecimalComma(v);
  if (number) {
    if (!point)
      return trf("'{}' is not a number with a decimal comma (1.234.567,89 or 1234567,89)", value);
    value = *point;
    return std::nullopt;
  }
  // The value of a variable is a text: only what is a number with a decimal
  // comma is rewritten, and a number with dots only would be read otherwise.
  if (!point) return std::nullopt;
  if (v.find(',') == std::string_view::npos && v.find('.') != std::string_view::npos)
    return trf(
        "'{}' could be read with a decimal point or as thousands: write it without the dots, or "
        "with its "
        "decimal comma",
        value);
  value = *point;
  return std::nullopt;
}

}  // namespace finiquito::app
