#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/GuardTool.h"
#include "cli/StandardOptions.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto answered = cli::AnswerStandardOptions(args, "quelmav-guard", std::cout)) return *answered;
  // SIGINT and SIGTERM are taken by the main thread alone, in sigwait: the
  // guard's threads inherit the blocked mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  cli::GuardToolIo io{std::cout, std::cerr, std::cin, ::isatty(STDIN_FILENO) == 1, [&stop] {
                        int signal = 0;
                        sigwait(&stop, &signal);
                      }};
  return cli::RunGuardTool(args, io);
}
