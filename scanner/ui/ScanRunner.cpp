/*
 * Carries a scan run to a worker thread and its results back to a window. The worker calls the
 * ScanRunView methods, which only append to or overwrite pending_ under mutex_. The drain_ timer
 * on the GUI thread swaps pending_ out and emits signals. When the drain finds done, it stops the
 * timer, joins the worker and emits finished. Start and Drain run on the GUI thread, and only they
 * write running_.
 */
#include "scanner/ui/ScanRunner.h"

#include "scanner/ScanHistory.h"
#include "signatures/mInternalDatabase.h"

namespace {
constexpr int kDrainIntervalMs = 33;  // about thirty label updates a second
}

ScanRunner::ScanRunner(engine::ScanState& state, settings::Settings& settings, std::string ownChecksum,
                       QObject* parent)
    : QObject(parent), state_(state), settings_(settings), ownChecksum_(std::move(ownChecksum)) {
  drain_.setInterval(kDrainIntervalMs);
  connect(&drain_, &QTimer::timeout, this, &ScanRunner::Drain);
}

ScanRunner::~ScanRunner() {
  // The pause is woken after the stop flag is set, so that a worker blocked behind an open
  // question sees the stop. The thread is then joined before the members it uses are destroyed.
  state_.CancelRequested = true;
  state_.Pause.Wake();
  if (worker_.joinable()) worker_.join();
}

void ScanRunner::Start(Request request) {
  if (running_) return;
  // Drain joins a finished worker, so this join only catches a thread left joinable.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  // Drops anything left over from an earlier run before the new worker writes.
  pending_ = Pending();
  drain_.start();
  // Settings are reloaded on the GUI thread before the context and walk options are built from
  // them for the worker.
  settings::LoadSettings(settings_);
  engine::ScanContext ctx(settings_, mInternalDatabase::Databases(), ownChecksum_, &state_.CancelRequested);
  ctx.SetWindows(windows_);
  const scanner::PhaseChoice phases =
      request.express ? scanner::PhaseChoice{false, false, false} : scanner::MainWindowPhases(settings_);
  engine::WalkOptions walk = scanner::StoredWalkOptions(settings_, settings::LoadExclusions());
  // ctx and walk are captured by value, so the worker owns them; state_, settings_ and this are
  // shared with the GUI thread.
  worker_ = std::thread([this, request = std::move(request), phases, ctx, walk = std::move(walk)] {
    scanner::ScanRun run(state_, *this, ctx);
    run.SetWalkOptions(walk);
    run.Prepare(request.location, phases);
    run.Scan(request.items);
    run.End();
    // The history is saved before done is set, so the file exists by the time finished is emitted.
    scanner::SaveScanHistory(run.ReportText(), services::SystemClock());
    std::lock_guard lock(mutex_);
    pending_.done = true;
    pending_.barValue = run.LastBarValue();
    pending_.report = run.ReportText();
  });
}

void ScanRunner::AddMainDetection(const engine::DetectionRow& row, int32_t detectedCount) {
  std::lock_guard lock(mutex_);
  pending_.detections.push_back(row);
  pending_.detectedCount = detectedCount;
}

void ScanRunner::AddRegistryFinding(const engine::RegistryRow& row) {
  std::lock_guard lock(mutex_);
  pending_.registry.push_back(row);
}

void ScanRunner::AddHiddenObject(const engine::HiddenRow& row) {
  std::lock_guard lock(mutex_);
  pending_.hidden.push_back(row);
}

void ScanRunner::ShowScanObject(const std::string& text) {
  std::lock_guard lock(mutex_);
  pending_.object = text;
  pending_.objectChanged = true;
}

void ScanRunner::ShowScannedCount(int32_t count) {
  std::lock_guard lock(mutex_);
  pending_.scanned = count;
}

void ScanRunner::ShowInaccessibleCount(int32_t count) {
  std::lock_guard lock(mutex_);
  pending_.inaccessible = count;
}

void ScanRunner::ShowScanProgress(double percent) {
  {
    std::lock_guard lock(mutex_);
    pending_.progress = percent;
  }
  // The hook runs outside the lock, on the worker thread.
  if (progressHook_) progressHook_(percent);
}

void ScanRunner::ShowStatus(const std::string& text) {
  std::lock_guard lock(mutex_);
  pending_.statuses.push_back(text);
}

void ScanRunner::EnterPhase(scanner::Phase phase) {
  std::lock_guard lock(mutex_);
  pending_.phases.push_back(phase);
}

void ScanRunner::Drain() {
  Pending p;
  {
    std::lock_guard lock(mutex_);
    // Swapping takes the whole buffer in one locked step and leaves pending_ empty, so the worker
    // waits on the lock only briefly.
    std::swap(p, pending_);
    pending_.detectedCount = -1;
  }
  for (scanner::Phase phase : p.phases) emit phaseEntered(phase);
  if (!p.detections.empty()) emit mainDetectionsAdded(p.detections, p.detectedCount);
  if (!p.registry.empty()) emit registryFindingsAdded(p.registry);
  if (!p.hidden.empty()) emit hiddenObjectsAdded(p.hidden);
  if (p.objectChanged) emit scanObjectChanged(QString::fromStdString(p.object));
  // A value of -1 marks a counter or progress that did not change since the last drain.
  if (p.scanned >= 0) emit scannedCountChanged(p.scanned);
  if (p.inaccessible >= 0) emit inaccessibleCountChanged(p.inaccessible);
  if (p.progress >= 0) emit progressChanged(p.progress);
  for (const std::string& status : p.statuses) emit statusChanged(QString::fromStdString(status));
  if (p.done) {
    drain_.stop();
    if (worker_.joinable()) worker_.join();
    running_ = false;
    // report_ is set before finished is emitted, so slots connected to finished can read
    // ReportText.
    report_ = p.report;
    emit finished(p.barValue);
  }
}
