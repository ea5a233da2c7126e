// Runs a scan run on a worker thread for a window.
//
// The worker's report calls are buffered; a GUI timer drains the buffer about
// thirty times a second. Every row is delivered, in order; labels (status,
// current object, counters, progress) are coalesced to their latest value;
// phases are delivered in order. `finished` comes after everything else.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ScanState.h"
#include "scanner/ScanRun.h"
#include "settings/Settings.h"

class ScanRunner : public QObject, private scanner::ScanRunView {
  Q_OBJECT

 public:
  // The runs scan with `settings` (reloaded from the registry as each run
  // starts), the loaded signature tables and the program's own checksum.
  ScanRunner(engine::ScanState& state, settings::Settings& settings, std::string ownChecksum,
             QObject* parent = nullptr);
  ~ScanRunner() override;

  // One scan run: `items` in order (a folder is walked, a file checked),
  // counted together first; `location` is what the report header names.
  // The express scan runs without the memory, registry and boot-sector
  // phases.
  struct Request {
    std::string location;
    std::vector<std::string> items;
    bool express = false;
  };

  bool IsRunning() const { return running_; }
  // Starts a scan run (the caller has asked its questions). Each finished
  // run's report is saved in the scan history.
  void Start(Request request);
  // A scan run of the one folder `location`.
  void Start(const std::string& location) { Start(Request{location, {location}, false}); }
  // The Windows installation the next runs scan (its hives, its paths), or
  // null for this machine.
  void SetWindows(std::shared_ptr<hives::WindowsInstallation> windows) { windows_ = std::move(windows); }
  const std::string& ReportText() const { return report_; }

  // Called on the worker thread after each progress step (tests use it to act
  // at a known point of the walk).
  void SetProgressHook(std::function<void(double)> hook) { progressHook_ = std::move(hook); }

 signals:
  void mainDetectionsAdded(const std::vector<engine::DetectionRow>& rows, int detectedCount);
  void registryFindingsAdded(const std::vector<engine::RegistryRow>& rows);
  void hiddenObjectsAdded(const std::vector<engine::HiddenRow>& rows);
  void statusChanged(const QString& text);
  void scanObjectChanged(const QString& text);
  void scannedCountChanged(int count);
  void inaccessibleCountChanged(int count);
  void progressChanged(double percent);
  void phaseEntered(scanner::Phase phase);
  void finished(int barValue);

 private:
  // ScanRunView, called on the worker thread.
  void AddMainDetection(const engine::DetectionRow& row, int32_t detectedCount) override;
  void AddRegistryFinding(const engine::RegistryRow& row) override;
  void AddHiddenObject(const engine::HiddenRow& row) override;
  void ShowScanObject(const std::string& text) override;
  void ShowScannedCount(int32_t count) override;
  void ShowInaccessibleCount(int32_t count) override;
  void ShowScanProgress(double percent) override;
  void ShowStatus(const std::string& text) override;
  void EnterPhase(scanner::Phase phase) override;

  void Drain();

  struct Pending {
    std::vector<engine::DetectionRow> detections;
    std::vector<engine::RegistryRow> registry;
    std::vector<engine::HiddenRow> hidden;
    int detectedCount = -1;
    std::vector<scanner::Phase> phases;
    std::vector<std::string> statuses;  // kept in order: each names a phase
    std::string object;
    bool objectChanged = false;
    int scanned = -1;
    int inaccessible = -1;
    double progress = -1;
    bool done = false;
    int barValue = 0;
    std::string report;
  };

  engine::ScanState& state_;
  settings::Settings& settings_;
  const std::string ownChecksum_;
  std::mutex mutex_;
  Pending pending_;
  QTimer drain_;
  std::thread worker_;
  bool running_ = false;
  std::string report_;
  std::function<void(double)> progressHook_;
  std::shared_ptr<hives::WindowsInstallation> windows_;
};
