/*
 * Answers --version, and --help or -h only when a usage text is given, looking at the first
 * argument alone; any other argument list gives no status, so the program goes on to parse its own
 * arguments.
 */
#include "cli/StandardOptions.h"

#ifndef QUELMAV_VERSION
#error "QUELMAV_VERSION must be defined by the build"
#endif

namespace cli {

std::string VersionLine(const std::string& program) {
  // Joins as string literals, so QUELMAV_VERSION must expand to a string literal.
  return program + " (Quelm Antivirus) " QUELMAV_VERSION;
}

std::optional<int> AnswerStandardOptions(const std::vector<std::string>& args, const std::string& program,
                                         std::ostream& out, const char* usage) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "--version") {
    out << VersionLine(program) << "\n";
    return 0;
  }
  if (usage && (args[0] == "--help" || args[0] == "-h")) {
    out << usage;
    return 0;
  }
  return std::nullopt;
}

}  // namespace cli
