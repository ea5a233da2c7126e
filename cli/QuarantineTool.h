// quelmav-quarantine: the quarantine from the command line.
//
//   quelmav-quarantine list [--json]
//   quelmav-quarantine add FILE
//   quelmav-quarantine restore CONTAINER [--to FOLDER] [--replace]
//   quelmav-quarantine delete CONTAINER
//
// CONTAINER is a container's name or path inside the quarantine folder.
// restore never replaces an existing file unless --replace is given.
// Exit status: 0 done, 1 the operation failed, 2 bad usage.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

int RunQuarantineTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
