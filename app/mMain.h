// Start-up and mode dispatch.
//
// One executable serves six modes, chosen by the first two characters of the
// command line (the arguments only, joined by spaces). The behaviour of each
// mode up to its first window lives here; the windows themselves are opened
// through a ModeHost that the front end provides.
#pragma once

#include <functional>
#include <string>

namespace mMain {

enum class Mode { MainScanner, Guard, Install, Uninstall, FinishUninstall, ExpressScan };

// The first two characters in lower case, compared with "/g", "/i", "/r",
// "/f" and "/e"; anything else (an empty line too) is the main scanner.
Mode ChooseMode(const std::string& commandLine);

// What the modes need of the front end.
class ModeHost {
 public:
  virtual ~ModeHost() = default;
  virtual void SetTaskVisible(bool visible) = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // Loads the main scanner window with this caption, shows it, then gives it
  // the decorative caption.
  virtual void ShowMainScanner(const std::string& caption) = 0;
  // The next three return whether something now runs (a window or the guard).
  virtual bool ShowSplash() = 0;
  virtual bool StartGuard() = 0;
  virtual bool ShowExpressScanner(const std::string& root) = 0;
};

// Work that other subsystems do for the start-up. Each does nothing while it
// is unset.
struct Handovers {
  std::function<bool()> IsInstalled;
  std::function<void()> InstallProgram;
  std::function<void()> UpgradeProgram;
  std::function<void()> UninstallProgram;
};
Handovers& GetHandovers();

// Values the start-up sets for the rest of the process.
struct StartupValues {
  std::string OwnChecksum;      // sampled checksum of the program's own file
  std::string ExpressScanPath;  // the drive root given with "/e"
};
StartupValues& Startup();

enum class Outcome { Running, Ended };

// Platform check, own checksum, then DispatchCommandLine.
Outcome Main(const std::string& commandLine, ModeHost& host);

// Starts one mode. Running when a window (or the guard) now drives the
// process, Ended when the mode has finished and the process should end.
Outcome DispatchCommandLine(const std::string& commandLine, ModeHost& host);

}  // namespace mMain
