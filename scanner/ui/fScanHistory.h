// The scan history: the saved reports of finished scan runs, newest first
// (date, location, result line); Open shows one in a report window.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "scanner/ScanHistory.h"

class QTableWidget;
class fReport;

class fScanHistory : public QDialog {
  Q_OBJECT

 public:
  explicit fScanHistory(QWidget* owner);

  // Shows the report of the selected entry.
  void OpenSelected();

 private:
  std::vector<scanner::HistoryEntry> entries_;
  QTableWidget* lvwHistory_ = nullptr;
  fReport* viewer_ = nullptr;
};
