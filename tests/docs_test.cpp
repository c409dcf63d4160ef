// The documentation says what the program does: the tables of the concept
// variables and of the starter configuration are those the code holds, and
// the tutorial's commands give the tutorial's figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "policies/variables.hpp"
#include "support/cli.hpp"

namespace finiquito::testing {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::filesystem::path doc(const char* name) {
  return std::filesystem::path(FINIQUITO_SOURCE_DIR) / "docs" / name;
}

// The part of a document between its markers, which the code writes.
std::string generatedPart(const std::string& text) {
  const std::string begin = "<!-- generated from the code: begin -->\n",
                    end = "<!-- generated from the code: end -->";
  const size_t b = text.find(begin), e = text.find(end);
  if (b == std::string::npos || e == std::string::npos || e < b) return "(no generated part)";
  return text.substr(b + begin.size(), e - b - begin.size());
}

TEST(Docs, TheConceptVariablesAreThoseOfTheCode) {
  EXPECT_EQ(generatedPart(slurp(doc("concept-variables.md"))), "\n" + variableCatalogueMarkdown())
      << "docs/concept-variables.md is not what the code says: write the text above between its "
         "markers";
}

TEST(Docs, TheStarterConfigurationIsThatOfTheCode) {
  EXPECT_EQ(generatedPart(slurp(doc("starter.md"))),
            "\n" + app::starterMarkdown(*DayNumber::parseIso("2024-03-31")))
      << "docs/starter.md is not what the code says: write the text above between its markers";
}

// The tutorial, run as a reader would: its files written, each command of
// its sessions run in a fresh folder, the output compared with the text
// (stderr, then stdout, as a terminal shows them for these commands).
//
//   ```csv employees.csv       a file to write
//   ```console                 commands after "$ ", then what they print
TEST(Docs, TheTutorialsCommandsGiveItsFigures) {
  const std::string text = slurp(doc("tutorial.md"));
  ASSERT_FALSE(text.empty());
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("finiquito-tutorial-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  std::istringstream in(text);
  std::string line;
  int commands = 0, files = 0;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) != 0 || line.size() == 3) continue;
    const std::string info = line.substr(3);
    std::vector<std::string> block;
    while (std::getline(in, line) && line != "```") block.push_back(line);
    if (info.rfind("csv ", 0) == 0) {
      std::ofstream f(dir / info.substr(4), std::ios::binary);
      for (const std::string& l : block) f << l << "\n";
      ++files;
      continue;
    }
    if (info != "console") continue;
    for (size_t i = 0; i < block.size(); ++i) {
      if (block[i].rfind("$ ", 0) != 0) continue;
      std::istringstream words(block[i].substr(2));
      std::vector<std::string> args;
      std::string w;
      words >> w;
      ASSERT_EQ(w, "finiquito") << block[i];
      while (words >> w) args.push_back(w);
      std::string expected;
      for (size_t j = i + 1; j < block.size() && block[j].rfind("$ ", 0) != 0; ++j)
        expected += block[j] + "\n";
      CliResult r = runCli(args);
      EXPECT_EQ(r.err + r.out, expected) << block[i];
      EXPECT_EQ(r.exitCode, 0) << block[i];
      ++commands;
    }
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  EXPECT_GE(files, 4);
  EXPECT_GE(commands, 8);
}

}  // namespace
}  // namespace finiquito::testing
