// Runs the guard's decisions (mGuard) on a worker thread of its own: opened
// folders come in from any thread (a folder watch), the ones that differ
// from the last are scanned one after the other, and drive arrivals start
// what DriveArrivalCommand says. Each detection and action also goes to the
// system journal (engine/ThreatLog.h).
//
// A folder opened while a scan runs waits for it, in order (at most
// kMaxPending folders wait; beyond that the oldest waiting one is dropped). A folder opened while the alert holds a scan ends the held
// scan once the user has answered (StopFolderScan), and is scanned next.
// The guard's own listing of a folder is not taken for the user's: a folder
// the guard is about to list is ignored when the watch reports it within
// kOwnOpenWindow.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guard/mGuard.h"

namespace mGuard {

// What the guard watches when no folder is named: the user's home and the
// mounted removable drives.
std::vector<std::string> DefaultRoots();

struct GuardRunnerSetup {
  bool installed = false;      // drive arrivals act only then
  std::string ownExecutable;   // what a drive arrival starts, with "/e ROOT"
  // Starts a program without waiting for it; empty: platform::StartDetached.
  std::function<bool(const std::vector<std::string>& argv)> launch;
  FileActions actions;         // the answers' file operations (tests)
};

// What the runner tells its front end besides the engine's events.
class RunnerEvents : public GuardEvents {
 public:
  // A removable drive was mounted; `started` when the "/e" instance was started.
  virtual void DriveArrived(const std::string& /*root*/, bool /*started*/) {}
};

class GuardRunner {
 public:
  static constexpr std::chrono::milliseconds kOwnOpenWindow{2000};
  static constexpr size_t kMaxPending = 64;

  // `alert` and `events` (when given) must outlive the runner.
  GuardRunner(engine::ScanContext ctx, AlertPort& alert, RunnerEvents* events = nullptr, GuardRunnerSetup setup = {});
  // Ends a running or held scan and joins the worker.
  ~GuardRunner();
  GuardRunner(const GuardRunner&) = delete;
  GuardRunner& operator=(const GuardRunner&) = delete;

  GuardEngine& Engine() { return engine_; }

  // The user opened (listed) `folder` (absolute). Ignored while the guard
  // is not active.
  void FolderOpened(const std::string& folder);
  // A removable drive was mounted at `root`.
  void DriveArrived(const std::string& root);

  // True when no scan runs and none is waiting to run.
  bool Idle();
  // Waits until Idle (tests, the benchmark); false on timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  class Forwarder final : public GuardEvents {
   public:
    explicit Forwarder(GuardRunner& runner) : runner_(runner) {}
    void FolderScanStarted(const std::string& folder) override;
    void Detected(const AlertFields& fields) override;
    void ActionTaken(const AlertFields& fields, const std::string& action) override;

   private:
    GuardRunner& runner_;
  };

  void Work();
  bool TakeOwnOpen(const std::string& folder);

  RunnerEvents* events_;
  GuardRunnerSetup setup_;
  Forwarder forwarder_;
  GuardEngine engine_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> pending_;
  bool scanning_ = false;
  bool stopping_ = false;
  // Folders the guard is listing itself, until when their report is ignored.
  std::map<std::string, std::chrono::steady_clock::time_point> ownOpens_;
  std::thread worker_;
};

}  // namespace mGuard
