// fennrow-cli: one processing run over the paths given, for scripts and batch work.
#include <iostream>

#include "app/UStartup.h"
#include "cli/UCli.h"

int main(int argc, char** argv) {
  return fennrow::RunCli(fennrow::CommandLineParams(argc, argv), std::cout, std::cerr);
}
