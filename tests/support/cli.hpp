// Runs the built finiquito binary, for end-to-end tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace finiquito::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// A program to start, its arguments and its environment, all made before
// the fork: the child of a process with threads may make only
// async-signal-safe calls until it execs (an allocation there can wait
// forever on a lock another thread held at the fork).
class ChildCommand {
 public:
  // `env` adds or replaces variables of this process's environment; with
  // `dropLocale`, LC_ALL, LC_MESSAGES and LANG are left out unless `env`
  // sets them.
  ChildCommand(std::string program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env, bool dropLocale);
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;
  // Replaces the process (found on PATH when the name has no '/'); returns
  // only if that fails. Async-signal-safe.
  void exec();

 private:
  std::vector<std::string> strings_;  // the program, the arguments, then the environment
  std::vector<char*> argv_, envp_;
  bool searchPath_;
};

// Runs `finiquito args...` (no shell) with an empty standard input. The
// locale variables (LC_ALL, LC_MESSAGES, LANG) are not passed on, so the
// texts are English whatever the machine's locale, unless `env` sets them;
// `env` adds or replaces variables of the child's environment.
CliResult runCli(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {});
// The same for another program (found on PATH when the name has no '/'),
// such as the tools that read a PDF back.
CliResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {});
// Runs `finiquito args...` with its stderr on a pseudo-terminal of its own
// (stdout to a file): `err` is everything the terminal received, each "\r\n"
// of the terminal read back as "\n".
CliResult runCliOnTerminal(const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace finiquito::testing
