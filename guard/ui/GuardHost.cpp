/*
 * Builds and tears down the guard for a window process. Load creates the alert window, then the
 * runner that drives it, and hands the runner's engine back to the alert. It then starts the
 * folder watch that feeds FolderOpened and activates the guard. Activation also starts a mount
 * watch whose drives reach the runner and the folder watch, and deactivation drops it. Unload
 * undoes all of this in reverse order.
 */
#include "guard/ui/GuardHost.h"

#include <iostream>

#include "guard/ui/fGuard.h"
#include "guard/ui/fPopUpMenu.h"
#include "platform/FolderWatch.h"
#include "platform/MountWatch.h"
#include "platform/SystemInfo.h"
#include "settings/Settings.h"
#include "signatures/mInternalDatabase.h"

GuardHost::GuardHost(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
  if (setup_.ownExecutable.empty()) setup_.ownExecutable = platform::OwnExecutablePath();
  if (setup_.roots.empty()) setup_.roots = mGuard::DefaultRoots();
  setup_.runner.installed = setup_.installed;
  setup_.runner.ownExecutable = setup_.ownExecutable;
  // The watch's warning goes to stderr at once and to the tray (or a
  // desktop notification) on the window thread.
  connect(this, &GuardHost::warned, this, [this](const QString& message) {
    // Without a tray, e.g. before ShowTray, the warning is only printed.
    if (tray_) tray_->Notify(message.toStdString(), true);
  }, Qt::QueuedConnection);
}

GuardHost::~GuardHost() { Unload(); }

void GuardHost::Load() {
  // A second Load leaves the running guard as it is.
  if (runner_) return;
  alert_ = std::make_unique<fGuard>();
  alert_->SetBeforeShow(setup_.beforeAlert);
  runner_ = std::make_unique<mGuard::GuardRunner>(
      engine::ScanContext(settings::CurrentSettings(), mInternalDatabase::Databases(), setup_.ownChecksum), *alert_,
      nullptr, setup_.runner);
  alert_->SetEngine(&runner_->Engine());
  std::string why;
  watch_ = platform::StartFolderWatch(
      setup_.roots, {[runner = runner_.get()](const std::string& folder) { runner->FolderOpened(folder); },
                     [this](const std::string& message) {
                       std::cerr << "quelmav: " << message << "\n";
                       emit warned(QString::fromStdString(message));
                     }},
      &why);
  // A failed watch is reported, but the guard is still activated and drive arrivals still reach
  // the runner.
  if (!watch_) std::cerr << "quelmav: the guard cannot watch folders: " << why << "\n";
  ActivateGuard();
}

void GuardHost::Unload() {
  if (!runner_) return;
  runner_->Engine().StopFolderScan = true;
  DeactivateGuard();
  // The watch goes before the runner, so no folder reaches a destroyed runner.
  watch_.reset();
  runner_.reset();  // ends a held scan
  // The engine keeps a reference to the alert, so the alert is destroyed last.
  alert_.reset();
}

void GuardHost::ActivateGuard() {
  if (!runner_) return;
  runner_->Engine().ActivateGuard();
  if (setup_.showActive) setup_.showActive(true);
  // Drives mounted later are watched too; only an installed guard starts
  // the express scan for them (DriveArrivalCommand).
  StartDriveWatch();
}

void GuardHost::DeactivateGuard() {
  if (!runner_) return;
  runner_->Engine().DeactivateGuard();
  if (setup_.showActive) setup_.showActive(false);
  // Dropping the mount watch stops drive arrivals; ActivateGuard makes a new one.
  mounts_.reset();
}

bool GuardHost::GuardActive() const { return runner_ && runner_->Engine().GuardActive(); }

void GuardHost::StartDriveWatch() {
  if (mounts_) return;
  mounts_ = std::make_unique<platform::MountWatch>([this](const std::string& root) {
    // Unload deactivates, which drops this watch, before it resets runner_.
    runner_->DriveArrived(root);
    if (watch_) watch_->AddRoot(root);
  });
  mounts_->Start();
}

fPopUpMenu* GuardHost::ShowTray(std::function<void()> openScanner, std::function<void()> openQuarantine,
                                std::function<void()> openDatabaseEditor, std::function<void()> openAbout) {
  fPopUpMenu::Commands commands;
  commands.isActive = [this] { return GuardActive(); };
  commands.setProtection = [this](bool on) {
    if (!runner_) return;
    // Switching off also ends a running folder scan at its next entry, rather than only pausing
    // it.
    runner_->Engine().StopFolderScan = !on;
    on ? ActivateGuard() : DeactivateGuard();
  };
  commands.openScanner = std::move(openScanner);
  commands.openQuarantine = std::move(openQuarantine);
  commands.openDatabaseEditor = std::move(openDatabaseEditor);
  commands.openAbout = std::move(openAbout);
  tray_ = std::make_unique<fPopUpMenu>(std::move(commands));
  tray_->ShowGuardStatus();
  return tray_.get();
}
