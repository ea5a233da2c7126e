// The progress window of an install, upgrade or uninstall. It paces its bar
// after the work is done and, when the bar is full, starts the installed
// resident guard (install, upgrade) or the removal copy (uninstall), then
// closes itself.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "installer/mInstaller.h"

class QLabel;
class QProgressBar;
class QTimer;

class fInstall : public QDialog {
  Q_OBJECT

 public:
  // Starts a program with its arguments without waiting for it.
  using Launcher = std::function<void(const std::vector<std::string>& command)>;

  struct Setup {
    mInstaller::InstallMode mode = mInstaller::InstallMode::Install;
    std::string removalCopy;         // Remove: the copy to start
    int tickMilliseconds = 20;       // the pacing timer's interval; 0: no timer, Tick() drives it
    Launcher launch;                 // default: a detached process
    std::function<void()> finished;  // the bar is full (the Help items come back)
  };

  fInstall(QWidget* owner, Setup setup);

  int Value() const;
  // One step of the pacing: the label's cycle, then the bar by one; a full
  // bar completes the operation and closes the window.
  void Tick();
  // The window closes itself when the bar is full; Escape does not close it.
  void reject() override {}

 private:
  void Complete();

  Setup setup_;
  QProgressBar* prgMain_ = nullptr;
  QLabel* lblMain_ = nullptr;
  QTimer* Timer1_ = nullptr;
  int initializingStep_ = 0;  // the label's cycle before the bar moves
};
