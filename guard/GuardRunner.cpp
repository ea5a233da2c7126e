/*
 * Queues folder reports from any thread and scans them one at a time on worker_, which runs
 * engine_.FolderChange with mutex_ released and signals idle_ after each. The Forwarder stands
 * between engine_ and events_: it logs every detection and action. It also stamps each folder the
 * engine starts listing in ownOpens_, so TakeOwnOpen can drop the watch's report of that listing.
 * The destructor sets stopping_ and shuts the engine down, then wakes and joins the worker.
 */
#include "guard/GuardRunner.h"

#include "engine/ThreatLog.h"
#include "platform/Drives.h"
#include "platform/FolderWatch.h"
#include "platform/Launcher.h"
#include "platform/StateRoot.h"

namespace mGuard {

std::vector<std::string> DefaultRoots() {
  std::vector<std::string> roots = {platform::ProfileFolder()};
  for (const auto& d : platform::ListDrives()) {
    if (d.type == platform::DriveType::Removable) roots.push_back(d.root);
  }
  return roots;
}

void GuardRunner::Forwarder::FolderScanStarted(const std::string& folder) {
  {
    std::lock_guard lock(runner_.mutex_);
    // A later stamp for the same folder replaces the earlier one.
    runner_.ownOpens_[folder] = std::chrono::steady_clock::now() + kOwnOpenWindow;
  }
  if (runner_.events_) runner_.events_->FolderScanStarted(folder);
}

void GuardRunner::Forwarder::Detected(const AlertFields& f) {
  engine::LogThreat({f.ThreatCode, f.ThreatType, f.ScanMethod, f.FilePath, engine::kActionDetected});
  if (runner_.events_) runner_.events_->Detected(f);
}

void GuardRunner::Forwarder::ActionTaken(const AlertFields& f, const std::string& action) {
  engine::LogThreat({f.ThreatCode, f.ThreatType, f.ScanMethod, f.FilePath, action});
  if (runner_.events_) runner_.events_->ActionTaken(f, action);
}

// Members start in declaration order. setup_ comes before engine_, which takes setup_.actions, and
// forwarder_ comes before engine_, which keeps its address.
GuardRunner::GuardRunner(engine::ScanContext ctx, AlertPort& alert, RunnerEvents* events, GuardRunnerSetup setup)
    : events_(events),
      setup_(std::move(setup)),
      forwarder_(*this),
      engine_(std::move(ctx), alert, &forwarder_, setup_.actions) {
  if (!setup_.launch) setup_.launch = [](const std::vector<std::string>& argv) { return platform::StartDetached(argv); };
  // Started last, once every member it uses exists.
  worker_ = std::thread([this] { Work(); });
}

GuardRunner::~GuardRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Shutdown ends a running or held scan, so that join does not wait on it.
  engine_.Shutdown();
  wake_.notify_all();
  worker_.join();
}

// Folders are compared with a closing "/", as the scan names them.
static std::string AsFolder(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool GuardRunner::TakeOwnOpen(const std::string& folder) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = ownOpens_.begin(); it != ownOpens_.end();) {
    // Expired stamps are dropped on each call, so the map holds only folders still within the
    // window.
    it = it->second < now ? ownOpens_.erase(it) : std::next(it);
  }
  return ownOpens_.erase(folder) > 0;
}

void GuardRunner::FolderOpened(const std::string& opened) {
  if (!engine_.GuardActive()) return;
  const std::string folder = AsFolder(opened);
  if (platform::InAnnouncedWalk(folder)) return;
  {
    std::lock_guard lock(mutex_);
    if (TakeOwnOpen(folder)) return;
    // A folder equal to the last location is not queued again.
    if (!engine_.LocationChanged(folder)) return;
    pending_.push_back(folder);
    // With 64 waiting, a 65th pushes out the oldest.
    if (pending_.size() > kMaxPending) pending_.pop_front();
    // A scan held by the alert ends after the answer; the new folder follows.
    if (scanning_ && engine_.GuardPaused()) engine_.StopFolderScan = true;
  }
  wake_.notify_all();
}

void GuardRunner::DriveArrived(const std::string& root) {
  if (!engine_.GuardActive()) return;
  const auto command = DriveArrivalCommand(root, setup_.installed, setup_.ownExecutable);
  const bool started = command && setup_.launch(*command);
  if (events_) events_->DriveArrived(root, started);
}

bool GuardRunner::Idle() {
  std::lock_guard lock(mutex_);
  return !scanning_ && pending_.empty();
}

bool GuardRunner::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return !scanning_ && pending_.empty(); });
}

void GuardRunner::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !pending_.empty() || stopping_; });
    // Stopping wins over waiting folders, which are left unscanned.
    if (stopping_) break;
    const std::string folder = pending_.front();
    pending_.pop_front();
    scanning_ = true;
    // Released during the scan so that FolderOpened can queue and Idle can answer meanwhile.
    lock.unlock();
    engine_.FolderChange(folder);
    lock.lock();
    scanning_ = false;
    idle_.notify_all();
  }
  scanning_ = false;
  idle_.notify_all();
}

}  // namespace mGuard
