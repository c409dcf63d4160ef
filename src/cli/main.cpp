// finiquito: the command line over the settlement library.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "cli/commands.hpp"
#include "finiquito/data_library.hpp"

int main(int argc, char** argv) {
  // A file that would grow past the process's size limit (ulimit -f) is a
  // failed write that the command reports like a full disk, not a signal
  // that ends the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  finiquito::DataLibrary::configureProcess();
  return static_cast<int>(finiquito::cli::run(argc, argv));
}
