// The subcommands of the command line and its exit statuses.
#pragma once

namespace finiquito::cli {

enum class ExitStatus : int {
  kOk = 0,          // the run completed
  kFailed = 1,      // it could not run, or stopped on an error
  kUsage = 2,       // the command line was wrong
  kIncomplete = 3,  // the run completed; some employees were not settled (see the errors)
};

ExitStatus run(int argc, char** argv);

}  // namespace finiquito::cli
