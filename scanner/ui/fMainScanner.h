// The main scanner window. This version carries the menus and the captions;
// the result lists, the scan run and the actions come with the scanner.
#pragma once

#include <QMainWindow>

class QLabel;

class fMainScanner : public QMainWindow {
  Q_OBJECT

 public:
  explicit fMainScanner(QWidget* parent = nullptr);

  // The menu item with this caption (for tests and for wiring), or null.
  QAction* MenuItem(const QString& caption) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetupMenus();
  void OpenConfigurationSettings();

  QLabel* lblStatus_ = nullptr;
};
