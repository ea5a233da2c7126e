// The modes' front end: application title, task visibility and the windows
// each mode opens.
#pragma once

#include <functional>
#include <memory>

#include "app/mMain.h"

class GuardHost;
class fMainScanner;
class fScanHandler;
class fSplashScreen;

namespace app {

class GuiModeHost final : public mMain::ModeHost {
 public:
  GuiModeHost();
  ~GuiModeHost() override;

  void SetTaskVisible(bool visible) override;
  void SetApplicationTitle(const std::string& title) override;
  void ShowMainScanner(const std::string& caption) override;
  bool ShowSplash() override;
  bool StartGuard() override;
  bool ShowExpressScanner(const std::string& root) override;

  fMainScanner* MainScanner() const { return mainScanner_.get(); }
  fScanHandler* ExpressScanner() const { return expressScanner_.get(); }
  const std::string& ApplicationTitle() const { return applicationTitle_; }
  // The guard of this process: the portable guard of the main scanner, or
  // the resident guard of "/g"; null while none is loaded.
  GuardHost* Guard() const { return guard_.get(); }
  fSplashScreen* Splash() const { return splash_.get(); }
  // The memory scan that the resident guard runs at its start (tests count it).
  void SetMemoryScan(std::function<void()> scan) { memoryScan_ = std::move(scan); }

 private:
  // The Help items that reach the setup window and the Tools items that
  // open the system tools.
  void ConnectSetupAndTools();
  void LoadMainScanner();
  bool MainScannerSetupInstalled() const;
  void StartPortableGuard();
  // Loads fGuard and the tray, and shows the guard's status.
  void StartResidentGuard();
  void ScanRunningProcesses();

  bool taskVisible_ = true;
  std::string applicationTitle_;
  std::unique_ptr<fMainScanner> mainScanner_;
  std::unique_ptr<fScanHandler> expressScanner_;
  std::unique_ptr<GuardHost> guard_;
  std::unique_ptr<fSplashScreen> splash_;
  std::function<void()> memoryScan_;
};

}  // namespace app
