// A calendar date as a count of days: day 4 is 1 January 1801 (day 0 is
// 28 December 1800) and 0 also means "no date". Every date comparison,
// difference and shift in the settlement is done on day numbers.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "finiquito/export.h"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

class DayNumber {
 public:
  // Supported range: 1 January of year 1 to 31 December 9999. Values outside
  // are clamped, so hostile input never reaches the calendar arithmetic.
  static const int32_t kMin;
  static const int32_t kMax;

  constexpr DayNumber() = default;
  explicit DayNumber(int64_t n);

  int32_t value() const { return n_; }
  // True when the field holds a date (day number greater than 0).
  bool isSet() const { return n_ > 0; }

  static DayNumber fromYmd(std::chrono::year_month_day ymd);
  // Builds a date from month, day and year, normalised: a day beyond the end
  // of the month runs into the next month (31 November is 1 December) and
  // month 13 is January of the next year.
  static DayNumber fromMdy(int64_t month, int64_t day, int64_t year);

  std::chrono::year_month_day ymd() const;
  int year() const;
  int month() const;
  int day() const;
  // Number of days of this date's month.
  int daysInMonth() const;
  DayNumber firstOfMonth() const;

  // ISO form YYYY-MM-DD; "" for day 0.
  std::string iso() const;
  // Parses YYYY-MM-DD; "" gives day 0. nullopt for anything else.
  static std::optional<DayNumber> parseIso(std::string_view text);
  // Parses dd/mm/yyyy, the day and the month of one or two digits; nullopt
  // for anything else (an empty text too).
  static std::optional<DayNumber> parseDayMonthYear(std::string_view text);

  friend DayNumber operator+(DayNumber d, int64_t days) { return DayNumber(int64_t{d.n_} + days); }
  friend DayNumber operator-(DayNumber d, int64_t days) { return DayNumber(int64_t{d.n_} - days); }
  friend int64_t operator-(DayNumber a, DayNumber b) { return int64_t{a.n_} - int64_t{b.n_}; }
  friend auto operator<=>(DayNumber, DayNumber) = default;
  friend bool operator==(DayNumber, DayNumber) = default;

 private:
  int32_t n_ = 0;
};

// Commercial (30/360) day count from a to b: (year b - year a) x 360 +
// (month b - month a) x 30 + (day b - day a), the day of month taken as it is
// (no adjustment of the 31st or of February); the first day is not counted
// and the result may be negative.
int64_t commercialDays(DayNumber a, DayNumber b);

// The day number that lies `count` commercial days before `d`: 30/360
// arithmetic with a 31st taken as the 30th; the day of the result is cut to
// the last day of its month.
DayNumber commercialDaysBefore(DayNumber d, int64_t count);

}  // namespace finiquito

FINIQUITO_CXX_API_END
