// Decimals, the conversion rule, and the runtime's text rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "finiquito/decimal.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "support/cases.hpp"

namespace finiquito {
namespace {

using testing::forEachCase;

// Ties are decided on the decimal value as written, not on the stored binary one. The double
// nearest 1.005 lies just below it, as does the one nearest 2.675, so rounding the exact binary
// value would give 100 and -267 cents instead of 101 and -268.
TEST(ConversionRule, RoundsHalfAwayFromZero) {
  struct Case {
    double in;
    int64_t whole;  // DECIMAL(15,0) units
    int64_t cents;  // DECIMAL(15,2) units
  } cases[] = {
      {0.5, 1, 50},
      {-0.5, -1, -50},
      {2.4999, 2, 250},
      {1.005, 1, 101},
      {1234.565, 1235, 123457},
      {-2.675, -3, -268},
      {99999.99999999999, 100000, 10000000},
      {0.0, 0, 0},
      {-0.004, 0, 0},
      {0.125, 0, 13},
  };
  forEachCase(cases, [&](const auto& c) {
    EXPECT_EQ(Amount(c.in).units(), c.whole) << c.in;
    EXPECT_EQ(Decimal15_2(c.in).units(), c.cents) << c.in;
  });
  EXPECT_EQ(roundWhole(99999.99999999999), 100000);
  EXPECT_EQ(roundWhole(-7.5), -8);
}

TEST(ConversionRule, RefusesWhatDoesNotFit) {
  // 1e15 needs 16 digits, one more than DECIMAL(15,0) holds. The next line takes the largest
  // 15-digit value, which a double still represents exactly because it is below 2^53.
  EXPECT_THROW(Amount(1e15), Error);
  EXPECT_NO_THROW(Amount(999999999999999.0));
  EXPECT_THROW(Decimal7_0(1e7), Error);
  EXPECT_THROW(Amount(std::numeric_limits<double>::infinity()), Error);
  // NaN compares false with everything, so a plain "greater than the limit" check would let it
  // through.
  EXPECT_THROW(Amount(std::nan("")), Error);
  EXPECT_THROW(Rate(1e7), Error);  // DECIMAL(9,2) holds up to 9,999,999.99
  EXPECT_DOUBLE_EQ(Rate(120.0).toDouble(), 120.0);
}

TEST(Text, ComparisonIgnoresTrailingBlanksOnly) {
  EXPECT_TRUE(same("Global", "Global      "));
  EXPECT_TRUE(same("", "   "));
  EXPECT_FALSE(same(" Global", "Global"));
  EXPECT_FALSE(same("global", "Global"));
  EXPECT_TRUE(isBlank("   "));
  EXPECT_FALSE(isBlank(" x"));
  EXPECT_GT(compareText("2", "1"), 0);
  EXPECT_GT(compareText("A", "1"), 0);
  EXPECT_EQ(compareText("1 ", "1"), 0);
  EXPECT_LT(compareText("", "0"), 0);
  EXPECT_LT(compareText("0", "1"), 0);
}

TEST(Text, FixedWidthAssignmentCutsAndPads) {
  FixedText<4> t("ABCDEF");
  EXPECT_EQ(t.str(), "ABCD");
  // Assignment replaces the whole content: the old "CD" must give way to blanks.
  t = "AB";
  EXPECT_EQ(t.str(), "AB  ");
  EXPECT_TRUE(t == "AB");
  FixedText<12> tipo;
  EXPECT_TRUE(tipo.blank());
  EXPECT_EQ(left("Particulares", 12), "Particulares");
  // Unlike FixedText, left() only cuts; a shorter text is not padded.
  EXPECT_EQ(left("ab", 5), "ab");
  EXPECT_EQ(firstChar(""), ' ');
}

TEST(Text, NumericValue) {
  // The whole text must be a number, outer blanks aside: "12abc" gives 0, not 12. A value beyond
  // double's range, such as "1e999", also gives 0.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1500", 1500}, {" 15 ", 15}, {"-3.5", -3.5}, {"+2", 2},    {".5", 0.5},
      {"1e3", 1000},  {"", 0},      {"abc", 0},     {"12abc", 0}, {"1,5", 0},
      {"inf", 0},     {"nan", 0},   {"1e999", 0},   {"0x10", 0},  {"-", 0},
  };
  forEachCase(cases,
              [&](const auto& c) { EXPECT_DOUBLE_EQ(numericValue(c.text), c.value) << c.text; });
  // numericValue returns 0 for both of these texts; only parseNumber tells a real zero from
  // unreadable text.
  EXPECT_FALSE(parseNumber("abc").has_value());
  EXPECT_TRUE(parseNumber("0").has_value());
}

TEST(Text, IntegerConversions) {
  // 300 - 256 = 44: byteValue wraps around, whereas longValue and toUShort below stop at their
  // type's limit.
  EXPECT_EQ(byteValue("300"), 44);  // low 8 bits
  EXPECT_EQ(byteValue("255"), 255);
  EXPECT_EQ(byteValue("256"), 0);
  EXPECT_EQ(byteValue("-1"), 255);
  EXPECT_EQ(byteValue("1e20"), 0);  // no overflow: 10^20 = 2^20 x 5^20, a multiple of 256
  EXPECT_EQ(byteValue("1e20 "), 0);
  EXPECT_EQ(byteValue("4294967553"), 1);  // 2^32 + 257: its low 8 bits are 1
  // The fraction is dropped towards zero, unlike the rounding in roundWhole.
  EXPECT_EQ(longValue("12.9"), 12);
  EXPECT_EQ(longValue("-12.9"), -12);
  EXPECT_EQ(longValue("1e12"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(toLong(std::nan("")), 0);
  EXPECT_EQ(toUShort(70000), 65535);
  EXPECT_EQ(toUShort(-4), 0);
  EXPECT_EQ(toUShort(12.7), 12);
}

}  // namespace
}  // namespace finiquito
