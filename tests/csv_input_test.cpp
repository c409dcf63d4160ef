// The office's files turned into UTF-8 text, and their dates and numbers
// into the forms the store keeps.
#include "app/csv_input.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "records/tables.hpp"

namespace finiquito::app {
namespace {

// Feeds the bytes through DecodedInput in pieces of at most 1,000 bytes and joins what comes out.
// "f.csv" is the name the refusals quote. An Error thrown on a bad byte passes through to the
// caller, which is how refusal() gets its text.
std::string decode(const std::string& bytes, Encoding encoding) {
  std::istringstream in(bytes);
  DecodedInput decoded(in, encoding, "f.csv");
  std::string text, piece(1000, '\0');
  // The last read comes back short and so counts as failed, though it has delivered bytes. Without
  // the test on gcount() the tail of each text would be lost, and a text under 1,000 bytes would
  // come out empty.
  while (decoded.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
         decoded.gcount() > 0)
    text.append(piece.data(), static_cast<size_t>(decoded.gcount()));
  return text;
}

// Turns the outcome into text, so that a case accepted by mistake fails its search showing
// "(accepted)". Only Error is caught; another exception would fail the test by itself.
std::string refusal(const std::string& bytes, Encoding encoding) {
  try {
    decode(bytes, encoding);
  } catch (const Error& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(DecodedInput, ConvertsTheOfficeEncodingsToUtf8) {
  // The literals are split after \xF1 and \x80 because a hex escape takes every hex digit that
  // follows: "\xF1a" would be read as one escape, not as ñ and an "a". Byte 80 is the euro sign in
  // Windows-1252 only, so the Latin1 case below leaves it out.
  EXPECT_EQ(decode("Jos\xE9 Pe\xF1"
                   "a;\x80"
                   "5\r\n",
                   Encoding::Windows1252),
            "José Peña;€5\r\n");
  EXPECT_EQ(decode("Jos\xE9 Pe\xF1"
                   "a\n",
                   Encoding::Latin1),
            "José Peña\n");
  EXPECT_EQ(decode("\xEF\xBB\xBFJosé\n", Encoding::Utf8), "\xEF\xBB\xBFJosé\n")
      << "UTF-8 passes as it is";
  // Every byte of ISO-8859-1 is its own code point.
  std::string all, expected;
  for (int b = 1; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    if (b < 0x80) {
      expected.push_back(static_cast<char>(b));
    } else {
      // Two bytes hold any code point from 80 to FF: the top two bits go in the first, the low six
      // in the second. For é, E9 gives C0 | 3 = C3 and 80 | 29 = A9.
      expected.push_back(static_cast<char>(0xC0 | (b >> 6)));
      expected.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  EXPECT_EQ(decode(all, Encoding::Latin1), expected);
}

TEST(DecodedInput, RefusesABadByteNamingItsLineAndByte) {
  struct Case {
    std::string bytes;
    Encoding encoding;
    std::string said;
  } cases[] = {
      {"a,b\nJos\xE9 Pe\xF1"
       "a,1\n",
       Encoding::Utf8, "f.csv line 2, byte 4 (byte 8 of the file): E9 is not valid UTF-8"},
      {"a\r\nb\r\nc\xC0\xAF\r\n", Encoding::Utf8,
       "line 3, byte 2 (byte 8 of the file): C0 AF is not valid UTF-8"},
      {"a\rb\r\xED\xA0\x80", Encoding::Utf8,
       "line 3, byte 1 (byte 5 of the file): ED A0 80 is not valid UTF-8"},
      {"ok\nPe\xC3", Encoding::Utf8, "line 2, byte 3 (byte 6 of the file): C3 is not valid UTF-8"},
      {"x\n\"two\nlines\",y\x81z", Encoding::Windows1252,
       "line 3, byte 9 (byte 16 of the file): 81 is not valid Windows-1252"},
      {"\xFF\xFE"
       "a\0,\0",
       Encoding::Utf8, "f.csv: the file is in UTF-16"},
      {"\xEF\xBB\xBF"
       "a,b\n",
       Encoding::Windows1252, "starts with the byte order mark of UTF-8"},
  };
  for (const Case& c : cases) {
    const std::string said = refusal(c.bytes, c.encoding);
    // The expected text is a part of the message, so most cases can leave out the file name at its
    // start.
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

TEST(DecodedInput, ReadsCharactersAcrossThePiecesItReads) {
  // A two-, three- and four-byte character at every place around the end of
  // the first piece read (64 KiB) is read whole, and a bad byte there is
  // still found at its place.
  const size_t piece = 64 * 1024;
  for (const std::string ch : {"ñ", "€", "\xF0\x9F\x98\x80"}) {
    // A four-byte character at piece - 4 ends exactly with the first piece, from piece - 3 to
    // piece - 1 it is split between the two, and from piece on it lies wholly in the second.
    for (size_t at = piece - 4; at <= piece + 1; ++at) {
      const std::string text = std::string(at, 'a') + ch + "z\n";
      EXPECT_EQ(decode(text, Encoding::Utf8), text) << at;
      std::string bad = text;
      bad[at + ch.size() - 1] = 'q';  // the last byte of the character is not a continuation
      const std::string said = refusal(bad, Encoding::Utf8);
      // The place named is the first byte of the broken character, not the replaced one; `at`
      // counts from 0 and the message from 1. The blank after the number keeps a longer number
      // with the same first digits from matching.
      EXPECT_NE(said.find(fmt::format("line 1, byte {} ", at + 1)), std::string::npos)
          << at << ": " << said;
    }
  }
}

// toStoredForm rewrites the value in place and returns a reason only when it refuses. The column
// decides the reading: with a decimal comma "1.234" is 1234 in a numeric column, but in VARCPT's
// Valor, which also holds plain text such as "N", it is refused as ambiguous, while "0,5" there
// becomes 0.5.
TEST(StoredForm, DatesAndNumbersOfTheFileAsTheStoreKeepsThem) {
  const TableInfo& lqe = LqeRecord::table();
  const ColumnInfo& date = lqe.columns[lqe.columnIndex("F_Retiro")];
  const ColumnInfo& real = lqe.columns[lqe.columnIndex("SalarioBase")];
  const ColumnInfo& whole = lqe.columns[lqe.columnIndex("DiasCes")];
  const ColumnInfo& text = lqe.columns[lqe.columnIndex("MotRetiro")];
  const TableInfo& varcpt = *findTable("VARCPT");
  const ColumnInfo& valor = varcpt.columns[varcpt.columnIndex("Valor")];
  CsvFormat spanish;
  spanish.dates = DateForm::DayMonthYear;
  spanish.decimalComma = true;
  const CsvFormat plain;
  // The table, column and format are references, so the objects declared above must outlive the
  // cases.
  struct Case {
    const TableInfo& table;
    const ColumnInfo& column;
    const CsvFormat& format;
    std::string value, stored, refused;  // refused: part of the reason, "" when taken
  } cases[] = {
      {lqe, date, spanish, "31/01/2024", "2024-01-31", ""},
      {lqe, date, spanish, "5/2/2024", "2024-02-05", ""},
      {lqe, date, spanish, "", "", ""},
      {lqe, date, spanish, "29/02/2023", "", "'29/02/2023' is not a date dd/mm/yyyy"},
      {lqe, date, spanish, "2024-01-31", "", "is not a date dd/mm/yyyy"},
      {lqe, date, spanish, "31/01/24", "", "is not a date dd/mm/yyyy"},
      {lqe, date, spanish, "01/01/1700", "", "earlier than the first date"},
      {lqe, date, plain, "2024-01-31", "2024-01-31", ""},
      {lqe, date, plain, "31/01/2024", "", "--date-format dd/mm/yyyy"},
      {lqe, real, spanish, "2.800.000,50", "2800000.50", ""},
      {lqe, real, spanish, "-1234,5", "-1234.5", ""},
      {lqe, real, spanish, "999", "999", ""},
      {lqe, real, spanish, "1.234", "1234", ""},
      {lqe, real, spanish, "1.5", "", "is not a number with a decimal comma"},
      {lqe, real, spanish, "12.34,5", "", "is not a number with a decimal comma"},
      {lqe, real, spanish, "1,2,3", "", "is not a number with a decimal comma"},
      {lqe, real, spanish, "1e5", "", "is not a number with a decimal comma"},
      {lqe, real, spanish, "\\N", "\\N", ""},
      {lqe, whole, spanish, "1.080", "1080", ""},
      {lqe, real, plain, "2800000.5", "2800000.5", ""},
      {lqe, real, plain, "2800000,5", "", "--decimal-comma"},
      {lqe, text, spanish, "1,5", "1,5", ""},
      {varcpt, valor, spanish, "0,5", "0.5", ""},
      {varcpt, valor, spanish, "N", "N", ""},
      {varcpt, valor, spanish, "360", "360", ""},
      {varcpt, valor, spanish, "1.234", "", "could be read with a decimal point or as thousands"},
      {varcpt, valor, plain, "0,5", "0,5", ""},
  };
  for (const Case& c : cases) {
    std::string v = c.value;
    auto why = toStoredForm(c.table, c.column, c.format, v);
    if (c.refused.empty()) {
      EXPECT_FALSE(why) << c.value << ": " << why.value_or("");
      EXPECT_EQ(v, c.stored) << c.value;
    } else {
      // Must be an ASSERT, since the next line dereferences `why`. It ends the whole test, so the
      // cases after a failing one do not run.
      ASSERT_TRUE(why) << c.value << " taken as " << v;
      EXPECT_NE(why->find(c.refused), std::string::npos) << *why;
      EXPECT_EQ(v, c.value) << "a refused value is left as it was";
    }
  }
}

TEST(StoredForm, NamesOfTheOptions) {
  EXPECT_EQ(parseDelimiter(";"), ';');
  EXPECT_EQ(parseDelimiter("tab"), '\t');
  EXPECT_EQ(parseDelimiter("\t"), '\t');
  // A name that is not known gives an empty result, which the caller can tell from each valid
  // choice.
  EXPECT_FALSE(parseDelimiter("|"));
  EXPECT_EQ(parseEncoding("windows-1252"), Encoding::Windows1252);
  EXPECT_EQ(parseEncoding("CP1252"), Encoding::Windows1252);
  EXPECT_EQ(parseEncoding("latin1"), Encoding::Latin1);
  EXPECT_EQ(parseEncoding("utf8"), Encoding::Utf8);
  EXPECT_FALSE(parseEncoding("utf-16"));
  EXPECT_EQ(parseDateForm("DD/MM/YYYY"), DateForm::DayMonthYear);
  EXPECT_EQ(parseDateForm("dd/mm/aaaa"), DateForm::DayMonthYear);
  EXPECT_EQ(parseDateForm("iso"), DateForm::Iso);
  // Month first is refused rather than read as day first: 05/02/2024 would be a different day in
  // each.
  EXPECT_FALSE(parseDateForm("mm/dd/yyyy"));
}

}  // namespace
}  // namespace finiquito::app
