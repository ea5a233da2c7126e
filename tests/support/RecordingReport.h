// A scan report that records every call, for tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ScanReport.h"

namespace quelm::test {

// Each override appends its arguments to the matching public vector, so a test reads the calls
// back in the order they came.
class RecordingReport final : public engine::ScanReport {
 public:
  // The arguments of one ProcessDetected call.
  struct ProcessDetection {
    engine::DetectionRow row;
    int pid = 0;
    bool ended = false;
  };

  void AddMainDetection(const engine::DetectionRow& row, int32_t detectedCount) override {
    detections.push_back(row);
    // Only the latest count is kept; each call overwrites the previous value.
    lastDetectedCount = detectedCount;
  }
  void AddRegistryFinding(const engine::RegistryRow& row) override { registry.push_back(row); }
  void AddHiddenObject(const engine::HiddenRow& row) override { hidden.push_back(row); }
  void ShowScanObject(const std::string& text) override {
    objects.push_back(text);
    // Called after the text is recorded and only when set, which lets a test act at the moment an
    // object is shown during a scan.
    if (onObject) onObject(text);
  }
  void ShowScannedCount(int32_t count) override { scannedCounts.push_back(count); }
  void ShowInaccessibleCount(int32_t count) override { inaccessibleCounts.push_back(count); }
  void ShowScanProgress(double percent) override { progress.push_back(percent); }
  void ProcessDetected(const engine::DetectionRow& row, int pid, bool ended) override {
    processDetections.push_back({row, pid, ended});
  }

  // Paths of the detections, in order.
  std::vector<std::string> DetectedPaths() const {
    std::vector<std::string> paths;
    for (const auto& d : detections) paths.push_back(d.Path);
    return paths;
  }

  std::function<void(const std::string&)> onObject;
  std::vector<engine::DetectionRow> detections;
  std::vector<engine::RegistryRow> registry;
  std::vector<engine::HiddenRow> hidden;
  std::vector<std::string> objects;
  std::vector<int32_t> scannedCounts;
  std::vector<int32_t> inaccessibleCounts;
  std::vector<double> progress;
  std::vector<ProcessDetection> processDetections;
  int32_t lastDetectedCount = 0;
};

}  // namespace quelm::test
