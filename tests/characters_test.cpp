// Texts counted by characters and shown by display width.
#include "finiquito/characters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "finiquito/text.hpp"

namespace finiquito {
namespace {

TEST(Characters, CountCodePointsNotBytes) {
  struct Case {
    std::string text;
    size_t characters, columns;
  } cases[] = {
      {"", 0, 0},
      {"Jose Pena", 9, 9},
      {"José Peña", 9, 9},                 // 11 bytes
      {"Ñandú", 5, 5},                     // 7 bytes
      {"e\xCC\x81", 2, 1},                 // e and a combining acute: one column
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 2, 4},  // two ideographs, two columns each
      {"\xEF\xBC\xA1", 1, 2},              // a fullwidth A
      {"\xE2\x82\xAC"
       "100",
       4, 4},               // the euro sign
      {"a\tb", 3, 2},       // a control takes no column
      {"\xE9t\xE9", 3, 3},  // bytes that are not UTF-8: one each
  };
  for (const Case& c : cases) {
    EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
    EXPECT_EQ(displayWidth(c.text), c.columns) << c.text;
  }
}

TEST(Characters, FindTheFirstByteThatIsNotUtf8) {
  struct Case {
    std::string text;
    size_t at;
  } cases[] = {
      {"Peña", std::string::npos},
      {"Pe\xF1"
       "a",
       2},                              // Windows-1252 ñ
      {"ab\xC3", 2},                    // cut at the end
      {"\xC0\xAF", 0},                  // an overlong form of /
      {"x\xED\xA0\x80", 1},             // a surrogate
      {"\xF4\x90\x80\x80", 0},          // beyond U+10FFFF
      {"ok \xF0\x9F\x98\x80 \x80", 8},  // an emoji, then a lone continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(invalidUtf8At(c.text), c.at) << c.text;
}

TEST(Characters, CutsNeverSplitACharacter) {
  EXPECT_EQ(leftCharacters("Peña y Núñez", 3), "Peñ");
  EXPECT_EQ(leftCharacters("Peña", 10), "Peña");
  EXPECT_EQ(left("Ñandú", 2), "Ña") << "the runtime's Left counts characters";
  EXPECT_EQ(fitColumns("Peña y Núñez", 6), "Peña y");
  EXPECT_EQ(fitColumns("\xE6\x9D\xB1\xE4\xBA\xAC", 3), "\xE6\x9D\xB1")
      << "half an ideograph is not shown";
  EXPECT_EQ(fitColumns("cafe\xCC\x81 x", 4), "cafe\xCC\x81") << "the accent stays with its letter";
  EXPECT_EQ(padRight("Peña", 6), "Peña  ");
  EXPECT_EQ(padLeft("Núñez", 7), "  Núñez");
  EXPECT_EQ(padLeft("\xE6\x9D\xB1", 3), " \xE6\x9D\xB1");
  EXPECT_EQ(padLeft("1,234,567,890", 5), "1,234,567,890") << "a wider text is kept whole";
}

TEST(Characters, FixedTextHoldsCharacters) {
  FixedText<4> t("ÑÁÉÍÓ");
  EXPECT_EQ(t.str(), "ÑÁÉÍ");
  t = "Ñ";
  EXPECT_EQ(t.str(), "Ñ   ") << "blank-padded to four characters";
  EXPECT_TRUE(t == "Ñ");
}

}  // namespace
}  // namespace finiquito
