/*
 * Turns the command line into one of six modes and runs the part of each mode that comes before
 * its first window. Main checks the platform, stores the program's sampled checksum in the
 * process-wide StartupValues, then calls DispatchCommandLine. DispatchCommandLine loads the
 * signature databases, pumps messages once and calls the chosen Run function. The Run functions
 * reach the front end only through ModeHost and reach installation only through the Handovers
 * callbacks that the front end fills in. Each returns Running when a window or the guard keeps the
 * process alive, and Ended otherwise.
 */
#include "app/mMain.h"

#include "fs/mFileFolder.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "installer/mInstaller.h"
#include "platform/Drives.h"
#include "platform/SystemInfo.h"
#include "services/DialogService.h"
#include "services/MessagePump.h"
#include "services/TextCase.h"
#include "services/mForm.h"
#include "settings/Settings.h"
#include "signatures/mInternalDatabase.h"

namespace mMain {
namespace {

// The fixed application title of the finish-uninstall mode, used in place of a random one.
constexpr const char* kFinishUninstallTitle = "KT-QLM-TRAY-0 ";

// The guard, install and uninstall modes start this way: out of the task list, under a new random
// title.
void HideWithRandomTitle(ModeHost& host) {
  host.SetTaskVisible(false);
  host.SetApplicationTitle(mForm::MakeRandomTitle());
}

// An unset IsInstalled callback counts as not installed, so install offers a fresh install and
// uninstall only reports that nothing is installed.
bool IsInstalled() {
  const auto& h = GetHandovers();
  return h.IsInstalled && h.IsInstalled();
}

// An unset handover is skipped, so answering Yes then does nothing.
void Run(const std::function<void()>& step) {
  if (step) step();
}

Outcome RunMainScanner(ModeHost& host) {
  host.SetTaskVisible(true);
  // Two separate MakeRandomTitle calls, so the application title and the scanner caption differ.
  host.SetApplicationTitle(mForm::MakeRandomTitle());
  host.ShowMainScanner(mForm::MakeRandomTitle());
  return Outcome::Running;
}

Outcome RunGuard(ModeHost& host) {
  HideWithRandomTitle(host);
  const auto hide = mRegistry::ReadDWORD(settings::kSettingsHive, settings::SettingsKey, "HideSplash");
  // A missing HideSplash value or a 0 shows the splash; any other value skips it and starts the
  // guard at once.
  const bool running = (!hide || *hide == 0) ? host.ShowSplash() : host.StartGuard();
  return running ? Outcome::Running : Outcome::Ended;
}

Outcome RunInstall(ModeHost& host) {
  HideWithRandomTitle(host);
  const auto& h = GetHandovers();
  // An existing installation turns the offer into an upgrade; a No answer changes nothing, and
  // every path ends the mode.
  if (IsInstalled()) {
    if (services::AskYesNo("Quelm Antivirus has been already installed!\r\nDo you want to upgrade Quelm Antivirus now?",
                        true)) {
      Run(h.UpgradeProgram);
    }
  } else if (services::AskYesNo("Do you want to install Quelm Antivirus now?", true)) {
    Run(h.InstallProgram);
  }
  return Outcome::Ended;
}

Outcome RunUninstall(ModeHost& host) {
  HideWithRandomTitle(host);
  if (!IsInstalled()) {
    services::Notify("Quelm Antivirus is not installed on your machine!", "Confirmation");
  } else if (services::AskYesNo("Do you want to uninstall Quelm Antivirus now?", true)) {
    Run(GetHandovers().UninstallProgram);
  }
  return Outcome::Ended;
}

Outcome RunFinishUninstall(ModeHost& host) {
  host.SetTaskVisible(false);
  host.SetApplicationTitle(kFinishUninstallTitle);
  services::PumpMessages(50000);
  // Uses the checksum that Main stores before dispatch.
  mInstaller::FinishUninstall(Startup().OwnChecksum);
  return Outcome::Ended;
}

// How a drive is named in messages: its root without the trailing separator
// (the mount point), or "/" for the file system's root.
std::string DriveName(const std::string& root) {
  // With "/" as the separator, "/media/usb/" gives "/media/usb", while "/" stays "/" because a
  // one-character root keeps its separator.
  return root.size() > 1 && root.back() == mFileFolder::kSeparator ? root.substr(0, root.size() - 1) : root;
}

Outcome RunExpressScan(const std::string& commandLine, ModeHost& host) {
  // The switch and its space take three characters: "/e /media/usb/" leaves "/media/usb/", and a
  // line of three characters or fewer leaves an empty argument.
  const std::string argument = commandLine.size() > 3 ? commandLine.substr(3) : std::string();
  // Stored before the drive check, so ExpressScanPath stays set even when the mode ends early.
  Startup().ExpressScanPath = mFileFolder::GetFolderPart(argument);
  const std::string& root = Startup().ExpressScanPath;
  // Any drive that is not removable ends the mode without a question.
  if (platform::GetDriveType(root) != platform::DriveType::Removable) return Outcome::Ended;
  if (!services::AskYesNo("Quelm Antivirus has detected a removable storage (" + DriveName(root) +
                           ")\r\nDo you want to scan it now?",
                       true)) {
    return Outcome::Ended;
  }
  return host.ShowExpressScanner(root) ? Outcome::Running : Outcome::Ended;
}

}  // namespace

Mode ChooseMode(const std::string& commandLine) {
  // substr(0, 2) also accepts lines shorter than two characters, so an empty line gives an empty
  // head, which falls through to the main scanner.
  const std::string head = services::AsciiLower(commandLine.substr(0, 2));
  if (head == "/g") return Mode::Guard;
  if (head == "/i") return Mode::Install;
  if (head == "/r") return Mode::Uninstall;
  if (head == "/f") return Mode::FinishUninstall;
  if (head == "/e") return Mode::ExpressScan;
  return Mode::MainScanner;
}

Handovers& GetHandovers() {
  // A function-local static: one instance per process, built on first use.
  static Handovers handovers;
  return handovers;
}

StartupValues& Startup() {
  static StartupValues values;
  return values;
}

Outcome Main(const std::string& commandLine, ModeHost& host) {
  if (!mUnicode::IsWinNT()) {
    services::Notify(
        "WARNING! Operating System Platform is not compatible with Quelm Antivirus.\r\n"
        "Quelm Antivirus will be terminate for safety!",
        "Confirmation");
    return Outcome::Ended;
  }
  // Computed once, before any mode runs, because several modes and windows read it from Startup.
  Startup().OwnChecksum = mLibrary::GetSampledChecksum(platform::OwnExecutablePath());
  return DispatchCommandLine(commandLine, host);
}

Outcome DispatchCommandLine(const std::string& commandLine, ModeHost& host) {
  mInternalDatabase::LoadDatabases();
  services::PumpMessages(1);
  switch (ChooseMode(commandLine)) {
    case Mode::MainScanner: return RunMainScanner(host);
    case Mode::Guard: return RunGuard(host);
    case Mode::Install: return RunInstall(host);
    case Mode::Uninstall: return RunUninstall(host);
    case Mode::FinishUninstall: return RunFinishUninstall(host);
    case Mode::ExpressScan: return RunExpressScan(commandLine, host);
  }
  // Reached only if the mode matches none of the cases.
  return Outcome::Ended;
}

}  // namespace mMain
