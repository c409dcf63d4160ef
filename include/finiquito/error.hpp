// The one exception type of the library: a run that cannot go on (a database
// that is not ours, a value that does not fit its field, a failed write).
#pragma once

#include <stdexcept>
#include <string>

namespace finiquito {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace finiquito
