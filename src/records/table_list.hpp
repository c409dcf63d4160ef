// The table descriptions (TableInfo) from the tables' lists: the payroll
// files' in finiquito/records.hpp, the service tables' in service_tables.cpp.
// A list writes each column once, as COLUMN(name, type, size) or
// OPTIONAL(name, type, size), the key as its column names in key order, and
// whether rows may share the key. It is checked when the library is
// compiled: a key column that the table does not have, an optional column
// in the key or before a required one, a size on a column that is not a
// text, or a column named twice does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "finiquito/table_info.hpp"

namespace finiquito {

struct ColumnSpec {
  const char* name;
  ColumnType type;
  int size;
  bool optional;
};

enum class KeyRule {
  Unique,  // the key identifies one row (a unique index keeps it so)
  Shared,  // a history or a range table: rows may share the key
};

struct KeySpec {
  std::array<int, 8> columns{};
  size_t size = 0;
};

template <size_t N>
consteval bool validColumns(const ColumnSpec (&columns)[N]) {
  bool optionalSeen = false;
  for (size_t i = 0; i < N; ++i) {
    const ColumnSpec& c = columns[i];
    if (c.optional)
      optionalSeen = true;
    else if (optionalSeen)
      throw "an optional column comes before a required one";
    if (c.size < 0 || (c.type != ColumnType::Text && c.size != 0))
      throw "only a text column has a size";
    for (size_t j = 0; j < i; ++j)
      if (std::string_view(columns[j].name) == c.name) throw "a column is named twice";
  }
  return true;
}

// The key "A, B, C" as indexes into `columns`.
template <size_t N>
consteval KeySpec keySpec(std::string_view list, const ColumnSpec (&columns)[N]) {
  KeySpec key;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    size_t at = N;
    for (size_t i = 0; i < N; ++i)
      if (name == columns[i].name) at = i;
    if (at == N) throw "a key column that the table does not have";
    if (columns[at].optional) throw "an optional column in a key";
    if (key.size == key.columns.size()) throw "a key of too many columns";
    key.columns[key.size++] = static_cast<int>(at);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return key;
}

TableInfo describeTable(const char* name, const ColumnSpec* columns, size_t count,
                        const KeySpec& key, KeyRule rule, bool optional);

#define FINIQUITO_COLUMN_SPEC(name, type, size) ColumnSpec{#name, ColumnType::type, size, false},
#define FINIQUITO_OPTIONAL_COLUMN_SPEC(name, type, size) \
  ColumnSpec{#name, ColumnType::type, size, true},

// The TableInfo of a table's list (an expression).
#define FINIQUITO_TABLE_INFO(tableName, COLUMNS, key, rule, optional)                       \
  [] {                                                                                      \
    static constexpr ColumnSpec columns[] = {                                               \
        COLUMNS(FINIQUITO_COLUMN_SPEC, FINIQUITO_OPTIONAL_COLUMN_SPEC)};                    \
    static_assert(validColumns(columns));                                                   \
    static constexpr KeySpec keyColumns = keySpec(key, columns);                            \
    return describeTable(tableName, columns, std::size(columns), keyColumns, KeyRule::rule, \
                         optional);                                                         \
  }()

}  // namespace finiquito
