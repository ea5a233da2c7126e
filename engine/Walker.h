// The folder walk and the autorun analysis of the detection engine.
//
// A folder scan is a counting pass (CountFiles, into TotalFileCount; the
// caller resets the counters first) and a depth-first walk (ScanFolder:
// files before subfolders) that lists detections and hidden objects. Both
// stop at the next entry once CancelRequested is set.
//
// The walk goes from folder to folder through open handles, never through
// long paths: depth is no limit, and a folder swapped for a link while the
// scan runs is not followed. Inside the walk symbolic links are neither
// entered nor counted nor scanned; the folder given is taken as named, links
// and all. Folders whose names begin with "." are left out unless the
// options say otherwise; excluded folders and files are left out too.
//
// With options.jobs > 1 the files are examined on that many worker threads
// while this thread walks; findings, counters and progress are still given
// to the report from this thread, one file after another in walk order, so
// what the report sees is exactly what a one-thread walk gives. A stop
// takes effect at the next file in that order.
#pragma once

#include <string>
#include <vector>

#include "engine/Exclusions.h"
#include "engine/ScanContext.h"
#include "engine/ScanReport.h"
#include "engine/ScanState.h"
#include "hives/WindowsPaths.h"

namespace mEngine {

void CountFiles(const std::string& folder, engine::ScanState& state, const engine::WalkOptions& options = {});
void ScanFolder(const std::string& folder, const engine::ScanContext& ctx, engine::ScanState& state,
                engine::ScanReport& report, const engine::WalkOptions& options = {});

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
