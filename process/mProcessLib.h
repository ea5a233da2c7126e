// The processes of the machine: their executables scanned with the detection
// engine, infected ones ended; and ending processes by path or by name.
//
// The program's own processes (any running copy of its executable, known by
// the sampled checksum `ownChecksum`) are spared unless forced. Process 1 and
// this process are never ended. Every failure is passed over silently.
#pragma once

#include <functional>
#include <string>

#include "engine/ScanContext.h"
#include "engine/ScanReport.h"
#include "engine/ScanState.h"

namespace mProcessLib {

// Which processes a walk may look at; all when unset. Tests limit the walks
// to the processes they started.
using ProcessFilter = std::function<bool(int pid)>;

// The executable of a process, normalised; empty when it cannot be read or
// begins with "\??\".
std::string GetProcessFilePath(int pid);

// True when the process runs a file whose sampled checksum is `ownChecksum`
// (never for an empty checksum).
bool IsOwnProcess(int pid, const std::string& ownChecksum);

// Ends a process; unless `force`, the program's own are left running. True
// when the process was ended.
bool KillProcess(int pid, bool force, const std::string& ownChecksum);

// Ends every process whose executable is `path` (ignoring letter case).
void KillProcessesByPath(const std::string& path, bool force, const std::string& ownChecksum,
                         const ProcessFilter& filter = nullptr);

// Ends every process whose executable name ends with `name` (ignoring
// letter case), sparing the program's own.
void KillProcessesByName(const std::string& name, const std::string& ownChecksum,
                         const ProcessFilter& filter = nullptr);

// The memory scan: scans the executable of every process under `ctx` and
// ends the processes whose files are detected (sparing the program's own,
// known by the context's checksum). With `progress`, each path is shown and
// counted in ScannedProcessCount.
void ScanRunningProcesses(const engine::ScanContext& ctx, engine::ScanState& state, engine::ScanReport& report,
                          bool progress, const ProcessFilter& filter = nullptr);

}  // namespace mProcessLib
