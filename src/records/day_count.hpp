// How days are counted between two dates: 30/360 (every month of 30 days, a
// year of 360) or calendar days (as they fall, a year of 365). A concept's
// counting setting or the period's days of a year decide it once; the
// policies then ask the count, not the setting.
#pragma once

#include <cstdint>
#include <string_view>

#include "finiquito/day_number.hpp"
#include "finiquito/records.hpp"

namespace finiquito {

class DayCount {
 public:
  enum class Basis : uint8_t { Thirty360, Calendar };

  constexpr DayCount() = default;  // 30/360
  static constexpr DayCount thirty360() { return DayCount(Basis::Thirty360); }
  static constexpr DayCount calendar() { return DayCount(Basis::Calendar); }
  // A concept's counting setting ("Ldf:Pm1Ps1"): "J" counts calendar days,
  // anything else (blank included) 30/360. Trailing blanks are not
  // significant, letters are.
  static DayCount fromSetting(std::string_view setting);
  // The period's days of a year (PCE.DiasAno): more than 360 counts calendar
  // days, 360 or fewer (0 included) 30/360.
  static constexpr DayCount fromDaysInYear(int64_t daysInYear) {
    return daysInYear > 360 ? calendar() : thirty360();
  }

  constexpr Basis basis() const { return basis_; }
  constexpr bool isCalendar() const { return basis_ == Basis::Calendar; }
  // The days of a year: 365 for calendar days, 360 for 30/360.
  constexpr int32_t daysPerYear() const { return isCalendar() ? 365 : 360; }
  // Days from `from` to `to`, the first day not counted (negative when `to`
  // lies before `from`): calendar days `to - from`, or commercialDays.
  int64_t days(DayNumber from, DayNumber to) const {
    return isCalendar() ? to - from : commercialDays(from, to);
  }

  friend constexpr bool operator==(DayCount, DayCount) = default;

 private:
  constexpr explicit DayCount(Basis b) : basis_(b) {}
  Basis basis_ = Basis::Thirty360;
};

// True when the settlement parameters add the extra day (VLD.DiaAdicional
// "S"): the settlement then counts up to the day after the termination date,
// and the header's F_Retiro holds that day once the header is prepared.
bool extraDayOn(const VldRecord& parameters);

// The real termination date of a prepared header: its F_Retiro, less the
// extra day when the parameters add one. The date of the settlement lines.
DayNumber realTerminationDate(const LqeRecord& header, const VldRecord& parameters);

}  // namespace finiquito
