// The main scanner window: the location to scan, the scan run with its
// phases and counters, the three result lists and their actions, and the
// menus. The scan runs on a worker thread; the window only shows what the
// scan run reports and forwards the user's choices.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "engine/ScanState.h"
#include "scanner/ScanRun.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QProgressBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class ScanRunner;
class fReport;

namespace ui {
class PathBox;
}

namespace hives {
class WindowsInstallation;
}

// What the program's start-up tells the main window.
struct MainScannerSetup {
  std::string ownChecksum;  // the program's own executable: its processes are spared
  bool installed = false;   // shows Uninstall instead of Install
};

class fMainScanner : public QMainWindow {
  Q_OBJECT

 public:
  explicit fMainScanner(MainScannerSetup setup = {}, QWidget* parent = nullptr);

  // Set in the environment of the instance that "Restart QuelmAV" starts:
  // that instance opens its window minimised.
  static constexpr const char* kStartMinimizedVariable = "QUELMAV_START_MINIMIZED";
  ~fMainScanner() override;

  // The menu item with this caption, or null.
  QAction* MenuItem(const QString& caption) const;
  engine::ScanState& State() { return state_; }
  ScanRunner& Runner() { return *runner_; }
  bool IsScanning() const;

  // The user's commands, as the buttons run them.
  void StartScanRun();
  // The path in the box was committed (Enter, a paste, Browse, a drop):
  // when it names a folder, ask to scan it. A dropped file is accepted too.
  void CommitLocation(bool allowFile = false);
  // The multiple scanner's run over `items`, after the question about the
  // last results; false when the user declined it.
  bool StartMultipleScan(const std::vector<std::string>& items);
  // Opens the multiple scanner with `paths` listed.
  void OpenMultipleScanner(const std::vector<std::string>& paths = {});
  void OpenScanHistory();
  // The express scanner drives the window: a scan of `path` without the
  // memory, registry and boot-sector phases, whose end opens no report
  // while the express mode lasts. LeaveExpressMode hands the run to this
  // window ("Details").
  void BeginExpressScan(const std::string& path);
  void LeaveExpressMode();
  bool ExpressMode() const { return expressMode_; }
  int MainDetectionCount() const;
  fReport* Report() const { return report_; }
  void RequestStop();
  void ShowReport();
  void DeleteSelected();
  void QuarantineSelected();
  // Trust: the checked detections' files go on the trusted list.
  void TrustSelected();
  void RepairSelected();
  void NormalizeSelected();
  // Asks for the folder where a Windows installation is mounted and scans
  // and repairs that installation from then on; Detach comes back to this
  // machine.
  void AttachInstallation();
  void DetachInstallation();

  // The guard images that share one place: the portable guard running
  // (Start) or stopped (Stop), or the installed guard's (Installed).
  enum class GuardImage { Start, Stop, Installed };
  void ShowGuardImage(GuardImage image);
  QToolButton* GuardImageButton(GuardImage image) const;

 signals:
  // A scan run has ended and its report window was shown.
  void scanRunEnded();
  // The user confirmed stopping the portable guard, or asked to start it.
  void guardStopRequested();
  void guardStartRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetupControls();
  void SetupResultLists();
  void SetupButtons(QWidget* parent);
  void SetupGuardImages(QWidget* parent, QBoxLayout* row);
  void SetupMenus();
  void ConnectRunner();
  void ResetResultList(QTableWidget* list);
  void UpdateLocationState();
  bool PrepareScanRun();
  void SetupShortcuts();
  void RefreshActionButtons();
  void CheckAll(bool checked);
  void SetIdleButtons();
  void SetActionFrame(bool running);
  void SetScanMenusEnabled(bool enabled, bool includeMultiple);
  void OnPhase(scanner::Phase phase);
  void OnFinished(int barValue);
  void OpenConfigurationSettings();
  void OpenQuarantineZone();
  void OpenExternalUpdater();
  void OpenAboutInformation();
  void ScanSingleFile();
  void Browse();
  void SetupInstallationMenus();
  void ShowInstallation();

  MainScannerSetup setup_;
  engine::ScanState state_;
  std::unique_ptr<ScanRunner> runner_;
  // Window flags: an express scan drives the window; a multiple scan is
  // under way; the window itself is changing check boxes.
  bool expressMode_ = false;
  bool multipleScanBusy_ = false;
  bool suppressCheckEvents_ = false;
  fReport* report_ = nullptr;
  bool actionRunning_ = false;

  ui::PathBox* txtLocation_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QLabel* lblScan_ = nullptr;
  QLabel* lblScanCount_ = nullptr;
  QLabel* lblInaccessibleCount_ = nullptr;
  QLabel* lblDetectedCount_ = nullptr;
  QProgressBar* prgScan_ = nullptr;
  QTimer* tmrScan_ = nullptr;
  QCheckBox* chkCheckAll_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* lvwVirFound_ = nullptr;
  QTableWidget* lvwRegFound_ = nullptr;
  QTableWidget* lvwHidFound_ = nullptr;
  QToolButton* imgScan_ = nullptr;
  QToolButton* imgStop_ = nullptr;
  QToolButton* imgReport_ = nullptr;
  QToolButton* imgBrowse_ = nullptr;
  QToolButton* imgDelete_ = nullptr;
  QToolButton* imgQuarantine_ = nullptr;
  QToolButton* imgRepair_ = nullptr;
  QToolButton* imgNormalize_ = nullptr;
  QToolButton* imgRTPStart_ = nullptr;
  QToolButton* imgRTPStop_ = nullptr;
  QToolButton* imgInstalledRTP_ = nullptr;
  // The attached Windows installation, or null.
  std::shared_ptr<hives::WindowsInstallation> windows_;
  QLabel* lblInstallation_ = nullptr;
};
