// The registry scan: a fixed plan of key scans and expected values, run
// against the registry store, its findings listed through the scan report;
// and the repair of chosen findings.
#pragma once

#include <string>
#include <vector>

#include "engine/ScanContext.h"
#include "engine/ScanReport.h"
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

// The plan, in order (from the embedded data; the system folder filled in).
std::vector<PlanStep> ScanPlan();

// Runs the plan. Findings go to AddRegistryFinding; the path being checked
// to ShowScanObject. Start-up entries are checked with the detection engine
// under `ctx`, without counting.
void ScanRegistry(const engine::ScanContext& ctx, engine::ScanReport& report);

// The shortest prefix of the command (quotes removed) that names an
// existing file; empty when none does.
std::string ExtractCommandFile(const std::string& command);

// The registry findings list, as the repair sees it.
class FindingRows {
 public:
  virtual ~FindingRows() = default;
  virtual int Count() const = 0;
  virtual bool IsChecked(int row) const = 0;
  virtual engine::RegistryRow Row(int row) const = 0;
  virtual void Remove(int row) = 0;
};

// Repairs every checked row from the top and removes it, whatever the
// registry answered: deletes infected start-up entries and forbidden values,
// writes back expected texts and numbers.
void RepairRegistryFindings(FindingRows& rows);

}  // namespace mEngineREG
