// finiquito copy: a whole payroll moved from one store to another (a file to
// a server and back), every table with its rows in file order and their
// rowids, all or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/store.hpp"

namespace finiquito::app {

struct CopyResult {
  std::vector<std::pair<std::string, int64_t>> tables;  // each table copied and its rows
  int64_t rows = 0;
};

// Writes every row of every table of `from` into `to` (a new, empty store),
// keeping the rowids and the values as stored. A value that one of the
// stores could not hold as it stands (binary data, a text that is not valid
// UTF-8 or holds a NUL, a text in a number column, a fraction in a whole
// number column) stops the copy with an error naming its table, column and
// row.
CopyResult copyTables(Store& from, Store& to);

// Copies the database `from` names into a new database at `to` (a file that
// does not exist yet, or a database on a server that holds no tables of
// ours): `to` is made complete or not at all. Holds the run lock of `from`
// while it reads it.
CopyResult copyDatabase(const std::string& from, const std::string& to);

}  // namespace finiquito::app
