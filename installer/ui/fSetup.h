// The setup window: the licence, "Saya setuju" to agree, and one button that
// installs the program or, when it is installed, uninstalls it.
#pragma once

#include <QDialog>

#include "installer/ui/Installer.h"

class QCheckBox;
class QPushButton;

class fSetup : public QDialog {
  Q_OBJECT

 public:
  fSetup(QWidget* owner, mInstaller::InstallContext context, installer::MainWindowHooks hooks,
         installer::ProgressSetup progress = {});

 private:
  void Patch();

  mInstaller::InstallContext context_;
  installer::MainWindowHooks hooks_;
  installer::ProgressSetup progress_;
  QCheckBox* chkAgree_ = nullptr;
  QPushButton* cmdPatch_ = nullptr;
};
