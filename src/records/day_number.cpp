/*
 * Converts between a signed day number and calendar dates or their text, and does 30/360
 * arithmetic on them. A date is held as its number alone; year, month and day are worked out from
 * it on demand through ymd(). The constructor, where the month arithmetic and both parsers end,
 * clamps to years 1 to 9999, so iso() can count on four digits. The parsers answer malformed text
 * with nullopt.
 */
#include "finiquito/day_number.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace finiquito {

namespace {
using namespace std::chrono;

// Number 0 falls on 1800-12-28, so 1800-12-29 is 1 and earlier dates are negative.
constexpr sys_days kEpoch = sys_days{std::chrono::year{1800} / December / 28};

constexpr int64_t toNumber(sys_days d) {
  return (d - kEpoch).count();
}

// Rounds down where plain division rounds toward zero: floorDiv(-1, 12) is -1, not 0, which
// carries month 0 into December of the year before.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

const int32_t DayNumber::kMin =
    static_cast<int32_t>(toNumber(sys_days{std::chrono::year{1} / January / 1}));
const int32_t DayNumber::kMax =
    static_cast<int32_t>(toNumber(sys_days{std::chrono::year{9999} / December / 31}));

DayNumber::DayNumber(int64_t n) : n_(static_cast<int32_t>(std::clamp<int64_t>(n, kMin, kMax))) {}

DayNumber DayNumber::fromYmd(year_month_day ymd) {
  return DayNumber(toNumber(sys_days{ymd}));
}

DayNumber DayNumber::fromMdy(int64_t month, int64_t day, int64_t yr) {
  // Normalise the month first, then let the day run on from the 1st.
  int64_t m0 = month - 1;
  // The year takes its carry while m0 still holds the full offset: month 14 gives m0 = 13, one
  // year more, then m0 = 1, February.
  yr += floorDiv(m0, 12);
  m0 -= floorDiv(m0, 12) * 12;
  yr = std::clamp<int64_t>(yr, 1, 9999);
  // The bound exceeds the days in 9999 years, so a huge day still ends at kMin or kMax and the sum
  // below cannot overflow.
  day = std::clamp<int64_t>(day, -4'000'000, 4'000'000);
  sys_days first{std::chrono::year{static_cast<int>(yr)} /
                 std::chrono::month{static_cast<unsigned>(m0 + 1)} / 1};
  return DayNumber(toNumber(first) + day - 1);
}

year_month_day DayNumber::ymd() const {
  return year_month_day{kEpoch + days{n_}};
}
int DayNumber::year() const {
  return static_cast<int>(ymd().year());
}
int DayNumber::month() const {
  return static_cast<int>(static_cast<unsigned>(ymd().month()));
}
int DayNumber::day() const {
  return static_cast<int>(static_cast<unsigned>(ymd().day()));
}

int DayNumber::daysInMonth() const {
  auto d = ymd();
  return static_cast<int>(
      static_cast<unsigned>(year_month_day_last{d.year(), month_day_last{d.month()}}.day()));
}

DayNumber DayNumber::firstOfMonth() const {
  auto d = ymd();
  return fromYmd(d.year() / d.month() / 1);
}

std::string DayNumber::iso() const {
  // Only the number 0 is written as blank; a negative number still gives its date.
  if (n_ == 0) return "";
  // Written digit by digit: settlement lines and window bounds turn dates
  // into text many times per employee. Years are 1..9999 (see the clamp).
  auto d = ymd();
  const unsigned y = static_cast<unsigned>(static_cast<int>(d.year()));
  const unsigned m = static_cast<unsigned>(d.month()), day = static_cast<unsigned>(d.day());
  const char text[10] = {static_cast<char>('0' + y / 1000 % 10),
                         static_cast<char>('0' + y / 100 % 10),
                         static_cast<char>('0' + y / 10 % 10),
                         static_cast<char>('0' + y % 10),
                         '-',
                         static_cast<char>('0' + m / 10),
                         static_cast<char>('0' + m % 10),
                         '-',
                         static_cast<char>('0' + day / 10),
                         static_cast<char>('0' + day % 10)};
  return std::string(text, sizeof text);
}

std::optional<DayNumber> DayNumber::parseIso(std::string_view t) {
  if (t.empty()) return DayNumber{};
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  // Every digit checked: the numbers are read digit by digit (the payroll
  // reads a date for about every row it walks).
  auto digit = [&](size_t i) { return t[i] - '0'; };
  const int y = ((digit(0) * 10 + digit(1)) * 10 + digit(2)) * 10 + digit(3);
  const int m = digit(5) * 10 + digit(6), d = digit(8) * 10 + digit(9);
  year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                     std::chrono::day{static_cast<unsigned>(d)}};
  // ok() turns down days such as 2023-02-29 but accepts year 0, which the clamp would otherwise
  // move to 0001-01-01.
  if (!ymd.ok() || y < 1) return std::nullopt;
  return fromYmd(ymd);
}

// Unlike parseIso, takes one-digit days and months (5/3/2024 is 5 March) and gives nullopt for
// empty text, since each part needs a digit.
std::optional<DayNumber> DayNumber::parseDayMonthYear(std::string_view t) {
  // Whole numbers of the given digits, separated by '/'.
  auto part = [&](size_t& pos, size_t minDigits, size_t maxDigits, int& out) {
    size_t end = pos;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end - pos < minDigits || end - pos > maxDigits) return false;
    std::from_chars(t.data() + pos, t.data() + end, out);
    pos = end;
    return true;
  };
  size_t pos = 0;
  int d = 0, m = 0, y = 0;
  if (!part(pos, 1, 2, d) || pos >= t.size() || t[pos++] != '/') return std::nullopt;
  if (!part(pos, 1, 2, m) || pos >= t.size() || t[pos++] != '/') return std::nullopt;
  if (!part(pos, 4, 4, y) || pos != t.size()) return std::nullopt;
  year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                     std::chrono::day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || y < 1) return std::nullopt;
  return fromYmd(ymd);
}

// Days of the month enter as they are, 31 included: 31 January to 1 March is 2 * 30 + (1 - 31) =
// 30.
int64_t commercialDays(DayNumber a, DayNumber b) {
  return int64_t{b.year() - a.year()} * 360 + int64_t{b.month() - a.month()} * 30 +
         (b.day() - a.day());
}

DayNumber commercialDaysBefore(DayNumber d, int64_t count) {
  int64_t dd = std::min(d.day(), 30);
  // A day index on a scale of 30-day months: 2024-03-31 less 30 gives t = 728699, so rem = 59,
  // month 2 and day 30, which the last line cuts to 29 February.
  int64_t t = 360 * int64_t{d.year()} + 30 * int64_t{d.month() - 1} + (dd - 1) - count;
  int64_t y = floorDiv(t, 360);
  int64_t rem = t - y * 360;
  int64_t m = rem / 30 + 1;
  int64_t day = rem % 30 + 1;
  if (y < 1) return DayNumber(DayNumber::kMin);
  if (y > 9999) return DayNumber(DayNumber::kMax);
  year_month_day first{std::chrono::year{static_cast<int>(y)},
                       std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{1}};
  DayNumber f = DayNumber::fromYmd(first);
  return f + (std::min<int64_t>(day, f.daysInMonth()) - 1);
}

}  // namespace finiquito
