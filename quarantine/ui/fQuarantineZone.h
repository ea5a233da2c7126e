// The quarantine window: the containers of the quarantine folder as a
// checkable list; add a file by hand, restore checked entries to their
// source or into a chosen folder, delete checked entries for good.
//
// The list is read from the folder when the window opens and after a file
// is added; Restore, Restore To and Delete only remove the rows they dealt
// with. A row whose operation failed stays, checked, and one message says
// why. A restore onto an existing file asks before replacing it.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QPushButton;
class QTabWidget;
class QTableWidget;

class fQuarantineZone : public QDialog {
  Q_OBJECT

 public:
  explicit fQuarantineZone(QWidget* owner = nullptr);

  // The user's commands, as the buttons run them.
  void AddSuspiciousFile();
  void RestoreSelected();
  void RestoreSelectedTo();
  void DeleteSelected();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillQuarantineList();
  void UpdateQuarantineButtons();
  void DisableQuarantineControls();
  void EnableQuarantineControls();
  void CheckAll();
  // Each runs over the checked rows in list order and returns the lines
  // "<source>: <why>" of the rows that stayed.
  std::string RestoreCheckedEntries(const std::string& folder);
  std::string DeleteCheckedEntries();

  bool suppressItemCheck_ = false;
  QTabWidget* tabQuarantineZone_ = nullptr;
  QCheckBox* chkCheckAll_ = nullptr;
  QTableWidget* lvwQuarantineZone_ = nullptr;
  QPushButton* cmdQuarantineZone_[4] = {};
};
