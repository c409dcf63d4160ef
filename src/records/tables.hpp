// Every table of a finiquito database, and the rules of a value stored in
// one of their columns: what the store, import, export and check share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finiquito/day_number.hpp"
#include "finiquito/table_info.hpp"

namespace finiquito {

// The rules of a stored value, the same for every reader of the store (a
// settlement run, import): each gives the reason why a value does not fit its
// column, or nullopt when it fits.
//
// A text holds at most size - 1 characters (of any UTF-8 length), or
// kUnsizedTextLimit when its column has no size; it is valid UTF-8 and holds
// no NUL character.
constexpr size_t kUnsizedTextLimit = 65535;
std::optional<std::string> textFault(const ColumnInfo& c, std::string_view v);
// A date is YYYY-MM-DD (trailing blanks not significant), not earlier than
// the first date the payroll holds (1800-12-29); a blank text is no date.
std::optional<std::string> dateFault(std::string_view v, DayNumber& out);
// A number held as a text: blank is 0, anything else a finite decimal number.
std::optional<std::string> numberFault(std::string_view v, double& out);
// The number of a long column: finite, whole and of 32 bits.
std::optional<std::string> longFault(double v);

// Every table of a finiquito database: the payroll files, the concept queue
// and the service tables, in creation order.
const std::vector<const TableInfo*>& allTables();
const TableInfo* findTable(std::string_view name);

}  // namespace finiquito
