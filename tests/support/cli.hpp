// Runs the built finiquito binary, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace finiquito::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// Runs `finiquito args...` (no shell) with an empty standard input.
CliResult runCli(const std::vector<std::string>& args);

}  // namespace finiquito::testing
