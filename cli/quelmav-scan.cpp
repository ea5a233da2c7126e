#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ScanTool.h"
#include "cli/StandardOptions.h"

namespace {

engine::ScanState g_state;

// The first Ctrl-C stops the scan at the next file (the summary still
// prints); a second one ends the program at once.
extern "C" void OnInterrupt(int) {
  g_state.CancelRequested = true;
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto answered = cli::AnswerStandardOptions(args, "quelmav-scan", std::cout)) return *answered;
  cli::ScanToolIo io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  return cli::RunScanTool(args, g_state, io);
}
