// quelmav-guard: the guard without windows.
//
//   quelmav-guard [--json] [--act ask|delete|quarantine|ignore] [--drives] [ROOT...]
//
// Follows the folders opened below the roots (default: the user's home and
// the mounted removable drives) and scans the files directly inside each
// folder that differs from the last one. --act says what happens to a
// detected file (default ignore: report only; ask needs a terminal).
// --drives also reports removable drives as they are mounted (and watches
// them). With --json every line of stdout is one JSON object:
//   {"event":"folder","path":…}
//   {"event":"detection","threat":…,"type":…,"method":…,"path":…,"size":…,"action":…}
//   {"event":"drive","root":…}
//   {"event":"warning","message":…}
// Runs until `waitForStop` returns (SIGINT or SIGTERM), then exits 0; 2 for
// bad usage.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

struct GuardToolIo {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;            // the answers of --act ask
  bool terminal = false;       // `in` is a terminal
  std::function<void()> waitForStop;
  // Called once the guard watches its roots (tests, the benchmark).
  std::function<void()> ready{};
};

int RunGuardTool(const std::vector<std::string>& args, GuardToolIo io);

}  // namespace cli
