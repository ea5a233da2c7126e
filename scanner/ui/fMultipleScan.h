// The multiple scanner: a list of files and folders to scan together in one
// scan run of the main window. The dialog only holds the list; it hides when
// the scan starts and closes then.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

class fMultipleScan : public QDialog {
  Q_OBJECT

 public:
  // `start` runs the scan of the checked paths, in list order; it returns
  // false when the user declined it.
  using Starter = std::function<bool(const std::vector<std::string>&)>;
  fMultipleScan(QWidget* owner, Starter start);

  // Appends a checked row for `path`, typed "Folder" or "File", unless a row
  // already has that exact path: then it says so and adds nothing.
  void AddPath(const std::string& path, bool folder);
  // The paths of the checked rows, from the top.
  std::vector<std::string> CheckedPaths() const;

  void AddFile();
  void AddDirectory();
  void RemoveSelected();
  void StartScan();

 private:
  void RefreshButtons();

  Starter start_;
  QTableWidget* lvwMultipleScan_ = nullptr;
  QPushButton* cmdRemoveSelected_ = nullptr;
  QPushButton* cmdStartScanM_ = nullptr;
};
