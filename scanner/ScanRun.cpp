#include "scanner/ScanRun.h"

#include <cmath>

#include "app/Settings.h"
#include "app/mForm.h"
#include "engine/mEngine.h"
#include "fs/mUnicode.h"
#include "process/mProcessLib.h"
#include "registry/mEngineREG.h"

namespace mScanRun {

PhaseChoice MainWindowPhases() {
  return {mSettings::IsOn(mSettings::CurrentSettings().ScanMemory), true, true};
}

void ScanRun::CountingView::AddMainDetection(const mEngine::DetectionRow& row, int32_t detectedCount) {
  ++count;
  view_.AddMainDetection(row, detectedCount);
}

void ScanRun::CountingView::ShowScanProgress(double percent) {
  bar = static_cast<int>(std::nearbyint(percent));
  view_.ShowScanProgress(percent);
}

ScanRun::ScanRun(mEngine::ScanState& state, ScanRunView& view, quelm::Clock& clock)
    : state_(state), view_(view), clock_(clock), rows_(view) {}

void ScanRun::Prepare(const std::string& location, PhaseChoice phases) {
  state_.CancelRequested = false;
  state_.CancelledByUser = false;
  state_.ExpressMode = false;
  rows_.count = 0;
  rows_.bar = 0;
  if (reloadSettings_) mSettings::LoadSettings();
  report_ = ReportHeader(location, clock_);
  if (phases.memory) {
    view_.EnterPhase(Phase::Memory);
    view_.ShowStatus("Scanning Memory");
    mProcessLib::ScanRunningProcesses(state_, rows_, /*progress=*/true);
  }
  if (phases.registry) {
    view_.EnterPhase(Phase::Registry);
    view_.ShowStatus("Scanning Registry Value");
    mEngineREG::ScanRegistry(state_, rows_);
  }
  if (phases.bootSector) {
    view_.EnterPhase(Phase::BootSector);
    view_.ShowStatus("Scanning Boot Sector");
    mEngine::ScanAutorunFiles(state_, rows_);
  }
  view_.EnterPhase(Phase::Preparing);
  view_.ShowStatus("Preparing to Scan");
  view_.ShowScanObject("Please wait until buffering progress complete.");
  state_.ResetCounters();
}

void ScanRun::Walk(const std::string& folder) {
  view_.EnterPhase(Phase::Counting);
  mEngine::PrepareFolderScan(folder, state_);
  view_.EnterPhase(Phase::Walking);
  mEngine::ScanFolder(folder, state_, rows_);
}

void ScanRun::CheckFile(const std::string& path) {
  view_.EnterPhase(Phase::Walking);
  mEngine::CheckSingleFile(path, false, state_, rows_);
}

void ScanRun::End() {
  SummaryFacts facts;
  facts.scanMemoryOn = mSettings::IsOn(mSettings::CurrentSettings().ScanMemory);
  facts.scannedProcessCount = state_.ScannedProcessCount;
  facts.scannedCount = state_.ScannedCount;
  facts.inaccessibleCount = state_.InaccessibleCount;
  facts.mainDetectionRows = rows_.count;
  facts.cancelRequested = state_.CancelRequested;
  report_ += ReportSummary(facts, clock_);
  view_.ShowScanObject(rows_.count == 0 ? "Scan Result: So far so GOOD!" : "Scan Result: BAD. Becareful!");
  if (state_.CancelledByUser) {
    view_.ShowStatus("Scanning Canceled at " + std::to_string(rows_.bar) + "%");
  } else {
    rows_.bar = 100;
    view_.ShowStatus("Scanning 100% Complete");
  }
  view_.EnterPhase(Phase::Finished);
}

std::string ReportHeader(const std::string& location, quelm::Clock& clock) {
  const std::time_t now = clock.Now();
  std::string text = " Scanning Date      : " + quelm::FormatLongDate(now) + "\r\n\r\n";
  if (mUnicode::FolderExists(location)) text += " Scanning Location  : " + location + "\r\n";
  return text + " Scanning Started   : " + quelm::FormatTime(now) + "\r\n";
}

std::string ReportSummary(const SummaryFacts& f, quelm::Clock& clock) {
  std::string text = " Scanning Finished  : " + quelm::FormatTime(clock.Now()) + "\r\n\r\n";
  if (f.scanMemoryOn) {
    text += "  Memory Scanned    : " + std::to_string(f.scannedProcessCount) +
            (f.scannedProcessCount < 2 ? " Process" : " Processes") + "\r\n";
  }
  text += "  File Scanned      " + mForm::FormatCountText(f.scannedCount, "scanned") + "\r\n";
  text += "  File Inaccessible " + mForm::FormatCountText(f.inaccessibleCount, "inaccessible") + "\r\n";
  text += "  File Detected     " + mForm::FormatCountText(f.mainDetectionRows, "detected") + "\r\n\r\n";
  return text + (f.cancelRequested ? " Scanning was not completed." : " Scanning has been done completely.");
}

bool IsValidScanLocation(const std::string& text) {
  return !text.empty() && text[0] == '/' && text.back() != ' ' && text.back() != '.' && mUnicode::FolderExists(text);
}

}  // namespace mScanRun
