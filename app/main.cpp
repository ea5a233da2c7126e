// quelmav: the scanner window, the guard and the installer modes.
#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/mMain.h"
#include "app/ui/GuiModeHost.h"
#include "cli/StandardOptions.h"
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

bool HasDisplay() {
  for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// The arguments only, joined by spaces, as the modes read them.
std::string CommandLine(const QStringList& arguments) {
  return arguments.mid(1).join(QLatin1Char(' ')).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto answered = cli::AnswerStandardOptions(args, "quelmav", std::cout, kUsage)) return *answered;
  if (!HasDisplay()) {
    std::cerr << "quelmav: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                 "The scanner window needs a desktop session. Without one you can:\n"
                 "  quelmav-scan PATH...                         scan files and folders (--help for more)\n"
                 "  QT_QPA_PLATFORM=offscreen quelmav           run the window off screen\n"
                 "  quelmav-reg query HKCU\\Software\\QuelmAntivirus   show the stored settings\n"
                 "  quelmav-reg --help                           inspect and change the registry store\n";
    return 1;
  }
  QApplication app(argc, argv);
  ui::QtDialogService dialogs;
  services::SetDialogs(&dialogs);
  ui::InstallQtMessagePump();
  app::GuiModeHost host;
  if (mMain::Main(CommandLine(QCoreApplication::arguments()), host) == mMain::Outcome::Ended) return 0;
  const int rc = app.exec();
  services::SetDialogs(nullptr);
  return rc;
}
