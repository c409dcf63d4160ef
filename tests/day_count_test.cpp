/*
 * Checks how days are counted between two dates, by the calendar or as 30/360, and how the real
 * termination date follows from the header's date and the extra-day setting. The first test
 * settles which count a setting or a year length selects, the second applies both counts to the
 * same pairs of dates, and the third works on header and parameter records. Each runs a table of
 * cases through forEachCase and builds its own values, so the tests share no state and can run in
 * any order.
 */
#include "records/day_count.hpp"

#include <gtest/gtest.h>

#include "support/cases.hpp"

namespace finiquito {
namespace {

using testing::forEachCase;

// The result is dereferenced unchecked, so the text must be a valid ISO date.
DayNumber d(const char* iso) {
  return *DayNumber::parseIso(iso);
}

TEST(DayCount, SettingsDecideTheCount) {
  struct Case {
    const char* name;
    DayCount count;
    bool calendar;
    // Follows from the count selected, not from the year given: 361 selects the calendar and so
    // yields 365.
    int32_t daysPerYear;
  };
  const Case cases[] = {
      {"\"J\" counts calendar days", DayCount::fromSetting("J"), true, 365},
      {"trailing blanks are not significant", DayCount::fromSetting("J  "), true, 365},
      {"letters are: \"j\" is 30/360", DayCount::fromSetting("j"), false, 360},
      {"a blank setting is 30/360", DayCount::fromSetting(""), false, 360},
      {"any other letter is 30/360", DayCount::fromSetting("C"), false, 360},
      {"a year of 365 days counts calendar days", DayCount::fromDaysInYear(365), true, 365},
      {"so does any year above 360", DayCount::fromDaysInYear(361), true, 365},
      {"a year of 360 days is 30/360", DayCount::fromDaysInYear(360), false, 360},
      {"no days of a year is 30/360", DayCount::fromDaysInYear(0), false, 360},
      {"the default is 30/360", DayCount{}, false, 360},
  };
  forEachCase(cases, [](const Case& c) {
    EXPECT_EQ(c.count.isCalendar(), c.calendar);
    EXPECT_EQ(c.count, c.calendar ? DayCount::calendar() : DayCount::thirty360());
    EXPECT_EQ(c.count.daysPerYear(), c.daysPerYear);
  });
}

TEST(DayCount, WorkedExamples) {
  // 30/360 is 360 for each year, 30 for each month and the plain difference of the days, with no
  // adjustment for the 31st. From 2024-12-31 to 2025-01-01 that is 360 - 330 - 30 = 0. Neither
  // count includes the starting day, so a date to itself gives 0.
  struct Case {
    const char* from;
    const char* to;
    int64_t calendar;
    int64_t thirty360;
  };
  const Case cases[] = {
      {"2024-01-01", "2024-01-31", 30, 30},
      // A leap February: 29 calendar days, a month of 30 in 30/360.
      {"2024-02-01", "2024-03-01", 29, 30},
      {"2024-01-31", "2024-03-01", 30, 30},
      {"2023-02-28", "2023-03-01", 1, 3},
      // The 31st is taken as it is: New Year's Eve to New Year's Day is no
      // commercial day.
      {"2024-12-31", "2025-01-01", 1, 0},
      {"2023-07-01", "2024-06-30", 365, 359},
      {"2020-01-15", "2024-07-15", 1643, 1620},
      {"2024-06-30", "2024-06-30", 0, 0},
      // Backwards counts are negative.
      {"2024-03-01", "2024-02-01", -29, -30},
  };
  forEachCase(cases, [](const Case& c) {
    EXPECT_EQ(DayCount::calendar().days(d(c.from), d(c.to)), c.calendar)
        << c.from << " to " << c.to;
    EXPECT_EQ(DayCount::thirty360().days(d(c.from), d(c.to)), c.thirty360)
        << c.from << " to " << c.to;
  });
}

TEST(RealTerminationDate, WorkedExamples) {
  struct Case {
    const char* name;
    const char* headerDate;
    const char* extraDay;
    const char* real;
  };
  const Case cases[] = {
      {"without the extra day the header's date", "2024-06-30", "N", "2024-06-30"},
      {"a blank setting adds no day", "2024-06-30", "", "2024-06-30"},
      {"letters are significant", "2024-07-01", "s", "2024-07-01"},
      {"with the extra day the day before", "2024-07-01", "S", "2024-06-30"},
      {"trailing blanks are not significant", "2024-07-01", "S ", "2024-06-30"},
      {"into a leap February", "2024-03-01", "S", "2024-02-29"},
      {"into the year before", "2025-01-01", "S", "2024-12-31"},
  };
  forEachCase(cases, [](const Case& c) {
    LqeRecord header;
    header.F_Retiro = d(c.headerDate);
    VldRecord parameters;
    parameters.DiaAdicional = c.extraDay;
    // The expected switch is derived from the dates, so a case's two dates must differ exactly
    // when its setting is on. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(extraDayOn(parameters), c.headerDate != std::string(c.real));
    EXPECT_EQ(realTerminationDate(header, parameters), d(c.real));
  });
}

}  // namespace
}  // namespace finiquito
