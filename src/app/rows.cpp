/*
 * Turns stored values into the text the commands show, and builds and runs the queries whose
 * cursors hand those values over one row at a time.
 */
#include "app/rows.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace finiquito::app {

std::string textOf(const StoredValue& v) {
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return std::string();
    case StoredValue::Kind::Integer:
      return std::to_string(v.integer);
    case StoredValue::Kind::Real: {
      if (std::isnan(v.real)) return std::string();
      // Caught before the formatting below: "inf" holds neither a point nor an "e" and would come
      // out as "inf.0".
      if (std::isinf(v.real)) return v.real > 0 ? "Inf" : "-Inf";
      if (v.real == 0) return "0.0";  // -0 as well
      // Fifteen significant digits, and always a point: 100.0, 1.0e+20.
      std::string s = fmt::format("{:.15g}", v.real);
      if (s.find_first_of(".e") == std::string::npos) return s + ".0";
      const size_t e = s.find('e');
      // For an exponent without a point: "1e+20" has its "e" at 1, so ".0" goes in before it;
      // "1.5e+20" stays as it is.
      if (e != std::string::npos && s.find('.') == std::string::npos) s.insert(e, ".0");
      return s;
    }
    case StoredValue::Kind::Text:
    case StoredValue::Kind::Blob:
      return std::string(v.text);
  }
  return std::string();
}

std::unique_ptr<Store> openToRead(const std::string& database) {
  return openStore(database, Store::Access::Sandbox);
}

Rows::Rows(Store& store, const std::string& table, std::vector<std::string> columns,
           RowQuery::Order order, std::vector<std::string> orderBy) {
  RowQuery q;
  q.table = table;
  q.columns = std::move(columns);
  q.order = order;
  q.orderBy = std::move(orderBy);
  cursor_ = store.query(q);
}

}  // namespace finiquito::app
