// The counters of one scan run and its stop request. Owned by whoever runs
// the scan and passed by reference; each scan has its own.
//
// The fields are atomic: a scan runs on a worker thread while a window reads
// the counters and sets CancelRequested.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

struct ScanState {
  std::atomic<int32_t> TotalFileCount{0};
  std::atomic<int32_t> ScannedCount{0};
  std::atomic<int32_t> InaccessibleCount{0};
  std::atomic<int32_t> DetectedCount{0};
  std::atomic<int32_t> ScannedProcessCount{0};

  // Stop at the next item; CancelledByUser tells a user's Stop apart.
  std::atomic<bool> CancelRequested{false};
  std::atomic<bool> CancelledByUser{false};

  // The four file counters back to 0, together.
  void ResetCounters() {
    TotalFileCount = 0;
    ScannedCount = 0;
    InaccessibleCount = 0;
    DetectedCount = 0;
  }
};

}  // namespace engine
