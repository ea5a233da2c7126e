#include "app/ui/GuiModeHost.h"

#include <QGuiApplication>

#include <iostream>

#include "ui/mFormQt.h"
#include "scanner/ui/fMainScanner.h"

namespace app {

GuiModeHost::GuiModeHost() = default;
GuiModeHost::~GuiModeHost() = default;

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
