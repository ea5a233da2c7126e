// The settings record: six options under the program's own registry key and
// the script blocker, kept inverted in the system's script host setting.
//
// An option is on only when it holds exactly 1; 2 is the undetermined state of
// a three-state check box. The windows share the process's record
// (CurrentSettings); a command-line run makes a record of its own. Scans get
// the record they read through their context. The fields are atomic, so a
// scan on a worker thread reads them live while a window edits them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/mRegistry.h"

namespace settings {

inline constexpr mRegistry::HiveHandle kSettingsHive = mRegistry::HKEY_CURRENT_USER;
inline constexpr const char* SettingsKey = mRegistry::kProgramKey;
inline constexpr mRegistry::HiveHandle kScriptHostHive = mRegistry::HKEY_LOCAL_MACHINE;
inline constexpr const char* kScriptHostKey = "SOFTWARE\\Microsoft\\Windows Script Host\\Settings";
inline constexpr const char* kScriptHostValue = "Enabled";

struct Settings {
  std::atomic<int32_t> AdvanceDeepScan{1};
  std::atomic<int32_t> Heuristic{1};
  std::atomic<int32_t> StringComparison{1};
  std::atomic<int32_t> ScanMemory{1};
  std::atomic<int32_t> HideSplash{0};
  std::atomic<int32_t> AutoScanRemovable{1};
  // Folders whose names begin with "." are counted and walked (off: the
  // walk leaves them out).
  std::atomic<int32_t> ScanDotFolders{0};
  std::atomic<bool> ScriptBlocker{false};

  // The options back to their defaults (the configuration window closed).
  void ResetOptions();
  // The script blocker back to off (the security tweaker closed).
  void ResetScriptBlocker();
};

// True only for exactly 1.
inline bool IsOn(int32_t option) { return option == 1; }

// The windows' record, created with the defaults on first use.
Settings& CurrentSettings();

// Reads the options and the script host value into the record. A value
// that is missing, unreadable or not 0, 1 or 2 leaves its field unchanged; the
// script host value sets the blocker only when it is 0 (on) or 1 (off).
void LoadSettings(Settings& settings);

// Writes the options as REG_DWORD values, creating the key; with
// `includeScriptBlocker` also the script host value (0 when the blocker is
// on, 1 when off). A failed write is not reported; the others still run.
void SaveSettings(bool includeScriptBlocker, const Settings& settings);

// What folder scans leave out: a file or a folder by its path, or a
// shell-style pattern for files and folders both. Kept as one REG_MULTI_SZ
// value "Exclusions" under SettingsKey, one "File|PATH", "Folder|PATH" or
// "Pattern|GLOB" string each, in the order added.
struct Exclusion {
  enum class Kind { File, Folder, Pattern };
  Kind kind = Kind::Pattern;
  std::string text;
  bool operator==(const Exclusion&) const = default;
};
inline constexpr const char* kExclusionsValue = "Exclusions";

// The stored list; empty when missing or unreadable (strings of another
// form are passed over).
std::vector<Exclusion> LoadExclusions();
// Replaces the stored list; false when it could not be written.
bool SaveExclusions(const std::vector<Exclusion>& list);

}  // namespace settings
