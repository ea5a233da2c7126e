// quelmav: the scanner window, the guard and the installer modes.
#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/mMain.h"
#include "app/ui/GuiModeHost.h"
#include "cli/StandardOptions.h"
#include "fs/mFileFolder.h"
#include "platform/Display.h"
#include "platform/SystemInfo.h"
#include "ui/QtDialogService.h"

namespace {

constexpr const char* kUsage =
    "Usage: quelmav [SWITCH]\n"
    "Opens the scanner window; a switch chooses another mode instead:\n"
    "  /g          the resident guard (what the log-on entry starts)\n"
    "  /i          install the program, or upgrade an installation (needs root)\n"
    "  /r          uninstall the program (needs root)\n"
    "  /e ROOT     offer to scan the removable drive mounted at ROOT\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "QUELMAV_HOME, when set, names the folder that holds all state.\n";

// An unset variable and an empty one both read as an empty string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The command-line programs beside this one, as a shell can run them.
std::string Sibling(const std::string& name) {
  // The folder of this executable is joined to the name as it is.
  return mFileFolder::GetFolderPart(platform::OwnExecutablePath()) + name;
}

void PrintWithoutDisplay() {
  const std::string scan = Sibling("quelmav-scan"), reg = Sibling("quelmav-reg"),
                    quarantine = Sibling("quelmav-quarantine");
  std::cerr << "quelmav: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
               "The scanner window needs a desktop session. Without one, use the command-line programs:\n"
               "  " << scan << " ~                      scan files and folders (--help for more)\n"
               "  " << scan << " --registry --autorun /tmp   the registry, autorun.inf and a folder\n"
               "  " << reg << " query 'HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon'\n"
               "      a key of the registry store the registry scan checks\n"
               "  " << quarantine << " list             what the quarantine holds\n"
               "or run the window off screen: QT_QPA_PLATFORM=offscreen " << platform::OwnExecutablePath() << "\n";
}

// Empty when the window system named by the environment answers, else why
// not. Qt's own platforms other than X11 and Wayland (offscreen, vnc, ...)
// are left to Qt.
std::string DisplayProblem() {
  const std::string platform = Env("QT_QPA_PLATFORM"), x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
  // rfind(prefix, 0) == 0 is a prefix test, so "xcb" and "wayland-egl" both count; an unset
  // QT_QPA_PLATFORM lets either X11 or Wayland serve.
  const bool wantsX = platform.empty() || platform.rfind("xcb", 0) == 0;
  const bool wantsWayland = platform.empty() || platform.rfind("wayland", 0) == 0;
  // Any other platform, such as offscreen, is passed to Qt unchecked.
  if (!wantsX && !wantsWayland) return {};
  if ((wantsX && !x.empty() && platform::XDisplayReachable(x)) ||
      (wantsWayland && !wayland.empty() && platform::WaylandDisplayReachable(wayland))) {
    return {};
  }
  // X is checked first: when both variables are set and neither answers, only the X problem is
  // reported.
  if (wantsX && !x.empty()) return "no X server answers at DISPLAY=" + x;
  if (wantsWayland && !wayland.empty()) return "no Wayland compositor answers at WAYLAND_DISPLAY=" + wayland;
  return "no display is set for QT_QPA_PLATFORM=" + platform;
}

// The arguments only, joined by spaces, as the modes read them.
std::string CommandLine(const QStringList& arguments) {
  // mid(1) drops the program name, so "quelmav /e /media/usb/" gives "/e /media/usb/".
  return arguments.mid(1).join(QLatin1Char(' ')).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Standard options are answered before any display check, so --help and --version work without a
  // desktop.
  if (const auto answered = cli::AnswerStandardOptions(args, "quelmav", std::cout, kUsage)) return *answered;
  // With no platform or display variable at all, the user gets the command-line alternatives
  // instead of a one-line error.
  if (Env("QT_QPA_PLATFORM").empty() && Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty()) {
    PrintWithoutDisplay();
    return 1;
  }
  if (const std::string problem = DisplayProblem(); !problem.empty()) {
    std::cerr << "quelmav: cannot open the window: " << problem << ".\n";
    return 1;
  }
  QApplication app(argc, argv);
  ui::QtDialogService dialogs;
  // Registered before Main, because the modes ask their questions and give their notices through
  // services.
  services::SetDialogs(&dialogs);
  ui::InstallQtMessagePump();
  app::GuiModeHost host;
  // A mode that ends before any window returns here without entering the event loop.
  if (mMain::Main(CommandLine(QCoreApplication::arguments()), host) == mMain::Outcome::Ended) return 0;
  const int rc = app.exec();
  // Unregisters the dialog service before dialogs goes out of scope at the end of main.
  services::SetDialogs(nullptr);
  return rc;
}
