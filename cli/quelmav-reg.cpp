/*
 * Answers --version, otherwise runs RunRegTool on the arguments after the program name, with
 * standard input, and exits with its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/RegTool.h"
#include "cli/StandardOptions.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto answered = cli::AnswerStandardOptions(args, "quelmav-reg", std::cout)) return *answered;
  return cli::RunRegTool(args, std::cin, std::cout, std::cerr);
}
