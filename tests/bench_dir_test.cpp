// The benchmark's --dir: it removes what it made there and nothing else, and
// never replaces a file it did not make.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.hpp"

namespace finiquito::testing {
namespace {

#ifdef FINIQUITO_BENCH_PATH
int runBench(const std::filesystem::path& folder) {
  const std::string command = std::string(FINIQUITO_BENCH_PATH) +
                              " --sizes 5,7 --repeat 1 --dir '" + folder.string() +
                              "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

TEST(BenchDir, RemovesOnlyWhatItMade) {
#ifndef FINIQUITO_BENCH_PATH
  GTEST_SKIP() << "the benchmark is not built";
#else
  TempDir tmp;
  const std::filesystem::path base = tmp.path;
  // A folder of the user's, with a file and a folder of the user's in it.
  const std::filesystem::path mine = base / "mine";
  std::filesystem::create_directories(mine / "sub");
  std::ofstream(mine / "notes.txt") << "the user's";
  std::ofstream(mine / "sub" / "more.txt") << "also the user's";
  EXPECT_EQ(runBench(mine), 0);
  EXPECT_EQ(readFile(mine / "notes.txt"), "the user's");
  EXPECT_EQ(readFile(mine / "sub" / "more.txt"), "also the user's");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mine)) ++entries;
  EXPECT_EQ(entries, 2u) << "the benchmark's files are gone, the user's are there";
  // A file of the user's with a name the benchmark would make: refused, kept.
  std::ofstream(mine / "payroll-7.db") << "not a payroll";
  EXPECT_NE(runBench(mine), 0);
  EXPECT_EQ(readFile(mine / "payroll-7.db"), "not a payroll");
  // A folder the benchmark made itself goes with its files.
  const std::filesystem::path made = base / "made";
  EXPECT_EQ(runBench(made), 0);
  EXPECT_FALSE(std::filesystem::exists(made));
#endif
}

}  // namespace
}  // namespace finiquito::testing
