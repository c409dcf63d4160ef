// The exception types of the library: a run that cannot go on (a database
// that is not ours, a value that does not fit its field, a failed write).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "finiquito/export.h"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fault of the payroll's data, not of the machine or the store: a stored
// value that is not what its column holds, a text longer than its field, an
// amount that is not a finite number or does not fit its field, a row the
// schema refuses. It concerns the employee being settled alone; a "Global"
// run may go on with the next header after rolling that employee back.
class DataError : public Error {
 public:
  explicit DataError(const std::string& text, std::string table = {}, int64_t row = 0)
      : Error(text), table_(std::move(table)), row_(row) {}
  // The same fault with some context in front of its text.
  DataError withContext(const std::string& context) const {
    return DataError(context + what(), table_, row_);
  }

  // The table of the value ("" when the fault is a computed amount) and its
  // row (the rowid; 0 when not known, as for a row being added).
  const std::string& table() const { return table_; }
  int64_t row() const { return row_; }

 private:
  std::string table_;
  int64_t row_ = 0;
};

}  // namespace finiquito

FINIQUITO_CXX_API_END
