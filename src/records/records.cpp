// The table descriptions of the payroll files, from their list (records.hpp).
#include "finiquito/records.hpp"

#include "records/table_list.hpp"

namespace finiquito {

// The description is a function-local static, built on the first call to table(). It is therefore
// ready whenever another static object's initialization asks for it, and its address stays the
// same, which allTables() relies on when it keeps pointers to these objects.
#define FINIQUITO_RECORD_TABLE(Record, tableName, COLUMNS, key, rule)                         \
  const TableInfo& Record::table() {                                                          \
    static const TableInfo info = FINIQUITO_TABLE_INFO(tableName, COLUMNS, key, rule, false); \
    return info;                                                                              \
  }

// Expands to one table() definition for each record in the list, so a record added to the list
// gets its definition here without further code.
FINIQUITO_RECORD_TABLES(FINIQUITO_RECORD_TABLE)

#undef FINIQUITO_RECORD_TABLE

TableInfo describeTable(const char* name, const ColumnSpec* columns, size_t count,
                        const KeySpec& key, KeyRule rule, bool optional) {
  // The two empty braces are the columns and the key, filled in below. The key rule is reduced to
  // a flag: Unique gives true, Shared gives false.
  TableInfo t{name, {}, {}, optional, rule == KeyRule::Unique};
  for (size_t i = 0; i < count; ++i)
    t.columns.push_back(
        ColumnInfo{columns[i].name, columns[i].type, columns[i].size, columns[i].optional});
  // key.columns is a fixed array whose unused slots hold 0, which is also the index of the first
  // column. Only the first key.size entries are copied, otherwise a two-column key would gain six
  // false references to column 0.
  t.key.assign(key.columns.begin(), key.columns.begin() + static_cast<std::ptrdiff_t>(key.size));
  return t;
}

}  // namespace finiquito
