#include <iostream>
#include <string>
#include <vector>

#include "cli/RegTool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return cli::RunRegTool(args, std::cin, std::cout, std::cerr);
}
