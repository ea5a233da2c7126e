#include "scanner/ui/fMainScanner.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/Settings.h"
#include "app/mForm.h"
#include "app/ui/fConfigurationSettings.h"
#include "app/ui/mFormQt.h"

namespace {

struct MenuSpec {
  const char* title;
  std::initializer_list<const char*> items;  // "-" is a separator
};

const MenuSpec kMenus[] = {
    {"File", {"Restart QuelmAV", "-", "Add File(s) As Virus", "Quarantine Zone", "-", "Exit.."}},
    {"Scan", {"Scan Single File", "Scan Directory", "-", "Scan Multiple"}},
    {"Options", {"Configuration Settings"}},
    {"Tools", {"Restart Explorer", "-", "Security Tweaker", "System Properties Editor"}},
    {"Help", {"Install", "Upgrade", "Uninstall", "-", "About Quelm Antivirus"}},
};

}  // namespace

fMainScanner::fMainScanner(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("fMainScanner"));
  setWindowTitle(QString::fromUtf8(mForm::kDesignCaption));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* caption = new QLabel(QStringLiteral("[STATUS]"), central);
  lblStatus_ = new QLabel(QStringLiteral("Idle. Waiting for Command."), central);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  layout->addWidget(caption);
  layout->addWidget(lblStatus_);
  layout->addStretch();
  setCentralWidget(central);
  SetupMenus();
  setFixedSize(640, 420);
}

void fMainScanner::SetupMenus() {
  for (const MenuSpec& spec : kMenus) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(spec.title));
    for (const char* item : spec.items) {
      if (QString::fromUtf8(item) == QStringLiteral("-")) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(item));
      if (QString::fromUtf8(item) == QStringLiteral("System Properties Editor")) {
        auto* sub = new QMenu(menu);
        sub->addAction(QStringLiteral("Change Registered Owner"));
        sub->addAction(QStringLiteral("Change Registered Organization"));
        action->setMenu(sub);
      }
    }
  }
  connect(MenuItem(QStringLiteral("Configuration Settings")), &QAction::triggered, this,
          &fMainScanner::OpenConfigurationSettings);
  connect(MenuItem(QStringLiteral("Exit..")), &QAction::triggered, this, [] { mForm::ExitProgram(); });
}

QAction* fMainScanner::MenuItem(const QString& caption) const {
  for (QAction* top : menuBar()->actions()) {
    for (QAction* item : top->menu()->actions()) {
      if (item->text() == caption) return item;
    }
  }
  return nullptr;
}

void fMainScanner::OpenConfigurationSettings() {
  mSettings::LoadSettings();
  fConfigurationSettings dialog(this, mSettings::CurrentSettings());
  dialog.exec();
}

void fMainScanner::closeEvent(QCloseEvent* event) {
  event->accept();
  mForm::ExitProgram();
}
