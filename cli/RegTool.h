// quelmav-reg: query and change the registry store from the command line.
//
//   quelmav-reg query  KEY [/v NAME | /ve] [/s]
//   quelmav-reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   quelmav-reg delete KEY [/v NAME | /ve | /va] [/f]
//   quelmav-reg import FILE.reg
//   quelmav-reg export KEY FILE.reg [/y]
//
// Returns the exit status: 0 on success, 1 when the operation failed, 2 on
// bad usage (no or an unknown command, a missing or unknown argument, a key
// name without a known hive); the message is on `err` and nothing is written. Questions (overwrite, delete) are read from `in` unless
// /f or /y answers them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

int RunRegTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace cli
