// The options every program of QuelmAV answers the same way.
//
//   PROGRAM --version   prints "PROGRAM (Quelm Antivirus) VERSION" on stdout, exit 0
//   PROGRAM --help      prints the program's usage on stdout, exit 0
//
// Only a first argument is looked at, so an option of the same name later on
// the line keeps whatever meaning the program gives it. A program whose own
// parser answers --help passes no usage text here.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// The version line, without a line end.
std::string VersionLine(const std::string& program);

// The exit status when the first argument was --version (or --help with a
// `usage` text) and has been answered on `out`; nothing otherwise.
std::optional<int> AnswerStandardOptions(const std::vector<std::string>& args, const std::string& program,
                                         std::ostream& out, const char* usage = nullptr);

}  // namespace cli
