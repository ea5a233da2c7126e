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

void GuiModeHost::SetApplicationTitle(const std::string& title) {
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

void GuiModeHost::ShowMainScanner(const std::string& caption) {
  const auto& handovers = mMain::GetHandovers();
  MainScannerSetup setup;
  setup.ownChecksum = mMain::Startup().OwnChecksum;
  setup.installed = handovers.IsInstalled && handovers.IsInstalled();
  mainScanner_ = std::make_unique<fMainScanner>(std::move(setup));
  // A hidden application keeps its windows out of the task bar.
  if (!taskVisible_) mainScanner_->setWindowFlag(Qt::Tool, true);
  mainScanner_->setWindowTitle(QString::fromStdString(caption));
  mainScanner_->show();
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

// The guard and the express scanner are not part of this build yet: their
// modes end at once.
bool GuiModeHost::ShowSplash() { return StartGuard(); }

bool GuiModeHost::StartGuard() {
  std::cerr << "quelmav: the resident guard is not available in this build.\n";
  return false;
}

bool GuiModeHost::ShowExpressScanner(const std::string&) {
  std::cerr << "quelmav: the express scanner is not available in this build.\n";
  return false;
}

}  // namespace app
