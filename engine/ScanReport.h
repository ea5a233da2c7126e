// Where a scan puts its findings and progress. The main window, the express
// window, the command-line scanner and the tests each implement it.
//
// Calls come from the thread that runs the scan.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// A row of the main detection list.
struct DetectionRow {
  std::string ThreatName;  // "Launcher" / "Executor" for autorun rows
  std::string ThreatType;
  std::string Path;
  std::string Size;        // whole KB, or KB with two decimals for autorun rows
  std::string Method;      // ScanMethod; empty for autorun rows
};

// A row of the registry findings list. The value it names travels with it,
// so a repair never has to re-parse the shown path (a value name may hold "\").
struct RegistryRow {
  std::string EntryName;
  std::string Kind;
  std::string KeyPath;
  std::string DefaultText;
  uint32_t Hive = 0;
  std::string Key;
  std::string ValueName;
  // The profile of an attached Windows installation whose registry holds
  // the value; empty for the machine's part and without an installation.
  std::string Profile;
};

// A row of the hidden files and folders list.
struct HiddenRow {
  std::string Name;
  std::string Kind;
  std::string Path;
};

class ScanReport {
 public:
  virtual ~ScanReport() = default;
  // A detection listed; `detectedCount` is DetectedCount after it.
  virtual void AddMainDetection(const DetectionRow& row, int32_t detectedCount) = 0;
  virtual void AddRegistryFinding(const RegistryRow& row) = 0;
  virtual void AddHiddenObject(const HiddenRow& row) = 0;
  // The item being scanned now.
  virtual void ShowScanObject(const std::string& text) = 0;
  virtual void ShowScannedCount(int32_t count) = 0;
  virtual void ShowInaccessibleCount(int32_t count) = 0;
  // The percentage (one decimal); ProgressText gives its display form.
  virtual void ShowScanProgress(double percent) = 0;
  // The memory scan detected the program `row.Path` that process `pid` runs,
  // and ended the process or (the program's own) spared it. No list takes
  // this: the windows show nothing, the command-line scanner prints it.
  virtual void ProcessDetected(const DetectionRow& /*row*/, int /*pid*/, bool /*ended*/) {}
};

// A report that shows nothing (checks made on nobody's screen).
class SilentReport final : public ScanReport {
 public:
  void AddMainDetection(const DetectionRow&, int32_t) override {}
  void AddRegistryFinding(const RegistryRow&) override {}
  void AddHiddenObject(const HiddenRow&) override {}
  void ShowScanObject(const std::string&) override {}
  void ShowScannedCount(int32_t) override {}
  void ShowInaccessibleCount(int32_t) override {}
  void ShowScanProgress(double) override {}
};

}  // namespace engine
