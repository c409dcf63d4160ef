// The habits of the command line: help of the program and of each command,
// "did you mean" for a slip, the one version number, the exit statuses
// stated in the help, the man page and the bash completion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "finiquito/finiquito.h"
#include "records/tables.hpp"
#include "support/cli.hpp"

namespace finiquito::testing {
namespace {

// Runs the program through runCli and compares its exit status, stdout and stderr with what the
// command line promises. This list drives the checks of the help, the man page and the bash
// completion, so a command missing from it goes unnoticed by those loops instead of failing. The
// man page is read as text, while the completion script is run in a real bash by complete(), whose
// answers are then held against the program's help and the table list. No test here makes a
// database: p.db is just a word on the command line.
const std::vector<std::string> kCommands{
    "init",   "demo", "check",   "settle",  "explain", "compare", "provision", "import",
    "export", "gen",  "history", "approve", "reopen",  "verify",  "serve",     "help"};

TEST(CliHelp, HelpOfTheProgramAndOfEachCommand) {
  CliResult all = runCli({"help"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, runCli({"--help"}).out);
  // The line break and two blanks before the name, and the blank after it, tie the match to an
  // entry of the command list. Without them "gen" could be found inside another word.
  for (const std::string& c : kCommands)
    EXPECT_NE(all.out.find("\n  " + c + " "), std::string::npos) << c;
  EXPECT_NE(all.out.find("Exit status: 0 "), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("status 130"), std::string::npos) << all.out;

  struct Case {
    const char* command;
    std::vector<const char*> mentions;
  };
  for (const Case& c :
       {Case{"settle",
             {"Usage: finiquito settle", "--global", "--employee", "--json", "Exit status"}},
        Case{"init", {"--starter", "--as-of"}}, Case{"check", {"--json"}},
        Case{"export", {"--dates", "TABLE"}}, Case{"import", {"--replace", "FILE"}}}) {
    CliResult r = runCli({"help", c.command});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Both spellings must give the same text, so the mentions below need checking in one of them.
    EXPECT_EQ(r.out, runCli({c.command, "--help"}).out) << c.command;
    for (const char* m : c.mentions)
      EXPECT_NE(r.out.find(m), std::string::npos) << c.command << ": " << m;
  }
}

TEST(CliHelp, ASlipGetsTheClosestNameAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The slips differ in kind: a letter left out (setle, chek), two letters swapped (exprot,
  // --jsno) and a name cut short (imp). The message is looked for on stderr, and stdout must stay
  // empty so that a script reading it gets no error text as data.
  for (const Case& c : {
           Case{{"setle", "p.db", "--global"},
                "there is no command 'setle'; did you mean 'settle'?"},
           Case{{"chek", "p.db"}, "did you mean 'check'?"},
           Case{{"exprot", "p.db", "EMP"}, "did you mean 'export'?"},
           Case{{"imp", "p.db"}, "did you mean 'import'?"},
           Case{{"help", "sttle"}, "there is no command 'sttle'; did you mean 'settle'?"},
           Case{{"settle", "p.db", "--global", "--jsno"},
                "did you mean '--json' (instead of '--jsno')?"},
           Case{{"export", "p.db", "VARCPT", "--date"}, "did you mean '--dates'"},
       }) {
    CliResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // A name too far from any command: no guess.
  CliResult far = runCli({"payroll", "p.db"});
  EXPECT_EQ(far.exitCode, 2);
  // The line break right after the name is the proof: a suggestion would go on with "; did you
  // mean".
  EXPECT_NE(far.err.find("there is no command 'payroll'\n"), std::string::npos) << far.err;
}

// One version: the project's, in the program, the library and the headers.
TEST(CliHelp, OneVersionNumber) {
  CliResult v = runCli({"--version"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out, std::string("finiquito ") + FINIQUITO_VERSION + "\n");
  // The macro is fixed when this test is compiled and the function answers from the linked
  // library, so headers and library of different versions disagree here.
  EXPECT_STREQ(finiquito_version(), FINIQUITO_VERSION);
  EXPECT_EQ(std::string(FINIQUITO_VERSION), std::to_string(FINIQUITO_VERSION_MAJOR) + "." +
                                                std::to_string(FINIQUITO_VERSION_MINOR) + "." +
                                                std::to_string(FINIQUITO_VERSION_PATCH));
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The man page is made from the program's own help: every command and its
// options are in it.
TEST(CliHelp, ManPageHoldsEveryCommandAndOption) {
  const std::string page = slurp(FINIQUITO_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << FINIQUITO_MAN_PAGE;
  EXPECT_NE(page.find(".TH FINIQUITO \"1\""), std::string::npos) << page.substr(0, 300);
  EXPECT_NE(page.find(std::string("finiquito ") + FINIQUITO_VERSION), std::string::npos);
  for (const std::string& c : kCommands)
    EXPECT_NE(page.find(".SS \"finiquito " + c), std::string::npos) << c;
  // The page writes a hyphen as a backslash and a hyphen, and the backslash is doubled again in
  // the C++ literal. A search for plain --global would not match that form.
  for (const char* option : {"\\-\\-global", "\\-\\-starter", "\\-\\-as\\-of", "\\-\\-dates",
                             "\\-\\-replace", "\\-\\-employees", "EXIT STATUS", "status 130"})
    EXPECT_NE(page.find(option), std::string::npos) << option;
}

// The bash completion offers the commands, each command's options and the
// tables, as the program has them. `line` is what was typed; the last word
// is the one completed.
std::string complete(const std::string& line) {
  // The process id keeps test processes running side by side from sharing a script. Calls within
  // one process reuse the name, one after the other.
  const std::filesystem::path script = std::filesystem::temp_directory_path() /
                                       ("finiquito-complete-" + std::to_string(::getpid()) + ".sh");
  // The unnamed stream closes at the end of this statement, so the script is complete before bash
  // reads it. It sets by hand the variables bash fills for a completion. `read` drops a final
  // blank, hence the empty word added: "finiquito " becomes two words with COMP_CWORD 1. The line
  // must not be empty or hold a single quote.
  std::ofstream(script)
      << "source '" << FINIQUITO_COMPLETION << "'\n"
      << "COMP_LINE='" << line << "'\n"
      << "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
      << (line.back() == ' ' ? "COMP_WORDS+=('')\n" : "")
      << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
      << "COMP_POINT=${#COMP_LINE}\n"
      << "_finiquito finiquito \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  FILE* p = ::popen(("bash " + script.string()).c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer{};
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), p)) out.append(buffer.data(), n);
  ::pclose(p);
  std::filesystem::remove(script);
  // printf prints one line break even when COMPREPLY is empty, so that alone means no offers.
  return out == "\n" ? std::string() : out;
}

TEST(CliHelp, BashCompletionFollowsTheProgram) {
  ASSERT_TRUE(std::filesystem::exists(FINIQUITO_COMPLETION));
  const std::string commands = complete("finiquito ");
  for (const std::string& c : kCommands) EXPECT_NE(commands.find(c + "\n"), std::string::npos) << c;
  // Equality, not a search: a second offer beside settle would fail.
  EXPECT_EQ(complete("finiquito set"), "settle\n");
  EXPECT_EQ(complete("finiquito ser"), "serve\n");
  EXPECT_EQ(complete("finiquito help ch"), "check\n");
  // Each command's options are those its help lists.
  for (const std::string& c : kCommands) {
    // After help come command names, as the check above shows, so it is left out of the option
    // comparison.
    if (c == "help") continue;
    const std::string help = runCli({c, "--help"}).out;
    const std::string offered = complete("finiquito " + c + " p.db --");
    std::istringstream words(offered);
    std::string w;
    size_t n = 0;
    while (words >> w) {
      ++n;
      EXPECT_NE(help.find(w), std::string::npos)
          << c << " offers " << w << " that its help does not list";
    }
    size_t listed = 0;
    // An option counts where it starts a help line after two blanks, not where running text
    // mentions it. The loop above catches offers the help lacks; the equal counts catch listed
    // options that are not offered.
    for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1))
      ++listed;
    EXPECT_EQ(n, listed) << c << ": " << offered;
  }
  const std::string tables = complete("finiquito export p.db ");
  for (const TableInfo* t : allTables())
    EXPECT_NE(tables.find(std::string(t->name) + "\n"), std::string::npos) << t->name;
  EXPECT_EQ(complete("finiquito import p.db VAR"), "VARCPT\n");
}

}  // namespace
}  // namespace finiquito::testing
