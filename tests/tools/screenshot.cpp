// Renders the main window after a scan of a folder and saves it as a PNG.
//   quelm_screenshot FOLDER OUT.png
// Run with QT_QPA_PLATFORM=offscreen; the questions take their default
// answers (start scanning: Yes).
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <iostream>

#include "scanner/ui/fMainScanner.h"
#include "ui/PathBox.h"
#include "signatures/mInternalDatabase.h"
#include "ui/QtDialogService.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: quelm_screenshot FOLDER OUT.png\n";
    return 2;
  }
  mInternalDatabase::LoadDatabases();
  fMainScanner window;
  window.show();
  QEventLoop wait;
  QObject::connect(&window, &fMainScanner::scanRunEnded, &wait, &QEventLoop::quit);
  QTimer::singleShot(30000, &wait, &QEventLoop::quit);
  window.findChild<ui::PathBox*>(QStringLiteral("txtLocation"))->Commit(QString::fromLocal8Bit(argv[1]));
  wait.exec();
  // Check the first rows so the action buttons show their active state.
  for (auto* list : window.findChildren<QTableWidget*>()) {
    if (list->rowCount() > 0) list->item(0, 0)->setCheckState(Qt::Checked);
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != &window) w->hide();  // the report window
  }
  QApplication::processEvents();
  if (!window.grab().save(QString::fromLocal8Bit(argv[2]))) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << "saved " << argv[2] << "\n";
  return 0;
}
