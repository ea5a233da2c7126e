// The database editor: adds a file to the user signature files as a threat
// (its checksum decides MD5.xvd or KT9.xvd; files the loaded tables know are
// refused) and edits the records of the two files.
//
// Nothing here changes the tables in memory: the window looks files up in
// the tables it is given (those loaded at start-up), and every change takes
// effect at the next start.
#pragma once

#include <QDialog>

#include <memory>

#include "signatures/mExternalDatabaseHandler.h"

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

 private:
  struct Editor {
    QTableWidget* list = nullptr;
    QPushButton* save = nullptr;
    QPushButton* remove = nullptr;
  };

  QWidget* SetupUpdaterTab();
  QWidget* SetupEditorTab(mExternalDatabaseHandler::Database which);
  Editor& EditorOf(mExternalDatabaseHandler::Database which);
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
};
