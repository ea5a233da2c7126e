// Install, upgrade and uninstall as the user runs them: the main scanner
// window is held while the machine steps run, their notices are shown, and
// the progress window ends each operation.
#pragma once

#include <functional>
#include <string>

#include "installer/mInstaller.h"
#include "installer/ui/fInstall.h"

class QWidget;

namespace installer {

// What an operation does to the main scanner window. Each may be empty (the
// "/i" and "/r" modes run without one).
struct MainWindowHooks {
  // Busy: the window cannot be closed and "Exit.." is off; not busy: both
  // come back.
  std::function<void(bool busy)> SetBusy;
  // The Help items Install, Upgrade and Uninstall on or off.
  std::function<void(bool enabled)> EnableSetupItems;
  // The window shows the program as installed (or not): the guard image
  // and which Help items are visible.
  std::function<void(bool installed)> ShowInstalled;
  // The guard running inside this process is stopped for an install and
  // started again after an uninstall.
  std::function<void()> StopPortableGuard;
  std::function<void()> StartPortableGuard;
};

// How the progress window is paced and what it starts (tests shorten and
// record these).
struct ProgressSetup {
  int tickMilliseconds = 20;
  fInstall::Launcher launch;
};

// Install (mode Install) or upgrade (mode Upgrade) with `context`, the
// progress window owned by `owner` (may be null).
void InstallProgram(mInstaller::InstallMode mode, const mInstaller::InstallContext& context,
                    const MainWindowHooks& hooks, QWidget* owner, const ProgressSetup& progress = {});
void UninstallProgram(const mInstaller::InstallContext& context, const MainWindowHooks& hooks, QWidget* owner,
                      const ProgressSetup& progress = {});

}  // namespace installer
