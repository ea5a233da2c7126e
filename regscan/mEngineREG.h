// The registry scan: a fixed plan of key scans and expected values, run
// against the registry store, its findings listed through the scan report;
// and the repair of chosen findings.
#pragma once

#include <string>
#include <vector>

#include "engine/ScanContext.h"
#include "engine/ScanReport.h"
#include "hives/HiveStore.h"
#include "platform/RegistryStore.h"

namespace mEngineREG {

inline constexpr const char* kInfectedStartup = "Infected Startup";
inline constexpr const char* kForbiddenString = "Forbidden String";
inline constexpr const char* kForbiddenDword = "Forbidden DWORD";
inline constexpr const char* kInvalidString = "Invalid String";
inline constexpr const char* kLostString = "Lost String";
inline constexpr const char* kInvalidDword = "Invalid DWORD";
inline constexpr const char* kLostDword = "Lost DWORD";

struct PlanStep {
  enum class Check { KeyScan, ExpectedText, ExpectedDword };
  Check check = Check::KeyScan;
  platform::HiveHandle hive = 0;
  std::string keyPath;
  std::string valueName;  // empty: the key's default value
  std::string expected;   // a text, or a number in decimal
};

// The plan, in order (from the embedded data), with `systemFolder` (ending
// in "\") filled in; this platform's system folder when empty.
std::vector<PlanStep> ScanPlan(const std::string& systemFolder = {});

// Runs the plan. Findings go to AddRegistryFinding; the path being checked
// to ShowScanObject. Start-up entries are checked with the detection engine
// under `ctx`, without counting.
//
// The plan's HKEY_LOCAL_MACHINE\SOFTWARE keys are read under
// SOFTWARE\Wow6432Node too (where a 64-bit Windows keeps the entries of
// 32-bit programs) when that key exists: a key scan where its key exists
// there, an expected value where the value exists there (when it does not,
// Windows uses the one outside). Findings there name their real path; the
// rules hold for them as for the same value outside.
//
// With a Windows installation attached to `ctx`, the plan runs over its
// hives through the registry door (mRegistry::UseStore): once without a user
// for HKEY_LOCAL_MACHINE and the machine's classes, then once for each of
// its scan profiles in turn for HKEY_CURRENT_USER and the values of
// HKEY_CLASSES_ROOT that the profile's own classes hold. Each finding names
// its profile (RegistryRow::Profile). The store in place before comes back.
//
// A store that cannot be read (damaged, of another kind, busy beyond the
// wait) stops the scan at once and no finding is made from it: the sentence
// saying why is returned. Empty when the registry was read.
std::string ScanRegistry(const engine::ScanContext& ctx, engine::ScanReport& report);

// The shortest prefix of the command (quotes removed) that names an
// existing file; empty when none does. With `windows` (an attached
// installation) the prefixes are paths of that Windows ("C:\x.exe",
// "%SystemRoot%\x.exe") and the result is the file below its mount.
std::string ExtractCommandFile(const std::string& command, const hives::WindowsPaths* windows = nullptr);

// The registry findings list, as the repair sees it.
class FindingRows {
 public:
  virtual ~FindingRows() = default;
  virtual int Count() const = 0;
  virtual bool IsChecked(int row) const = 0;
  virtual engine::RegistryRow Row(int row) const = 0;
  virtual void Remove(int row) = 0;
};

// What the repair of one row came to.
struct RepairOutcome {
  engine::RegistryRow row;
  std::string failure;  // why the registry refused the change; empty when it took it
};

// Repairs every checked row from the top and removes it, whatever the
// registry answered: deletes infected start-up entries and forbidden values
// (a value already gone counts as deleted), writes back expected texts and
// numbers. With `windows` each row is repaired in the store of its profile
// (the one its scan read). Returns what became of each row, in order.
std::vector<RepairOutcome> RepairRegistryFindings(FindingRows& rows, hives::WindowsInstallation* windows = nullptr);

}  // namespace mEngineREG
