// Whether a value stored in a column reads, as the data library reads it
// (src/services/file.cpp): the reason when it does not. For `finiquito
// check`, which reads every value beforehand; the rules of the values
// themselves are those of records/tables.hpp.
#pragma once

#include <optional>
#include <string>

#include "finiquito/table_info.hpp"
#include "store/store.hpp"

namespace finiquito {

std::optional<std::string> storedValueProblem(const ColumnInfo& c, const StoredValue& v);

}  // namespace finiquito
