// Description of a table of the store: its columns with their types and
// sizes, and the columns of its key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finiquito/export.h"
#include "finiquito/day_number.hpp"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

enum class ColumnType { Text, Real, Long, Date };

struct ColumnInfo {
  const char* name;
  ColumnType type;
  // For texts: the field's size n, holding at most n - 1 characters; 0 = no limit.
  int size;
  // A column that only the printed documents read, added after the first
  // databases were made: a database without it keeps working (it reads as
  // blank). Such columns come after the others of their table.
  bool optional = false;
};

struct TableInfo {
  const char* name;
  std::vector<ColumnInfo> columns;
  // Indexes into `columns` of the key components, in key order (the rowid
  // follows as the last component). Empty for one-row parameter tables.
  std::vector<int> key;
  // A table that the settlement does not read (only the printed documents
  // and `check` do): a database without it keeps working.
  bool optional = false;
  // True when the key identifies one row: no two rows of the table hold the
  // same key values (a unique index keeps it so). False for the histories,
  // whose rows may share a key and are told apart by the rowid.
  bool uniqueKey = true;

  int columnIndex(std::string_view column) const;
  // The columns that every database of ours has: all but the optional ones.
  size_t requiredColumns() const;
};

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

FINIQUITO_CXX_API_END
