// finiquito: the command line over the settlement library.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <iostream>

#include "cli/commands.hpp"
#include "finiquito/data_library.hpp"

int main(int argc, char** argv) {
  finiquito::DataLibrary::configureProcess();
  return static_cast<int>(finiquito::cli::run(argc, argv));
}
