// The express scanner: the small window that scans a newly attached
// removable drive. It slides up at the bottom right of the screen, then runs
// the scan in the main scanner window, which stays hidden until "Details";
// its lists, counters and report take the results. Closing this window
// while it drives the main window ends the program.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

#include "scanner/ScanRun.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class fMainScanner;

class fScanHandler : public QWidget {
  Q_OBJECT

 public:
  // Scans `path` into `main` once the window has slid into place.
  fScanHandler(fMainScanner& main, std::string path);

  // The slide-in step in pixels (50 twips) and its interval.
  static constexpr int kSlideStep = 3;
  static constexpr int kSlideIntervalMs = 10;

  void RunExpressScan();
  void Cancel();
  void ShowDetails();
  // The position the window slides to: the bottom right of the work area.
  QPoint FinalPosition() const;

 signals:
  // The scan has ended and its outcome is shown.
  void scanEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetupControls();
  void ConnectMain();
  void SlideStep();
  void TickClock();
  void OnPhase(scanner::Phase phase);
  void OnFinished();

  fMainScanner& main_;
  const std::string path_;
  scanner::Phase phase_ = scanner::Phase::Preparing;
  bool started_ = false;
  bool positioned_ = false;
  // The elapsed time, as three 16-bit counters.
  int16_t seconds_ = 0, minutes_ = 0, hours_ = 0;

  QPlainTextEdit* txtInformation_ = nullptr;
  QLabel* lblLastDetection_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QLineEdit* txtLocation_ = nullptr;
  QProgressBar* prgScan_ = nullptr;
  QTimer* tmrTimeCounter_ = nullptr;
  QTimer* tmrScan_ = nullptr;
  QTimer* tmrMenuPopup_ = nullptr;
  QPushButton* cmdDetails_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};
