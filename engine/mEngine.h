// The detection engine: one file (ScanFile), one file chosen by the user
// (CheckSingleFile), and the folder walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ScanReport.h"
#include "engine/ScanState.h"
#include "engine/ScanTarget.h"

namespace mEngine {

inline constexpr const char* kDatabaseMethod = "Database Method";
inline constexpr const char* kDeepScanMethod = "Advanced Deep Scan Method";
inline constexpr const char* kHeuristicMethod = "Heuristic Method";
inline constexpr const char* kStringMethod = "String Comparison Method";
inline constexpr const char* kLinkerMethod = "Database(Linker) Method";

// Shortcuts that lead to shortcuts are followed this many levels deep; a
// longer (or circular) chain is no match.
inline constexpr int kMaxShortcutDepth = 8;

// Decides whether the file is a threat. True: state.Result holds it. With
// `count`, a skipped or readable file adds to ScannedCount and an unreadable
// one to InaccessibleCount (shown through the report).
bool ScanFile(const std::string& path, bool count, ScanState& state, ScanReport& report);

// The extension heuristic: a document extension after a "." or "," earlier
// in the file name, and an executable extension at its end.
bool IsDoubleExtension(const std::string& path);

// Interactive: a message box with the result. List mode: a detection row
// and the scanned count, as in a folder scan.
void CheckSingleFile(const std::string& path, bool interactive, ScanState& state, ScanReport& report);

// Whole kilobytes ("0" under 1024 bytes).
std::string SizeInKB(int64_t bytes);
// Kilobytes rounded half up to two decimals, without trailing zeros
// ("1.5", "0.06", "12").
std::string SizeInKB2(int64_t bytes);
// A percentage as shown: one decimal, none when whole ("42.5", "50").
std::string ProgressText(double percent);

// The folder walk. `PrepareFolderScan` sets the display prefix and the mask
// and counts the files (the caller resets the counters first); `ScanFolder`
// walks depth-first, files before subfolders, and lists detections and
// hidden objects. Both stop at the next entry once CancelRequested is set.
// Folders whose names begin with "." and links to folders are not entered.
void PrepareFolderScan(const std::string& folder, ScanState& state);
void CountFiles(const std::string& folder, ScanState& state);
void ScanFolder(const std::string& folder, ScanState& state, ScanReport& report);

// Lists the autorun.inf of each drive root as a "Launcher" and the program
// it starts, when that file exists on the same drive, as an "Executor".
// Without roots: every removable and fixed drive.
void ScanAutorunFiles(ScanState& state, ScanReport& report);
void ScanAutorunFiles(const std::vector<std::string>& roots, ScanState& state, ScanReport& report);

}  // namespace mEngine
