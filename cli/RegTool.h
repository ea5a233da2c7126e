// quelmav-reg: query and change the registry store from the command line.
//
//   quelmav-reg query  KEY [/v NAME | /ve] [/s]
//   quelmav-reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   quelmav-reg delete KEY [/v NAME | /ve | /va] [/f]
//   quelmav-reg import FILE.reg
//   quelmav-reg export KEY FILE.reg [/y]
//
// Returns the exit status: 0 on success, 1 on any error (message on `err`,
// nothing written). Questions (overwrite, delete) are read from `in` unless
// /f or /y answers them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

int RunRegTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace cli
