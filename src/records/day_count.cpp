/*
 * Reads settings kept as text: "J" picks calendar days over 30/360, and "S" puts the real
 * termination date one day before F_Retiro.
 */
#include "records/day_count.hpp"

#include "finiquito/text.hpp"

namespace finiquito {

DayCount DayCount::fromSetting(std::string_view setting) {
  return same(setting, "J") ? calendar() : thirty360();
}

bool extraDayOn(const VldRecord& parameters) {
  return same(parameters.DiaAdicional, "S");
}

DayNumber realTerminationDate(const LqeRecord& header, const VldRecord& parameters) {
  return extraDayOn(parameters) ? header.F_Retiro - 1 : header.F_Retiro;
}

}  // namespace finiquito
