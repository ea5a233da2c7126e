// The state of one scan run: the result of the last detection, the counters
// and the flags. Owned by whoever runs the scan and passed by reference.
//
// Counters and flags are atomic: a scan runs on a worker thread while a
// window reads the counters and sets CancelRequested.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace mEngine {

// The last detection. Not cleared for clean files.
struct ScanResult {
  std::string ThreatName;
  std::string ThreatSize;  // whole kilobytes
  std::string ThreatType;
  std::string ScanMethod;
};

struct ScanState {
  ScanResult Result;

  std::atomic<int32_t> TotalFileCount{0};
  std::atomic<int32_t> ScannedCount{0};
  std::atomic<int32_t> InaccessibleCount{0};
  std::atomic<int32_t> DetectedCount{0};
  std::atomic<int32_t> ScannedProcessCount{0};

  std::atomic<bool> CancelRequested{false};
  std::atomic<bool> CancelledByUser{false};
  std::atomic<bool> ExpressMode{false};
  std::atomic<bool> MultipleScanBusy{false};
  std::atomic<bool> SuppressCheckEvents{false};
  std::atomic<bool> StartDeclined{false};

  // Set by the folder walk.
  std::string ScanDisplayPrefix;
  std::string FileMask = "*.*";
  double ScanProgress = 0;

  // The four file counters back to 0, together.
  void ResetCounters() {
    TotalFileCount = 0;
    ScannedCount = 0;
    InaccessibleCount = 0;
    DetectedCount = 0;
  }
};

}  // namespace mEngine
