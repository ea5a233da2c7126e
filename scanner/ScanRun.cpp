/*
 * Runs the phases that every scanner front end shares, over a ScanState and a ScanRunView.
 * Prepare, Scan and End must be called in that order. Prepare clears the stop flags, starts the
 * report header and runs the memory, registry and boot-sector phases. Scan counts every item and
 * then scans them, and End appends the summary to the report and sets the final status. Each
 * engine call reports through rows_, a CountingView that forwards to the front end's view. Along
 * the way it counts main detections, keeps the rounded progress value and waits at the pause gate
 * before each shown object.
 */
#include "scanner/ScanRun.h"

#include <cmath>
#include <memory>

#include "engine/ThreatLog.h"
#include "engine/Walker.h"
#include "engine/mEngine.h"
#include "fs/mUnicode.h"
#include "hives/HiveStore.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatch.h"
#include "process/mProcessLib.h"
#include "regscan/mEngineREG.h"
#include "scanner/ReportText.h"

namespace scanner {

PhaseChoice MainWindowPhases(const settings::Settings& settings) {
  // Memory follows the ScanMemory setting, the registry and boot-sector phases always run, and
  // processes stays unset, which means all of them.
  return {settings::IsOn(settings.ScanMemory), true, true};
}

void ScanRun::CountingView::AddMainDetection(const engine::DetectionRow& row, int32_t detectedCount) {
  // Counted before forwarding; this count drives the summary's detected line and the result line
  // in End.
  ++count;
  engine::LogThreat({row.ThreatName, row.ThreatType, row.Method, row.Path, engine::kActionDetected});
  view_.AddMainDetection(row, detectedCount);
}

void ScanRun::CountingView::ProcessDetected(const engine::DetectionRow& row, int pid, bool ended) {
  // A process that was ended is logged with "process ended" in place of the detected action.
  engine::LogThreat({row.ThreatName, row.ThreatType, row.Method, row.Path, ended ? "process ended" : engine::kActionDetected});
  view_.ProcessDetected(row, pid, ended);
}

void ScanRun::CountingView::ShowScanObject(const std::string& text) {
  // The wait comes before the view sees the object, so this is where a question held open through
  // the pause gate, such as the stop or close question, holds the worker.
  state_.Pause.WaitWhileHeld(state_.CancelRequested);
  view_.ShowScanObject(text);
}

void ScanRun::CountingView::ShowScanProgress(double percent) {
  // A stopped run ends at the percentage it showed when the stop came,
  // though the walk finishes the file it had begun.
  if (state_.CancelRequested) return;
  // nearbyint under the default rounding mode rounds halves to even: 62.5 gives 62 and 63.5 gives
  // 64.
  bar = static_cast<int>(std::nearbyint(percent));
  view_.ShowScanProgress(percent);
}

engine::WalkOptions StoredWalkOptions(const settings::Settings& settings,
                                      const std::vector<settings::Exclusion>& exclusions) {
  engine::WalkOptions options;
  options.dotFolders = settings::IsOn(settings.ScanDotFolders);
  options.jobs = engine::DefaultJobs();
  for (const settings::Exclusion& e : exclusions) {
    switch (e.kind) {
      // File and Folder entries match only their exact path; a Pattern entry is applied to files
      // and folders alike.
      case settings::Exclusion::Kind::File: options.exclusions.ExcludeFiles(engine::ExactPattern(e.text)); break;
      case settings::Exclusion::Kind::Folder: options.exclusions.ExcludeFolders(engine::ExactPattern(e.text)); break;
      case settings::Exclusion::Kind::Pattern:
        options.exclusions.ExcludeFiles(e.text);
        options.exclusions.ExcludeFolders(e.text);
        break;
    }
  }
  return options;
}

ScanRun::ScanRun(engine::ScanState& state, ScanRunView& view, engine::ScanContext ctx, services::Clock& clock)
    : state_(state), view_(view), ctx_(std::move(ctx)), clock_(clock), rows_(view, state) {}

void ScanRun::Prepare(const std::string& location, PhaseChoice phases) {
  // Both flags are cleared so that a stop from the previous run does not end this run at once.
  state_.CancelRequested = false;
  state_.CancelledByUser = false;
  rows_.count = 0;
  rows_.bar = 0;
  report_ = ReportHeader(location, clock_);
  registryProblem_.clear();
  // An attached installation's programs do not run on this machine.
  if (ctx_.windows()) phases.memory = false;
  if (phases.memory) {
    view_.EnterPhase(Phase::Memory);
    view_.ShowStatus("Scanning Memory");
    mProcessLib::ScanRunningProcesses(ctx_, state_, rows_, /*progress=*/true, phases.processes);
  }
  if (phases.registry) {
    view_.EnterPhase(Phase::Registry);
    view_.ShowStatus("Scanning Registry Value");
    // Empty when the registry was read; otherwise the reason, which End writes into the summary
    // and which makes the run count as not completed.
    registryProblem_ = mEngineREG::ScanRegistry(ctx_, rows_);
  }
  if (phases.bootSector) {
    view_.EnterPhase(Phase::BootSector);
    view_.ShowStatus("Scanning Boot Sector");
    // With an attached installation its paths are passed so that autorun files are looked up
    // there; null means this machine.
    mEngine::ScanAutorunFiles(state_, rows_, ctx_.windows() ? &ctx_.windows()->Paths() : nullptr);
  }
  view_.EnterPhase(Phase::Preparing);
  view_.ShowStatus("Preparing to Scan");
  view_.ShowScanObject("Please wait until buffering progress complete.");
  // The counting pass in Scan starts from the counters reset here, after the pre-scan phases.
  state_.ResetCounters();
}

std::vector<std::string> ScanRun::Scan(const std::vector<std::string>& items) {
  std::vector<std::string> skipped;
  const engine::Exclusions& excluded = walk_.exclusions;
  // A link given as an item is followed: the user named it.
  auto isFolder = [&](const std::string& item) {
    // An item the exclusions name is neither a folder nor a file here. It is therefore neither
    // scanned nor returned as skipped, because it still exists.
    return mUnicode::FolderExists(item) && !excluded.FolderExcluded(item);
  };
  auto isFile = [&](const std::string& item) { return mUnicode::FileExists(item) && !excluded.FileExcluded(item); };
  // A guard leaves the folders of this walk alone: the walk scans them.
  std::vector<std::unique_ptr<platform::AnnouncedWalk>> announced;
  // One AnnouncedWalk per folder item is held in announced until Scan returns, so it covers both
  // the counting pass and the walking pass.
  for (const std::string& item : items) {
    if (isFolder(item)) announced.push_back(std::make_unique<platform::AnnouncedWalk>(item));
  }
  view_.EnterPhase(Phase::Counting);
  // Every item is counted before any item is scanned, so TotalFileCount holds the whole run's
  // total before the walking pass begins.
  for (const std::string& item : items) {
    if (state_.CancelRequested) break;
    if (isFolder(item)) {
      mEngine::CountFiles(item, state_, walk_);
    } else if (isFile(item)) {
      ++state_.TotalFileCount;
    } else if (!platform::StatPath(item).exists) {
      skipped.push_back(item);
    }
  }
  view_.EnterPhase(Phase::Walking);
  for (const std::string& item : items) {
    if (state_.CancelRequested) break;
    // Checked again: an item may come or go between the two passes.
    if (isFolder(item)) {
      mEngine::ScanFolder(item, ctx_, state_, rows_, walk_);
    } else if (isFile(item)) {
      // Counted and listed, without a progress step of its own.
      state_.Pause.WaitWhileHeld(state_.CancelRequested);
      // The pause may end because of a stop; in that case no further item starts.
      if (state_.CancelRequested) break;
      mEngine::CheckSingleFile(item, ctx_, state_, rows_);
    }
  }
  return skipped;
}

void ScanRun::End() {
  SummaryFacts facts;
  // The memory line is shown when ScanMemory is on and no installation is attached, the same
  // condition under which Prepare keeps the main window's memory phase.
  facts.scanMemoryOn = settings::IsOn(ctx_.settings().ScanMemory) && !ctx_.windows();
  facts.scannedProcessCount = state_.ScannedProcessCount;
  facts.scannedCount = state_.ScannedCount;
  facts.inaccessibleCount = state_.InaccessibleCount;
  facts.mainDetectionRows = rows_.count;
  facts.cancelRequested = state_.CancelRequested;
  facts.registryProblem = registryProblem_;
  report_ += ReportSummary(facts, clock_);
  // The result line depends only on main detection rows; registry and hidden findings do not
  // change it.
  view_.ShowScanObject(rows_.count == 0 ? "Scan Result: So far so GOOD!" : "Scan Result: BAD. Becareful!");
  if (state_.CancelledByUser) {
    view_.ShowStatus("Scanning Canceled at " + std::to_string(rows_.bar) + "%");
  } else {
    // Any run not stopped by the user ends at 100, which LastBarValue and then ScanRunner pass on
    // to the window.
    rows_.bar = 100;
    view_.ShowStatus("Scanning 100% Complete");
  }
  view_.EnterPhase(Phase::Finished);
}

bool IsValidScanLocation(const std::string& text) {
  // "/" and "/tmp" pass when they exist; "tmp" fails as a relative path, and "/tmp/." and "/tmp "
  // fail on their last character before the folder check is made.
  return !text.empty() && text[0] == '/' && text.back() != ' ' && text.back() != '.' && mUnicode::FolderExists(text);
}

}  // namespace scanner
