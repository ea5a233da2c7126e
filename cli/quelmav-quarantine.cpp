#include <iostream>
#include <string>
#include <vector>

#include "cli/QuarantineTool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return cli::RunQuarantineTool(args, std::cout, std::cerr);
}
