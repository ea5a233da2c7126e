// quelmav-scan: the command-line scanner.
//
//   quelmav-scan [OPTIONS] PATH...
//
// Scans the paths in one scan run: every path is counted first (a folder's
// files, 1 for a file), then each is scanned in order: a folder is walked, a
// file is checked on its own. With --memory, a running program found
// infected is printed as a "process" finding (its process ended) before the
// findings of the files. Exit status: 0 nothing found, 1 a detection, an
// infected process or a registry finding (hidden objects alone are not), 2
// bad usage or a path that does not exist (the other paths are still
// scanned).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/ScanState.h"
#include "process/mProcessLib.h"

namespace cli {

struct ScanToolIo {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;  // draw a progress line on `err` (a terminal)
  mProcessLib::ProcessFilter processes{};  // what --memory looks at; all when unset
};

// Runs with `state` (whose CancelRequested a signal handler may set).
int RunScanTool(const std::vector<std::string>& args, engine::ScanState& state, ScanToolIo io);

}  // namespace cli
