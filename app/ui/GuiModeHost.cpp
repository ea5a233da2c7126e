/*
 * Implements ModeHost with Qt windows and connects installation and the guard to the start-up. The
 * constructor fills mMain's Handovers with installer calls and the destructor clears them, so the
 * handovers are set only while this host exists. Each ModeHost call builds the window, splash or
 * guard that its mode needs and keeps it in an owning member. When the program is not installed, a
 * portable GuardHost runs inside the scanner process, and the setup hooks let the setup dialog
 * stop, restart and redraw it. The guard mode instead builds a resident GuardHost whose tray
 * actions open the other windows.
 */
#include "app/ui/GuiModeHost.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <iostream>

#include "app/ui/fSplashScreen.h"
#include "guard/ui/GuardHost.h"
#include "installer/ui/fSetup.h"
#include "platform/SystemInfo.h"
#include "process/mProcessLib.h"
#include "quarantine/ui/fQuarantineZone.h"
#include "services/MessagePump.h"
#include "signatures/mInternalDatabase.h"
#include "signatures/ui/fAboutInformation.h"
#include "signatures/ui/fExternalUpdater.h"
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

// The lambdas capture nothing and build a fresh install context on each call, from the checksum
// that Startup holds at that moment.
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
GuiModeHost::~GuiModeHost() {
  guard_.reset();  // before the main scanner whose images it sets
  // Resets all four callbacks to empty, so later start-up code treats them as unset.
  mMain::GetHandovers() = {};
}

// Read only when the main scanner is shown.
void GuiModeHost::SetTaskVisible(bool visible) { taskVisible_ = visible; }

// Kept, not given to Qt: Qt appends an application display name to every
// window title ("Confirmation \u2014 np130ReR"), and the titles are exactly
// the windows' own.
void GuiModeHost::SetApplicationTitle(const std::string& title) { applicationTitle_ = title; }

// The same test as mMain's IsInstalled: an unset callback counts as not installed.
bool GuiModeHost::MainScannerSetupInstalled() const {
  const auto& handovers = mMain::GetHandovers();
  return handovers.IsInstalled && handovers.IsInstalled();
}

void GuiModeHost::LoadMainScanner() {
  const auto& handovers = mMain::GetHandovers();
  MainScannerSetup setup;
  setup.ownChecksum = mMain::Startup().OwnChecksum;
  // The installed state is read once, when the window is built.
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
    // Cleared at once, so processes started later from this one do not inherit the request.
    qunsetenv(fMainScanner::kStartMinimizedVariable);
    mainScanner_->showMinimized();
  } else {
    mainScanner_->show();
  }
  mForm::SetWideCaption(mainScanner_.get());
  ConnectSetupAndTools();
  // Not installed: the guard runs inside this process.
  if (!MainScannerSetupInstalled()) StartPortableGuard();
}

void GuiModeHost::StartPortableGuard() {
  fMainScanner* window = mainScanner_.get();
  GuardHost::Setup setup;
  setup.installed = false;
  setup.ownChecksum = mMain::Startup().OwnChecksum;
  // The window pointer stays valid for the guard because the destructor resets guard_ before
  // mainScanner_ is destroyed.
  setup.showActive = [window](bool active) {
    window->ShowGuardImage(active ? fMainScanner::GuardImage::Start : fMainScanner::GuardImage::Stop);
  };
  // Only a visible window in its normal state is minimised before an alert; a maximised or
  // minimised one is left as it is.
  setup.beforeAlert = [window] {
    if (window->isVisible() && !window->isMinimized() && !window->isMaximized()) window->showMinimized();
  };
  guard_ = std::make_unique<GuardHost>(std::move(setup));
  // guard_ is the context object, so both connections end when that guard is destroyed.
  QObject::connect(window, &fMainScanner::guardStopRequested, guard_.get(), [this] { guard_->Unload(); });
  QObject::connect(window, &fMainScanner::guardStartRequested, guard_.get(), [this] { guard_->Load(); });
  guard_->Load();
}

