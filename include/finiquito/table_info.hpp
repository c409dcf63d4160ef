// Description of a table of the store: its columns with their types and
// sizes, and the columns of its key.
#pragma once

#include <string_view>
#include <vector>

namespace finiquito {

enum class ColumnType { Text, Real, Long, Date };

struct ColumnInfo {
  const char* name;
  ColumnType type;
  // For texts: the field's size n, holding at most n - 1 characters; 0 = no limit.
  int size;
};

struct TableInfo {
  const char* name;
  std::vector<ColumnInfo> columns;
  // Indexes into `columns` of the key components, in key order (the rowid
  // follows as the last component). Empty for one-row parameter tables.
  std::vector<int> key;

  int columnIndex(std::string_view column) const;
};

// Every table of a finiquito database: the payroll files, the concept queue
// and the service tables, in creation order.
const std::vector<const TableInfo*>& allTables();
const TableInfo* findTable(std::string_view name);
// A table that a database made by an earlier version may lack (the concept
// descriptions CONCEPTO, the termination reasons MOTIVO): it is created when
// something is loaded into it, and reads as empty until then.
bool isOptionalTable(std::string_view name);

}  // namespace finiquito
