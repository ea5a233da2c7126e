// The counters of one scan run and its stop request. Owned by whoever runs
// the scan and passed by reference; each scan has its own.
//
// The fields are atomic: a scan runs on a worker thread while a window reads
// the counters and sets CancelRequested.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace engine {

// Holds a scan at its next item while a question about the scan is open
// (the user's Stop, the exit question): the scan does not move until the
// answer. Thread-safe; holds nest.
class PauseGate {
 public:
  // Closed while at least one hold is open.
  void Hold() {
    std::lock_guard lock(mutex_);
    ++holds_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      if (holds_ > 0) --holds_;
    }
    wake_.notify_all();
  }
  // Blocks the calling scan while the gate is closed, until it opens or
  // `cancel` is set (whoever sets it calls Wake).
  void WaitWhileHeld(const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return holds_ == 0 || cancel; });
  }
  // Whether a question holds the scan now.
  bool IsHeld() {
    std::lock_guard lock(mutex_);
    return holds_ > 0;
  }
  void Wake() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
  }

  // A hold for the life of a question.
  class Scope {
   public:
    explicit Scope(PauseGate& gate) : gate_(gate) { gate_.Hold(); }
    ~Scope() { gate_.Release(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    PauseGate& gate_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  int holds_ = 0;
};

struct ScanState {
  std::atomic<int32_t> TotalFileCount{0};
  std::atomic<int32_t> ScannedCount{0};
  std::atomic<int32_t> InaccessibleCount{0};
  std::atomic<int32_t> DetectedCount{0};
  std::atomic<int32_t> ScannedProcessCount{0};

  // Stop at the next item; CancelledByUser tells a user's Stop apart.
  std::atomic<bool> CancelRequested{false};
  std::atomic<bool> CancelledByUser{false};
  // The scan waits here before each item while a question is open.
  PauseGate Pause;

  // The four file counters back to 0, together.
  void ResetCounters() {
    TotalFileCount = 0;
    ScannedCount = 0;
    InaccessibleCount = 0;
    DetectedCount = 0;
  }
};

}  // namespace engine