void GuiModeHost::ConnectSetupAndTools() {
  fMainScanner* window = mainScanner_.get();
  // Menu items are looked up by their caption text.
  auto item = [window](const char* caption) { return window->MenuItem(QString::fromUtf8(caption)); };
  installer::MainWindowHooks hooks;
  // While busy, the close command and Exit.. are disabled; both come back when busy ends.
  hooks.SetBusy = [window, item](bool busy) {
    busy ? mForm::DisableCloseCommand(window) : mForm::RestoreSystemMenu(window);
    item("Exit..")->setEnabled(!busy);
  };
  hooks.EnableSetupItems = [item](bool enabled) {
    for (const char* caption : {"Install", "Upgrade", "Uninstall"}) item(caption)->setEnabled(enabled);
  };
  // Upgrade is always hidden here. An installed program shows the Installed image; otherwise the
  // image is Start or Stop, depending on whether the portable guard is active.
  hooks.ShowInstalled = [this, window, item](bool installed) {
    item("Install")->setVisible(!installed);
    item("Upgrade")->setVisible(false);
    item("Uninstall")->setVisible(installed);
    const bool running = guard_ && guard_->GuardActive();
    window->ShowGuardImage(installed ? fMainScanner::GuardImage::Installed
                                     : running ? fMainScanner::GuardImage::Start : fMainScanner::GuardImage::Stop);
  };
  // The installed resident guard takes over from the portable one; an
  // uninstall gives the guard back to this process.
  hooks.StopPortableGuard = [this] {
    if (guard_) guard_->Unload();
  };
  // A process that was installed at start has no portable guard, so after an uninstall one is
  // created here.
  hooks.StartPortableGuard = [this] {
    if (guard_) {
      guard_->Load();
    } else {
      StartPortableGuard();
    }
  };
  // The lambda holds its own copy of hooks, so the hooks outlive this function; each click builds
  // a new modal setup dialog.
  auto openSetup = [window, hooks] {
    fSetup setup(window, Context(), hooks);
    setup.exec();
  };
  // Install and Uninstall open the same setup dialog.
  QObject::connect(item("Install"), &QAction::triggered, window, openSetup);
  QObject::connect(item("Uninstall"), &QAction::triggered, window, openSetup);
  QObject::connect(item("Security Tweaker"), &QAction::triggered, window, [window] {
    fSecurityTweaker tweaker(window, settings::CurrentSettings());
    tweaker.exec();
  });
  // Both registered-property editors are wired by one loop; only the property differs.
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

namespace {

// The memory scan's reports go nowhere: the resident guard has no window
// to show them in.
class NoReport final : public engine::ScanReport {
 public:
  void AddMainDetection(const engine::DetectionRow&, int32_t) override {}
  void AddRegistryFinding(const engine::RegistryRow&) override {}
  void AddHiddenObject(const engine::HiddenRow&) override {}
  void ShowScanObject(const std::string&) override {}
  void ShowScannedCount(int32_t) override {}
  void ShowInaccessibleCount(int32_t) override {}
  void ShowScanProgress(double) override {}
};

}  // namespace

void GuiModeHost::ScanRunningProcesses() {
  // A scan set through SetMemoryScan replaces the real scan completely.
  if (memoryScan_) {
    memoryScan_();
    return;
  }
  // Each call starts from a fresh ScanState, so nothing carries over between scans.
  engine::ScanState state;
  NoReport report;
  const engine::ScanContext ctx(settings::CurrentSettings(), mInternalDatabase::Databases(),
                                mMain::Startup().OwnChecksum);
  mProcessLib::ScanRunningProcesses(ctx, state, report, /*progress=*/true);
}

// The resident guard has no window most of the time: closing the splash or
// an alert must not end it.
bool GuiModeHost::ShowSplash() {
  QApplication::setQuitOnLastWindowClosed(false);
  fSplashScreen::Steps steps;
  // The splash runs scanMemory on its worker thread, so on this path ScanRunningProcesses runs off
  // the window thread.
  steps.scanMemory = [this] { ScanRunningProcesses(); };
  steps.startGuard = [this] { StartResidentGuard(); };
  splash_ = std::make_unique<fSplashScreen>(std::move(steps));
  splash_->Start();
  // Always true: the splash drives the process until it starts the guard.
  return true;
}

bool GuiModeHost::StartGuard() {
  QApplication::setQuitOnLastWindowClosed(false);
  // Without the splash, the memory scan runs on this thread and blocks until it ends; pending
  // events are then handled once before the guard loads.
  ScanRunningProcesses();
  services::PumpMessages(1);
  StartResidentGuard();
  return true;
}

void GuiModeHost::StartResidentGuard() {
  GuardHost::Setup setup;
  const auto& handovers = mMain::GetHandovers();
  setup.installed = handovers.IsInstalled && handovers.IsInstalled();
  setup.ownChecksum = mMain::Startup().OwnChecksum;
  // Replaces any earlier guard_; the installed state is read at this moment.
  guard_ = std::make_unique<GuardHost>(std::move(setup));
  guard_->Load();
  // The scanner opens in a new process, minimised.
  auto openScanner = [] {
    QProcess scanner;
    // The child gets no arguments, so it opens the main scanner; the variable makes it open
    // minimised, and ShowMainScanner in the child clears it.
    scanner.setProgram(QString::fromStdString(platform::OwnExecutablePath()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(fMainScanner::kStartMinimizedVariable), QStringLiteral("1"));
    scanner.setProcessEnvironment(env);
    // Detached, so the scanner keeps running after this QProcess object is destroyed at the end of
    // the lambda.
    scanner.startDetached();
  };
  // The other three tray actions open modal dialogs that have no parent.
  guard_->ShowTray(
      openScanner, [] { fQuarantineZone(nullptr).exec(); },
      [] { fExternalUpdater(nullptr, mInternalDatabase::Databases()).exec(); },
      [] { fAboutInformation(nullptr, *mInternalDatabase::Databases()).exec(); });
}

// The main scanner window is loaded hidden: the express scan fills it.
bool GuiModeHost::ShowExpressScanner(const std::string& root) {
  LoadMainScanner();
  mainScanner_->setWindowTitle(QString::fromStdString(mForm::MakeRandomTitle()));
  // The handler holds a reference to the scanner window; expressScanner_ is declared after
  // mainScanner_, so it is destroyed first.
  expressScanner_ = std::make_unique<fScanHandler>(*mainScanner_, root);
  expressScanner_->show();
  return true;
}

}  // namespace app
