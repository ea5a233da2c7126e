// A scan run: the phases every scanner front end goes through, over the scan
// state and a view that shows them. The main window, the multiple and the
// express scanners and quelmav-scan run this same sequence:
//
//   Prepare   report header, the memory, registry and boot-sector phases,
//             counters reset
//   Scan      the counting pass over every item (a folder adds its files, a
//             file adds 1), then each item in order: a folder is walked, a
//             file gets the list form of the single-file check
//   End       report summary, result line, final status
//
// The front end loads the settings record it passes in the context before
// Prepare (the main window reloads it from the registry for every run).
// Calls run on the thread that runs the scan; the view must cope with that.
#pragma once

#include <string>
#include <vector>

#include "engine/Exclusions.h"
#include "engine/ScanContext.h"
#include "engine/ScanReport.h"
#include "engine/ScanState.h"
#include "process/mProcessLib.h"
#include "services/Clock.h"

namespace scanner {

enum class Phase { Preparing, Memory, Registry, BootSector, Counting, Walking, Finished };

// What a scan run shows besides the report operations.
class ScanRunView : public engine::ScanReport {
 public:
  virtual void ShowStatus(const std::string& text) = 0;  // the status line
  virtual void EnterPhase(Phase phase) = 0;
};

// Which pre-scan phases to run.
struct PhaseChoice {
  bool memory = true;
  bool registry = true;
  bool bootSector = true;
  mProcessLib::ProcessFilter processes{};  // the memory phase's processes; all when unset
};

// The main window's phases: memory (when ScanMemory is on), registry and
// boot sector.
PhaseChoice MainWindowPhases(const settings::Settings& settings);

// How the stored settings walk: dot-folders when ScanDotFolders is on, the
// stored exclusions (a file or a folder by its exact path, a pattern for
// both), on every hardware thread.
engine::WalkOptions StoredWalkOptions(const settings::Settings& settings,
                                      const std::vector<settings::Exclusion>& exclusions);

class ScanRun {
 public:
  // `state`, `view`, the context's record and `clock` must outlive the run.
  ScanRun(engine::ScanState& state, ScanRunView& view, engine::ScanContext ctx,
          services::Clock& clock = services::SystemClock());

  // How folders are walked; by default one thread, no dot-folders and
  // nothing excluded. Set before Scan.
  void SetWalkOptions(engine::WalkOptions options) { walk_ = std::move(options); }

  // `location` is shown in the report header when it names a folder.
  void Prepare(const std::string& location, PhaseChoice phases);
  // Scans `items` in order after counting them all, so that TotalFileCount
  // is ScannedCount + InaccessibleCount when the run completes. Items that
  // name neither a folder nor a file are skipped; they are returned, in
  // order. An item the exclusions name is left out like one met in a walk.
  // Once CancelRequested is set, no further item is started.
  std::vector<std::string> Scan(const std::vector<std::string>& items);
  // Scan of one folder (a folder that has gone gives an empty walk).
  void Walk(const std::string& folder) { Scan({folder}); }
  void End();

  const std::string& ReportText() const { return report_; }
  // Why the registry phase stopped without reading the registry (its store
  // failed); empty when it read it or did not run.
  const std::string& RegistryProblem() const { return registryProblem_; }
  // Rows listed in the main detection list since Prepare (autorun rows too).
  int32_t MainDetectionRows() const { return rows_.count; }
  // The progress bar's value: the last percentage, rounded halves to even.
  int LastBarValue() const { return rows_.bar; }

 private:
  // Forwards to the view and counts what the report needs.
  class CountingView final : public engine::ScanReport {
   public:
    CountingView(ScanRunView& view, engine::ScanState& state) : view_(view), state_(state) {}
    void AddMainDetection(const engine::DetectionRow& row, int32_t detectedCount) override;
    void AddRegistryFinding(const engine::RegistryRow& row) override { view_.AddRegistryFinding(row); }
    void AddHiddenObject(const engine::HiddenRow& row) override { view_.AddHiddenObject(row); }
    // Each item is shown before it is examined: the run waits here while a
    // question holds it.
    void ShowScanObject(const std::string& text) override;
    void ShowScannedCount(int32_t count) override { view_.ShowScannedCount(count); }
    void ShowInaccessibleCount(int32_t count) override { view_.ShowInaccessibleCount(count); }
    void ShowScanProgress(double percent) override;
    void ProcessDetected(const engine::DetectionRow& row, int pid, bool ended) override;
    int32_t count = 0;
    int bar = 0;

   private:
    ScanRunView& view_;
    engine::ScanState& state_;
  };

  engine::ScanState& state_;
  ScanRunView& view_;
  engine::ScanContext ctx_;
  services::Clock& clock_;
  engine::WalkOptions walk_;
  CountingView rows_;
  std::string report_;
  std::string registryProblem_;
};

// A location the main window accepts: an absolute path whose last character
// is neither a space nor "." and that names an existing folder.
bool IsValidScanLocation(const std::string& text);

}  // namespace scanner
