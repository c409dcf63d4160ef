// Values of a PostgreSQL result as the store hands them (StoredValue), and
// as statements take them (text parameters).
#pragma once

#include <optional>
#include <string>

#include "store/postgres/connection.hpp"
#include "store/store.hpp"

namespace finiquito::pg {

// Row `row`, column `column` of `r`: NULL, an integer (smallint, integer,
// bigint), a real (real, double precision, numeric), binary data (bytea, as
// its escaped text) or a text (anything else, as the server writes it).
StoredValue valueOf(const Result& r, int row, int column);

// A value as a text parameter; nullopt for NULL.
std::optional<std::string> parameterOf(const StoredValue& v);

}  // namespace finiquito::pg
