// The README's example session, run as it stands: each command of it whose
// output the README shows gives exactly that output, figure by figure, so
// the README cannot drift from what the program prints.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/cli_db.hpp"
#include "support/files.hpp"

namespace finiquito::testing {
namespace {

struct SessionCommand {
  std::vector<std::string> args;  // after "finiquito"
  std::string output;             // as the README shows it
};

// The commands of the README's "An example session:" block up to the first
// one through a pipe or into a file, with the lines each shows.
std::vector<SessionCommand> exampleSession(const std::string& readme) {
  std::vector<SessionCommand> commands;
  const size_t start = readme.find("An example session:");
  if (start == std::string::npos) return commands;
  std::istringstream in(readme.substr(start));
  std::string line;
  std::getline(in, line);  // the heading line
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!commands.empty()) commands.back().output += "\n";
      continue;
    }
    if (line.rfind("    ", 0) != 0) {
      if (inBlock) break;
      continue;
    }
    inBlock = true;
    line = line.substr(4);
    if (line.rfind("$ finiquito ", 0) == 0) {
      if (line.find_first_of(">|") != std::string::npos) break;
      SessionCommand c;
      std::istringstream words(line.substr(12));
      for (std::string w; words >> w;) c.args.push_back(w);
      commands.push_back(c);
    } else if (!commands.empty()) {
      commands.back().output += line + "\n";
    }
  }
  for (auto& c : commands)
    while (c.output.size() >= 2 && c.output.ends_with("\n\n")) c.output.pop_back();
  return commands;
}

class ReadmeTest : public TempDirTest {};

TEST_F(ReadmeTest, TheExampleSessionPrintsWhatTheReadmeShows) {
  const std::vector<SessionCommand> session =
      exampleSession(readFile(FINIQUITO_SOURCE_DIR "/README.md"));
  // The demo, its check, a refused pensioner and the statement of 1002.
  ASSERT_EQ(session.size(), 4u) << "the README's example session is not where it was";
  const std::string payroll = file("payroll.db");
  forEachCase(session, [&](const SessionCommand& c) {
    std::vector<std::string> args = c.args;
    for (auto& a : args)
      if (a == "payroll.db") a = payroll;
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The messages (stderr) come before the statement (stdout).
    std::string shown = r.err + r.out;
    for (size_t at = shown.find(payroll); at != std::string::npos; at = shown.find(payroll, at))
      shown.replace(at, payroll.size(), "payroll.db");
    EXPECT_EQ(shown, c.output) << "finiquito " << ::testing::PrintToString(c.args);
  });
}

}  // namespace
}  // namespace finiquito::testing
