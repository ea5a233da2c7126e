// A scan run: the phases every scanner front end goes through, over the scan
// state and a view that shows them. The main window, the multiple and the
// express scanners and quelmav-scan run this same sequence:
//
//   Prepare   settings reloaded, report header, the memory, registry and
//             boot-sector phases, counters reset
//   Walk      for a folder: the counting pass, then the file walk
//   CheckFile for a single file: the list form of the single-file check
//   End       report summary, result line, final status
//
// Calls run on the thread that runs the scan; the view must cope with that.
#pragma once

#include <string>

#include "app/Clock.h"
#include "engine/ScanReport.h"
#include "engine/ScanState.h"

namespace mScanRun {

enum class Phase { Preparing, Memory, Registry, BootSector, Counting, Walking, Finished };

// What a scan run shows besides the report operations.
class ScanRunView : public mEngine::ScanReport {
 public:
  virtual void ShowStatus(const std::string& text) = 0;  // the status line
  virtual void EnterPhase(Phase phase) = 0;
};

// Which pre-scan phases to run. The main window runs memory (when ScanMemory
// is on), registry and boot sector.
struct PhaseChoice {
  bool memory = true;
  bool registry = true;
  bool bootSector = true;
};

// The phase choice of the main window for the current settings.
PhaseChoice MainWindowPhases();

class ScanRun {
 public:
  ScanRun(mEngine::ScanState& state, ScanRunView& view, quelm::Clock& clock = quelm::SystemClock());

  // Off: Prepare keeps the settings as they stand instead of reloading them
  // from the registry (a command line that overrides some of them).
  void SetReloadSettings(bool reload) { reloadSettings_ = reload; }

  // `location` is shown in the report header when it names a folder.
  void Prepare(const std::string& location, PhaseChoice phases);
  void Walk(const std::string& folder);
  void CheckFile(const std::string& path);
  void End();

  const std::string& ReportText() const { return report_; }
  // Rows listed in the main detection list since Prepare (autorun rows too).
  int32_t MainDetectionRows() const { return rows_.count; }
  // The progress bar's value: the last percentage, rounded halves to even.
  int LastBarValue() const { return rows_.bar; }

 private:
  // Forwards to the view and counts what the report needs.
  class CountingView final : public mEngine::ScanReport {
   public:
    explicit CountingView(ScanRunView& view) : view_(view) {}
    void AddMainDetection(const mEngine::DetectionRow& row, int32_t detectedCount) override;
    void AddRegistryFinding(const mEngine::RegistryRow& row) override { view_.AddRegistryFinding(row); }
    void AddHiddenObject(const mEngine::HiddenRow& row) override { view_.AddHiddenObject(row); }
    void ShowScanObject(const std::string& text) override { view_.ShowScanObject(text); }
    void ShowScannedCount(int32_t count) override { view_.ShowScannedCount(count); }
    void ShowInaccessibleCount(int32_t count) override { view_.ShowInaccessibleCount(count); }
    void ShowScanProgress(double percent) override;
    int32_t count = 0;
    int bar = 0;

   private:
    ScanRunView& view_;
  };

  mEngine::ScanState& state_;
  ScanRunView& view_;
  quelm::Clock& clock_;
  CountingView rows_;
  std::string report_;
  bool reloadSettings_ = true;
};

// The report's lines. Exposed for tests and for the report of other scans.
std::string ReportHeader(const std::string& location, quelm::Clock& clock);
struct SummaryFacts {
  bool scanMemoryOn = false;
  int32_t scannedProcessCount = 0;
  int32_t scannedCount = 0;
  int32_t inaccessibleCount = 0;
  int32_t mainDetectionRows = 0;
  bool cancelRequested = false;
};
std::string ReportSummary(const SummaryFacts& facts, quelm::Clock& clock);

// A location the main window accepts: an absolute path whose last character
// is neither a space nor "." and that names an existing folder.
bool IsValidScanLocation(const std::string& text);

}  // namespace mScanRun
