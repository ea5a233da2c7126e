// The processes of the machine: their executables scanned with the detection
// engine, infected ones ended; and ending processes by path or by name.
//
// A process's executable is the file it runs; for a process under Wine, the
// Windows program (its mapped .exe), whose file name is then the process's
// name. A program deleted since it started has no file to examine: such a
// process is passed over by the scan and by the path-based kill.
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

// The executable of a process, normalised; empty when it cannot be read, was
// deleted or begins with "\??\".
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
// letter case), sparing the program's own. Wine's own programs are spared
// too: the name "explorer.exe" means the desktop's shell, and ending Wine's
// explorer.exe (its desktop process) would take the desktop from every
// Windows program running under Wine.
void KillProcessesByName(const std::string& name, const std::string& ownChecksum,
                         const ProcessFilter& filter = nullptr);

// The memory scan: scans the executable of every process under `ctx` and
// ends the processes whose files are detected (sparing the program's own,
// known by the context's checksum); each detection goes to
// `report.ProcessDetected`, and nothing is listed. With `progress`, each path
// is shown and counted in ScannedProcessCount. Meeting the system's script
// host (wscript.exe in the system folder; under Wine, Wine's own wscript.exe
// or the one in a prefix's system folder) ends every process named
// wscript.exe, Wine's included.
void ScanRunningProcesses(const engine::ScanContext& ctx, engine::ScanState& state, engine::ScanReport& report,
                          bool progress, const ProcessFilter& filter = nullptr);

}  // namespace mProcessLib
