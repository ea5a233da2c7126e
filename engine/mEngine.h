// The detection engine: one file (ScanFile) and one file chosen by the user
// (CheckSingleFile). The folder walk is in engine/Walker.h, the PE rules in
// engine/DeepScan.h.
//
// Everything a scan reads besides the file comes in its ScanContext; the
// decision comes back as a Verdict. Nothing here counts, lists or shows:
// callers do. Thread-safe: scans with their own contexts run side by side.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ScanContext.h"
#include "engine/ScanReport.h"
#include "engine/ScanState.h"
#include "engine/ScanTarget.h"
#include "engine/Verdict.h"

namespace mEngine {

inline constexpr const char* kDatabaseMethod = "Database Method";
inline constexpr const char* kDeepScanMethod = "Advanced Deep Scan Method";
inline constexpr const char* kHeuristicMethod = "Heuristic Method";
inline constexpr const char* kStringMethod = "String Comparison Method";
inline constexpr const char* kLinkerMethod = "Database(Linker) Method";

// Shortcuts that lead to shortcuts are followed this many levels deep; a
// longer (or circular) chain is no match.
inline constexpr int kMaxShortcutDepth = 8;

// Decides whether the file is a threat: the skip list, the access test, then
// the methods in their fixed order, each gated by its setting; the first
// match wins.
engine::Verdict ScanFile(const std::string& path, const engine::ScanContext& ctx);
engine::Verdict ScanFile(const engine::ScanTarget& file, const engine::ScanContext& ctx);

// Adds a verdict of a counted scan to the counters: a skipped or examined
// file to ScannedCount; an inaccessible one to InaccessibleCount, which the
// report is shown at once.
void CountVerdict(const engine::Verdict& verdict, engine::ScanState& state, engine::ScanReport& report);

// The extension heuristic: a document extension after a "." or "," earlier
// in the file name, and an executable extension at its end.
bool IsDoubleExtension(const std::string& path, const mInternalDatabase::Tables& tables);

// The file a shortcut's target names on the drive whose root is `driveRoot`
// (the drive that holds the link at `linkPath`): "X:\a\b", "\a\b" and "/a/b"
// from the drive's root, anything else from the link's folder. "." parts are
// dropped and ".." never climbs above the root. Empty for an empty target.
std::string ShortcutTargetOnDrive(const std::string& target, const std::string& linkPath,
                                  const std::string& driveRoot);

// The single-file check as a message box shows it (title "Information"):
// the result of scanning the file, counting nothing.
std::string CheckSingleFile(const std::string& path, const engine::ScanContext& ctx);
// The single-file check in list form: a detection row and the scanned
// count, as in a folder scan. A file that does not exist is passed over.
void CheckSingleFile(const std::string& path, const engine::ScanContext& ctx, engine::ScanState& state,
                     engine::ScanReport& report);

// Whole kilobytes ("0" under 1024 bytes).
std::string SizeInKB(int64_t bytes);
// Kilobytes rounded half up to two decimals, without trailing zeros
// ("1.5", "0.06", "12").
std::string SizeInKB2(int64_t bytes);
// A percentage as shown: one decimal, none when whole ("42.5", "50").
std::string ProgressText(double percent);

}  // namespace mEngine
