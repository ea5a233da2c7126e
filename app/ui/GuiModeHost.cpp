#include "app/ui/GuiModeHost.h"

#include <QAction>
#include <QGuiApplication>

#include <iostream>

#include "installer/ui/fSetup.h"
#include "scanner/ui/fMainScanner.h"
#include "settings/Settings.h"
#include "tools/ui/fRegisteredProperty.h"
#include "tools/ui/fSecurityTweaker.h"
#include "ui/mFormQt.h"
#include "scanner/ui/fScanHandler.h"
#include "services/mForm.h"

namespace app {

namespace {

// The "/i" and "/r" modes run without a main window.
mInstaller::InstallContext Context() { return mInstaller::CurrentContext(mMain::Startup().OwnChecksum); }

}  // namespace

GuiModeHost::GuiModeHost() {
  auto& handovers = mMain::GetHandovers();
  handovers.IsInstalled = [] { return mInstaller::IsInstalled(); };
  handovers.InstallProgram = [] {
    installer::InstallProgram(mInstaller::InstallMode::Install, Context(), {}, nullptr);
  };
  handovers.UpgradeProgram = [] {
    installer::InstallProgram(mInstaller::InstallMode::Upgrade, Context(), {}, nullptr);
  };
  handovers.UninstallProgram = [] { installer::UninstallProgram(Context(), {}, nullptr); };
}

// The handovers this host set go with it.
GuiModeHost::~GuiModeHost() { mMain::GetHandovers() = {}; }

void GuiModeHost::SetTaskVisible(bool visible) { taskVisible_ = visible; }

// Kept, not given to Qt: Qt appends an application display name to every
// window title ("Confirmation \u2014 np130ReR"), and the titles are exactly
// the windows' own.
void GuiModeHost::SetApplicationTitle(const std::string& title) { applicationTitle_ = title; }

void GuiModeHost::LoadMainScanner() {
  const auto& handovers = mMain::GetHandovers();
  MainScannerSetup setup;
  setup.ownChecksum = mMain::Startup().OwnChecksum;
  setup.installed = handovers.IsInstalled && handovers.IsInstalled();
  mainScanner_ = std::make_unique<fMainScanner>(std::move(setup));
}

void GuiModeHost::ShowMainScanner(const std::string& caption) {
  LoadMainScanner();
  // A hidden application keeps its windows out of the task bar.
  if (!taskVisible_) mainScanner_->setWindowFlag(Qt::Tool, true);
  mainScanner_->setWindowTitle(QString::fromStdString(caption));
  // "Restart QuelmAV" asks the new instance to open minimised.
  if (qEnvironmentVariableIsSet(fMainScanner::kStartMinimizedVariable)) {
    qunsetenv(fMainScanner::kStartMinimizedVariable);
    mainScanner_->showMinimized();
  } else {
    mainScanner_->show();
  }
  mForm::SetWideCaption(mainScanner_.get());
  ConnectSetupAndTools();
}

void GuiModeHost::ConnectSetupAndTools() {
  fMainScanner* window = mainScanner_.get();
  auto item = [window](const char* caption) { return window->MenuItem(QString::fromUtf8(caption)); };
  installer::MainWindowHooks hooks;
  hooks.SetBusy = [window, item](bool busy) {
    busy ? mForm::DisableCloseCommand(window) : mForm::RestoreSystemMenu(window);
    item("Exit..")->setEnabled(!busy);
  };
  hooks.EnableSetupItems = [item](bool enabled) {
    for (const char* caption : {"Install", "Upgrade", "Uninstall"}) item(caption)->setEnabled(enabled);
  };
  hooks.ShowInstalled = [item](bool installed) {
    item("Install")->setVisible(!installed);
    item("Upgrade")->setVisible(false);
    item("Uninstall")->setVisible(installed);
  };
  auto openSetup = [window, hooks] {
    fSetup setup(window, Context(), hooks);
    setup.exec();
  };
  QObject::connect(item("Install"), &QAction::triggered, window, openSetup);
  QObject::connect(item("Uninstall"), &QAction::triggered, window, openSetup);
  QObject::connect(item("Security Tweaker"), &QAction::triggered, window, [window] {
    fSecurityTweaker tweaker(window, settings::CurrentSettings());
    tweaker.exec();
  });
  const struct {
    const char* caption;
    mSystemProperties::Property property;
  } editors[] = {{"Change Registered Owner", mSystemProperties::Property::RegisteredOwner},
                 {"Change Registered Organization", mSystemProperties::Property::RegisteredOrganization}};
  for (const auto& e : editors) {
    QObject::connect(item(e.caption), &QAction::triggered, window, [window, property = e.property] {
      fRegisteredProperty editor(window, property);
      editor.exec();
    });
  }
}

// The guard is not part of this build yet: its mode ends at once.
bool GuiModeHost::ShowSplash() { return StartGuard(); }

bool GuiModeHost::StartGuard() {
  std::cerr << "quelmav: the resident guard is not available in this build.\n";
  return false;
}

// The main scanner window is loaded hidden: the express scan fills it.
bool GuiModeHost::ShowExpressScanner(const std::string& root) {
  LoadMainScanner();
  mainScanner_->setWindowTitle(QString::fromStdString(mForm::MakeRandomTitle()));
  expressScanner_ = std::make_unique<fScanHandler>(*mainScanner_, root);
  expressScanner_->show();
  return true;
}

}  // namespace app
