// The folder walk and the autorun analysis of the detection engine.
//
// A folder scan is a counting pass (CountFiles, into TotalFileCount; the
// caller resets the counters first) and a depth-first walk (ScanFolder:
// files before subfolders) that lists detections and hidden objects. Both
// stop at the next entry once CancelRequested is set. Folders whose names
// begin with "." and links to folders are not entered.
#pragma once

#include <string>
#include <vector>

#include "engine/ScanContext.h"
#include "engine/ScanReport.h"
#include "engine/ScanState.h"
#include "hives/WindowsPaths.h"

namespace mEngine {

void CountFiles(const std::string& folder, engine::ScanState& state);
void ScanFolder(const std::string& folder, const engine::ScanContext& ctx, engine::ScanState& state,
                engine::ScanReport& report);

// Lists the autorun.inf of each drive root as a "Launcher" and the program
// it starts, when that file exists on the same drive, as an "Executor".
// Without roots: every removable and fixed drive, and the system drive of
// `windows` (an attached Windows installation) when given. On that drive the
// program is found as that Windows finds it: "setup.exe" and "C:\setup.exe"
// both name its file, whatever the letter case on disk.
void ScanAutorunFiles(engine::ScanState& state, engine::ScanReport& report,
                      const hives::WindowsPaths* windows = nullptr);
void ScanAutorunFiles(const std::vector<std::string>& roots, engine::ScanState& state, engine::ScanReport& report,
                      const hives::WindowsPaths* windows = nullptr);

}  // namespace mEngine
