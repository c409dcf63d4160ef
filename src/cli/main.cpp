// finiquito: the command line over the settlement library.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <iostream>

#include "cli/commands.hpp"

int main(int argc, char** argv) { return static_cast<int>(finiquito::cli::run(argc, argv)); }
