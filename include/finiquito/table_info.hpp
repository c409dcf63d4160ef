// Description of a table of the store: its columns with their types and
// sizes, and the columns of its key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace finiquito
