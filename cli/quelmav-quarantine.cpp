/*
 * Answers --version, otherwise passes the arguments after the program name to RunQuarantineTool
 * and exits with its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/QuarantineTool.h"
#include "cli/StandardOptions.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto answered = cli::AnswerStandardOptions(args, "quelmav-quarantine", std::cout)) return *answered;
  return cli::RunQuarantineTool(args, std::cout, std::cerr);
}
