// quelmav-scan: the command-line scanner.
//
//   quelmav-scan [OPTIONS] PATH...
//
// Scans the paths in order in one scan run: a folder is counted and walked, a
// file is checked on its own. Exit status: 0 nothing listed, 1 something
// listed, 2 bad usage or a path that does not exist (the other paths are
// still scanned).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/ScanState.h"

namespace cli {

struct ScanToolIo {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;  // draw a progress line on `err` (a terminal)
};

// Runs with `state` (whose CancelRequested a signal handler may set).
int RunScanTool(const std::vector<std::string>& args, engine::ScanState& state, ScanToolIo io);

}  // namespace cli
