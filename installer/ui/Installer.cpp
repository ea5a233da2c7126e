/*
 * Wraps each install, upgrade or uninstall in the main window's hooks. The window is marked busy,
 * the mInstaller steps run and their notices are shown, and when the outcome says to proceed a
 * modal fInstall window runs to its end. Install stops the in-process guard before the progress
 * window, and uninstall restarts it after. Both clear busy and re-enable the setup items on every
 * path.
 */
#include "installer/ui/Installer.h"

#include "services/DialogService.h"
#include "ui/mFormQt.h"

namespace installer {
namespace {

// Hooks may be empty, so every call goes through these helpers and an empty one is skipped.
void Call(const std::function<void()>& f) {
  if (f) f();
}
void Call(const std::function<void(bool)>& f, bool on) {
  if (f) f(on);
}

void ShowNotices(const mInstaller::Outcome& outcome) {
  for (const mInstaller::Notice& notice : outcome.notices) services::Dialogs().ShowMessage(notice);
}

void RunProgress(mInstaller::InstallMode mode, const std::string& removalCopy, const MainWindowHooks& hooks,
                 QWidget* owner, const ProgressSetup& progress) {
  fInstall::Setup setup;
  setup.mode = mode;
  setup.removalCopy = removalCopy;
  setup.tickMilliseconds = progress.tickMilliseconds;
  setup.launch = progress.launch;
  // Capturing hooks by reference holds because exec below blocks until the window accepts.
  setup.finished = [&hooks] { Call(hooks.EnableSetupItems, true); };
  fInstall window(owner, std::move(setup));
  mForm::DisableCloseCommand(&window);
  window.exec();
}

}  // namespace

void InstallProgram(mInstaller::InstallMode mode, const mInstaller::InstallContext& context,
                    const MainWindowHooks& hooks, QWidget* owner, const ProgressSetup& progress) {
  Call(hooks.SetBusy, true);
  if (context.administrator) Call(hooks.EnableSetupItems, false);
  const mInstaller::Outcome outcome = mInstaller::InstallProgram(mode, context);
  ShowNotices(outcome);
  if (outcome.proceed) {
    Call(hooks.StopPortableGuard);
    Call(hooks.ShowInstalled, true);
    RunProgress(mode, "", hooks, owner, progress);
  }
  Call(hooks.SetBusy, false);
  Call(hooks.EnableSetupItems, true);
}

void UninstallProgram(const mInstaller::InstallContext& context, const MainWindowHooks& hooks, QWidget* owner,
                      const ProgressSetup& progress) {
  Call(hooks.SetBusy, true);
  if (context.administrator) Call(hooks.EnableSetupItems, false);
  const mInstaller::Outcome outcome = mInstaller::UninstallProgram(context);
  ShowNotices(outcome);
  if (outcome.proceed) {
    // Uninstall passes the removal copy from the outcome, so the progress window starts it at the
    // end.
    RunProgress(mInstaller::InstallMode::Remove, outcome.removalCopy, hooks, owner, progress);
    Call(hooks.ShowInstalled, false);
    Call(hooks.StartPortableGuard);
  }
  Call(hooks.SetBusy, false);
  Call(hooks.EnableSetupItems, true);
}

}  // namespace installer
