#include "scanner/ui/ScanRunner.h"

namespace {
constexpr int kDrainIntervalMs = 33;  // about thirty label updates a second
}

ScanRunner::ScanRunner(mEngine::ScanState& state, QObject* parent) : QObject(parent), state_(state) {
  drain_.setInterval(kDrainIntervalMs);
  connect(&drain_, &QTimer::timeout, this, &ScanRunner::Drain);
}

ScanRunner::~ScanRunner() {
  state_.CancelRequested = true;
  if (worker_.joinable()) worker_.join();
}

void ScanRunner::Start(const std::string& location) {
  if (running_) return;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  pending_ = Pending();
  drain_.start();
  worker_ = std::thread([this, location] {
    mScanRun::ScanRun run(state_, *this);
    run.Prepare(location, mScanRun::MainWindowPhases());
    run.Walk(location);
    run.End();
    std::lock_guard lock(mutex_);
    pending_.done = true;
    pending_.barValue = run.LastBarValue();
    pending_.report = run.ReportText();
  });
}

void ScanRunner::AddMainDetection(const mEngine::DetectionRow& row, int32_t detectedCount) {
  std::lock_guard lock(mutex_);
  pending_.detections.push_back(row);
  pending_.detectedCount = detectedCount;
}

void ScanRunner::AddRegistryFinding(const mEngine::RegistryRow& row) {
  std::lock_guard lock(mutex_);
  pending_.registry.push_back(row);
}

void ScanRunner::AddHiddenObject(const mEngine::HiddenRow& row) {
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
  if (progressHook_) progressHook_(percent);
}

void ScanRunner::ShowStatus(const std::string& text) {
  std::lock_guard lock(mutex_);
  pending_.statuses.push_back(text);
}

void ScanRunner::EnterPhase(mScanRun::Phase phase) {
  std::lock_guard lock(mutex_);
  pending_.phases.push_back(phase);
}

void ScanRunner::Drain() {
  Pending p;
  {
    std::lock_guard lock(mutex_);
    std::swap(p, pending_);
    pending_.detectedCount = -1;
  }
  for (mScanRun::Phase phase : p.phases) emit phaseEntered(phase);
  if (!p.detections.empty()) emit mainDetectionsAdded(p.detections, p.detectedCount);
  if (!p.registry.empty()) emit registryFindingsAdded(p.registry);
  if (!p.hidden.empty()) emit hiddenObjectsAdded(p.hidden);
  if (p.objectChanged) emit scanObjectChanged(QString::fromStdString(p.object));
  if (p.scanned >= 0) emit scannedCountChanged(p.scanned);
  if (p.inaccessible >= 0) emit inaccessibleCountChanged(p.inaccessible);
  if (p.progress >= 0) emit progressChanged(p.progress);
  for (const std::string& status : p.statuses) emit statusChanged(QString::fromStdString(status));
  if (p.done) {
    drain_.stop();
    if (worker_.joinable()) worker_.join();
    running_ = false;
    report_ = p.report;
    emit finished(p.barValue);
  }
}
