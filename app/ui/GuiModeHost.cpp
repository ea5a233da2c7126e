#include "app/ui/GuiModeHost.h"

#include <QGuiApplication>

#include <iostream>

#include "ui/mFormQt.h"
#include "scanner/ui/fMainScanner.h"
#include "scanner/ui/fScanHandler.h"
#include "services/mForm.h"

namespace app {

GuiModeHost::GuiModeHost() = default;
GuiModeHost::~GuiModeHost() = default;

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
