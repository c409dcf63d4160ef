// Range tables (TAG, TIM): rows of (table code, inclusive lower bound,
// inclusive upper bound, value) read in key order for one table code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/file.hpp"

namespace finiquito {

struct RangeMatch {
  bool found = false;     // a row's range holds the value
  int32_t rowsRead = 0;   // rows of the table read, the matching one included
  double firstValue = 0;  // value of the table's first row
};

// Finds the first row of table `table` whose range holds `value`, leaving it
// in the buffer. The code field holds two characters; the walk stops at the
// first row whose code differs from the whole `table`, so a longer code finds
// no row. Rows are not assumed to be sorted by range.
template <class R>
RangeMatch findRange(File<R>& file, std::string_view table, double value) {
  RangeMatch m;
  file.clearLow();
  file.Tabla = std::string(rtrim(left(table, 2)));
  file.set(1);
  while (file.next()) {
    if (!same(file.Tabla, table)) break;
    if (++m.rowsRead == 1) m.firstValue = file.Valor;
    if (file.Desde <= value && value <= file.Hasta) {
      m.found = true;
      break;
    }
  }
  file.endWalk();
  return m;
}

}  // namespace finiquito
