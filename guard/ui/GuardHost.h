// The guard in a window process: the resident guard of "/g" (with the tray)
// or the portable guard inside the main scanner's process. Loading the host
// is loading fGuard: the guard starts (ActivateGuard); unloading stops it.
//
// It puts together the engine's runner, the alert window, the folder watch
// (fanotify as root, inotify otherwise) over the watched roots, and the
// mount-table watch: a removable drive mounted later is watched too, and
// for an installed program starts "quelmav /e ROOT".
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guard/GuardRunner.h"

class fGuard;
class fPopUpMenu;

namespace platform {
class FolderWatch;
class MountWatch;
}

class GuardHost final : public QObject {
  Q_OBJECT

 public:
  struct Setup {
    bool installed = false;
    std::string ownChecksum;
    std::string ownExecutable;              // empty: this program
    std::vector<std::string> roots;         // empty: home and the removable drives
    std::function<void(bool active)> showActive;  // the main scanner's guard images
    std::function<void()> beforeAlert;      // minimises the main scanner
    mGuard::GuardRunnerSetup runner;        // tests: launcher, file actions
  };

  explicit GuardHost(Setup setup, QObject* parent = nullptr);
  ~GuardHost() override;

  // fGuard loaded: the guard runs; unloaded: it stops (a held scan ends).
  void Load();
  void Unload();
  bool Loaded() const { return runner_ != nullptr; }

  // ActivateGuard and DeactivateGuard without unloading (the tray's item).
  void ActivateGuard();
  void DeactivateGuard();
  bool GuardActive() const;

  // The tray (resident guard): added and shown with the guard's status.
  fPopUpMenu* ShowTray(std::function<void()> openScanner, std::function<void()> openQuarantine,
                       std::function<void()> openDatabaseEditor, std::function<void()> openAbout);

  fGuard* Alert() const { return alert_.get(); }
  fPopUpMenu* Tray() const { return tray_.get(); }
  mGuard::GuardRunner* Runner() const { return runner_.get(); }
  platform::FolderWatch* Watch() const { return watch_.get(); }

 signals:
  // A warning of the watch (its limit), carried to the window thread.
  void warned(const QString& message);

 private:
  void StartDriveWatch();

  Setup setup_;
  std::unique_ptr<fGuard> alert_;
  std::unique_ptr<mGuard::GuardRunner> runner_;
  std::unique_ptr<platform::FolderWatch> watch_;
  std::unique_ptr<platform::MountWatch> mounts_;
  std::unique_ptr<fPopUpMenu> tray_;
};
