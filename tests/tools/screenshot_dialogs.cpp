// Renders a dialog window as the user sees it and saves it as a PNG.
//   quelm_screenshot_dialogs quarantine OUT.png
//       the quarantine window over the current quarantine folder, first row checked
//   quelm_screenshot_dialogs updater FILE NAME OUT.png
//       the database editor with FILE chosen and NAME typed as its threat name
//   quelm_screenshot_dialogs setup|progress|tweaker|owner|organization OUT.png
//       the setup window (agreed), the progress window at 10, the Security
//       Tweaker, the registered owner or organization editor
//   quelm_screenshot_dialogs express FOLDER OUT.png
//       the express scanner after its scan of FOLDER
//   quelm_screenshot_dialogs multiple PATH... OUT.png
//       the multiple scanner with the paths listed, the last one unchecked
//   quelm_screenshot_dialogs history OUT.png
//       the scan history of the state folder
// Run with QT_QPA_PLATFORM=offscreen; QUELMAV_HOME names the state folder.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <iostream>
#include <optional>
#include <string>

#include "installer/ui/fInstall.h"
#include "installer/ui/fSetup.h"
#include "quarantine/ui/fQuarantineZone.h"
#include "settings/Settings.h"
#include "fs/mUnicode.h"
#include "scanner/ui/fMainScanner.h"
#include "scanner/ui/fMultipleScan.h"
#include "scanner/ui/fScanHandler.h"
#include "scanner/ui/fScanHistory.h"
#include "ui/ListView.h"
#include "services/DialogService.h"
#include "signatures/mInternalDatabase.h"
#include "settings/ui/fConfigurationSettings.h"
#include "signatures/ui/fExternalUpdater.h"
#include "tools/ui/fRegisteredProperty.h"
#include "tools/ui/fSecurityTweaker.h"

namespace {

// Answers the file picker with one path; everything else takes its default.
class PickOne final : public services::DialogService {
 public:
  explicit PickOne(std::string path) : path_(std::move(path)) {}
  services::MessageAnswer ShowMessage(const services::MessageRequest& r) override { return r.defaultAnswer; }
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  std::optional<std::string> ChooseFile(const std::string&, const std::string&) override { return path_; }

 private:
  std::string path_;
};

int Save(QWidget& window, const char* out) {
  window.show();
  QApplication::processEvents();
  if (!window.grab().save(QString::fromLocal8Bit(out))) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  std::cout << "saved " << out << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "quarantine" && argc == 3) {
    fQuarantineZone window;
    if (auto* list = window.findChild<QTableWidget*>(QStringLiteral("lvwQuarantineZone")); list->rowCount() > 0) {
      list->item(0, 0)->setCheckState(Qt::Checked);
    }
    return Save(window, argv[2]);
  }
  if (what == "updater" && argc == 5) {
    mInternalDatabase::LoadDatabases();
    PickOne picker(argv[2]);
    services::SetDialogs(&picker);
    fExternalUpdater window(nullptr, mInternalDatabase::Databases());
    window.findChild<QPushButton*>(QStringLiteral("cmdBrowse"))->click();
    window.findChild<QLineEdit*>(QStringLiteral("txtInputVirName"))->setText(QString::fromLocal8Bit(argv[3]));
    const int status = Save(window, argv[4]);
    services::SetDialogs(nullptr);
    return status;
  }
  if (what == "setup" && argc == 3) {
    fSetup window(nullptr, mInstaller::CurrentContext(""), {});
    window.findChild<QCheckBox*>(QStringLiteral("chkAgree"))->setChecked(true);
    return Save(window, argv[2]);
  }
  if (what == "progress" && argc == 3) {
    fInstall::Setup setup;
    setup.tickMilliseconds = 0;
    setup.launch = [](const std::vector<std::string>&) {};
    fInstall window(nullptr, setup);
    for (int i = 0; i < 20; ++i) window.Tick();
    return Save(window, argv[2]);
  }
  if (what == "tweaker" && argc == 3) {
    fSecurityTweaker window(nullptr, settings::CurrentSettings());
    return Save(window, argv[2]);
  }
  if ((what == "owner" || what == "organization") && argc == 3) {
    fRegisteredProperty window(nullptr, what == "owner" ? mSystemProperties::Property::RegisteredOwner
                                                        : mSystemProperties::Property::RegisteredOrganization);
    return Save(window, argv[2]);
  }
  if (what == "express" && argc == 4) {
    mInternalDatabase::LoadDatabases();
    fMainScanner main;
    fScanHandler window(main, argv[2]);
    QEventLoop wait;
    QObject::connect(&window, &fScanHandler::scanEnded, &wait, &QEventLoop::quit);
    QTimer::singleShot(30000, &wait, &QEventLoop::quit);
    window.show();
    wait.exec();
    return Save(window, argv[3]);
  }
  if (what == "multiple" && argc >= 4) {
    fMultipleScan window(nullptr, nullptr);
    for (int i = 2; i < argc - 1; ++i) window.AddPath(argv[i], mUnicode::FolderExists(argv[i]));
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("lvwMultipleScan"));
    if (list->rowCount() > 1) ui::SetRowChecked(list, list->rowCount() - 1, false);
    return Save(window, argv[argc - 1]);
  }
  if ((what == "configuration" || what == "exclusions") && argc == 3) {
    settings::LoadSettings(settings::CurrentSettings());
    fConfigurationSettings window(nullptr, settings::CurrentSettings());
    if (what == "exclusions") {
      window.findChild<QTabWidget*>(QStringLiteral("tabConfigurationSettings"))->setCurrentIndex(2);
    }
    return Save(window, argv[2]);
  }
  if (what == "trusted" && argc == 3) {
    mInternalDatabase::LoadDatabases();
    fExternalUpdater window(nullptr, mInternalDatabase::Databases());
    window.findChild<QTabWidget*>(QStringLiteral("tabExternalUpdater"))->setCurrentIndex(3);
    return Save(window, argv[2]);
  }
  if (what == "history" && argc == 3) {
    fScanHistory window(nullptr);
    return Save(window, argv[2]);
  }
  std::cerr << "usage: quelm_screenshot_dialogs quarantine OUT.png\n"
               "       quelm_screenshot_dialogs updater FILE NAME OUT.png\n"
               "       quelm_screenshot_dialogs setup|progress|tweaker|owner|organization OUT.png\n"
               "       quelm_screenshot_dialogs express FOLDER OUT.png\n"
               "       quelm_screenshot_dialogs multiple PATH... OUT.png\n"
               "       quelm_screenshot_dialogs history OUT.png\n"
               "       quelm_screenshot_dialogs configuration|exclusions|trusted OUT.png\n";
  return 2;
}
