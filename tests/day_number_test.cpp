/*
 * Pins down how dates turn into day numbers and back, and how the 30/360 calendar counts between
 * them. Expected dates are written as ISO text and read through d(), so those expectations rest on
 * parseIso, which the first test ties to fixed numbers.
 */
#include "finiquito/day_number.hpp"

#include <gtest/gtest.h>

#include "support/cases.hpp"

namespace finiquito {
namespace {

using testing::forEachCase;

// Takes only text that parseIso accepts, as the optional is dereferenced without a test for a
// value.
DayNumber d(const char* iso) {
  return *DayNumber::parseIso(iso);
}

TEST(DayNumber, Epoch) {
  EXPECT_EQ(d("1801-01-01").value(), 4);
  // Day 0 is also what empty text parses to; 1801-01-01 comes four days later, hence 4.
  EXPECT_EQ(d("1800-12-28").value(), 0);
  EXPECT_FALSE(DayNumber{}.isSet());
  EXPECT_EQ(DayNumber{}.iso(), "");
  EXPECT_EQ(DayNumber(4).iso(), "1801-01-01");
}

TEST(DayNumber, ParseRejectsMalformed) {
  const std::vector<const char*> bad = {"2024-02-30", "2023-02-29", "2024-13-01", "24-01-01",
                                        "2024/01/01", "2024-1-01",  "abcd-ef-gh", "0000-01-01"};
  forEachCase(bad, [](const char* text) { EXPECT_FALSE(DayNumber::parseIso(text).has_value()); });
  EXPECT_TRUE(DayNumber::parseIso("2024-02-29").has_value());
  // Empty text gives the unset date here, while parseDayMonthYear refuses it.
  EXPECT_EQ(DayNumber::parseIso("")->value(), 0);
}

TEST(DayNumber, ParsesDayMonthYear) {
  EXPECT_EQ(DayNumber::parseDayMonthYear("01/07/2024"), d("2024-07-01"));
  EXPECT_EQ(DayNumber::parseDayMonthYear("1/7/2024"), d("2024-07-01"));
  EXPECT_EQ(DayNumber::parseDayMonthYear("29/02/2024"), d("2024-02-29"));
  for (const char* bad :
       {"", "30/02/2024", "29/02/2023", "01/13/2024", "2024-07-01", "01/07/24", "001/07/2024",
        "01-07-2024", "01/07/2024 ", "/07/2024", "01/07/0000", "aa/bb/cccc"})
    EXPECT_FALSE(DayNumber::parseDayMonthYear(bad).has_value()) << bad;
}

TEST(DayNumber, FromMdyNormalises) {
  EXPECT_EQ(DayNumber::fromMdy(11, 31, 2024), d("2024-12-01"));
  EXPECT_EQ(DayNumber::fromMdy(13, 1, 2024), d("2025-01-01"));
  // Surplus days carry over: February 2023 has 28, so its 30th is 2 March.
  EXPECT_EQ(DayNumber::fromMdy(2, 30, 2023), d("2023-03-02"));
  EXPECT_EQ(DayNumber::fromMdy(2, 29, 2024), d("2024-02-29"));
  EXPECT_EQ(DayNumber::fromMdy(0, 1, 2024), d("2023-12-01"));
}

TEST(DayNumber, ClampsHostileValues) {
  // The 64-bit literal matters, since shifting a 32-bit 1 by 40 places is undefined.
  EXPECT_EQ(DayNumber(int64_t{1} << 40).value(), DayNumber::kMax);
  EXPECT_EQ(DayNumber(-(int64_t{1} << 40)).value(), DayNumber::kMin);
  EXPECT_EQ(DayNumber(DayNumber::kMax).year(), 9999);
}

struct CommercialCase {
  const char* from;
  const char* to;
  int64_t days;
};

// The cases fit 360 x years + 30 x months + days, with the 31st left uncut: 2020-01-31 to
// 2020-03-01 is 60 + 1 - 31 = 30.
TEST(CommercialDays, WorkedExamples) {
  const CommercialCase cases[] = {
      {"2020-01-01", "2020-12-31", 360},  {"2021-02-01", "2021-02-28", 27},
      {"2020-01-31", "2020-03-01", 30},   {"2024-01-01", "2024-12-31", 360},
      {"2024-02-28", "2024-03-01", 3},    {"2024-01-01", "2024-04-30", 119},
      {"2024-06-30", "2024-01-01", -179}, {"2023-07-01", "2023-12-31", 180},
  };
  forEachCase(cases, [&](const auto& c) {
    EXPECT_EQ(commercialDays(d(c.from), d(c.to)), c.days) << c.from << " " << c.to;
  });
}

TEST(CommercialDays, DaysBefore) {
  // 30/360: the 31st counts as the 30th; the day is cut to the month's end.
  EXPECT_EQ(commercialDaysBefore(d("2024-06-30"), 180), d("2023-12-30"));
  EXPECT_EQ(commercialDaysBefore(d("2024-07-31"), 30), d("2024-06-30"));
  EXPECT_EQ(commercialDaysBefore(d("2024-03-30"), 30), d("2024-02-29"));
  EXPECT_EQ(commercialDaysBefore(d("2023-03-30"), 30), d("2023-02-28"));
  EXPECT_EQ(commercialDaysBefore(d("2024-06-30"), 0), d("2024-06-30"));
  EXPECT_EQ(commercialDaysBefore(d("2024-01-15"), 360), d("2023-01-15"));
  // A negative count moves forward, here by one 30-day month.
  EXPECT_EQ(commercialDaysBefore(d("2024-01-15"), -30), d("2024-02-15"));
}

}  // namespace
}  // namespace finiquito
