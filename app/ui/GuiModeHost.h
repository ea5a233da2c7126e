// The modes' front end: application title, task visibility and the windows
// each mode opens.
#pragma once

#include <memory>

#include "app/mMain.h"

class fMainScanner;
class fScanHandler;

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

 private:
  // The Help items that reach the setup window and the Tools items that
  // open the system tools.
  void ConnectSetupAndTools();
  void LoadMainScanner();

  bool taskVisible_ = true;
  std::string applicationTitle_;
  std::unique_ptr<fMainScanner> mainScanner_;
  std::unique_ptr<fScanHandler> expressScanner_;
};

}  // namespace app
