// The database editor: adds a file to the user signature files as a threat
// (its checksum decides MD5.xvd or KT9.xvd; files the loaded tables know are
// refused) and edits the records of the two files and of the trusted list.
//
// Nothing here changes the tables in memory: the window looks files up in
// the tables it is given (those loaded at start-up), and every change takes
// effect at the next start.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "signatures/mExternalDatabaseHandler.h"
#include "ui/ListView.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class fExternalUpdater : public QDialog {
  Q_OBJECT

 public:
  fExternalUpdater(QWidget* owner, std::shared_ptr<const mInternalDatabase::Tables> tables);

  // The user's commands, as the buttons run them.
  void Browse();
  void SaveRecord();
  void RemoveSelected(mExternalDatabaseHandler::Database which);
  void SaveUpdate(mExternalDatabaseHandler::Database which);
  // The same for the trusted list.
  void RemoveSelectedTrusted();
  void SaveTrustedUpdate();

 private:
  struct Editor {
    QTableWidget* list = nullptr;
    QPushButton* save = nullptr;
    QPushButton* remove = nullptr;
  };

  QWidget* SetupUpdaterTab();
  QWidget* SetupEditorTab(mExternalDatabaseHandler::Database which);
  // A list with "Save Update" and "Remove Selected" below it; `suffix` ends
  // the object names (lvwMD5, cmdSaveMD5, cmdRemoveMD5).
  QWidget* SetupListTab(Editor& e, const char* suffix, const std::vector<ui::ListColumn>& columns,
                        std::function<void()> save, std::function<void()> remove);
  void RemoveChecked(Editor& e);
  Editor& EditorOf(mExternalDatabaseHandler::Database which);
  void FillTrusted();
  void OnLocationChanged();
  void OnChecksumChanged();
  void OnNameChanged();
  void ResetUpdaterForm();
  void FillEditor(mExternalDatabaseHandler::Database which);

  std::shared_ptr<const mInternalDatabase::Tables> tables_;
  mExternalDatabaseHandler::Database targetDatabase_ = mExternalDatabaseHandler::Database::MD5;
  bool resetting_ = false;
  QLineEdit* txtLocation_ = nullptr;
  QLineEdit* txtChecksum_ = nullptr;
  QLineEdit* txtInputVirName_ = nullptr;
  QComboBox* cboThreatType_ = nullptr;
  QPushButton* cmdAddVirus_ = nullptr;
  Editor md5_;
  Editor kt9_;
  Editor trusted_;
};
