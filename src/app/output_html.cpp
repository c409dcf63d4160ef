// Printable statements (in progress).
#include <fstream>

#include "app/app.hpp"
#include "finiquito/error.hpp"

namespace finiquito::app {

void writeHtml(const std::string& file, const std::string&, const SettleOutcome&) {
  throw Error("--html is not available yet: " + file);
}

}  // namespace finiquito::app
