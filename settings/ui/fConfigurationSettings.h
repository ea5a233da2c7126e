// The configuration window: edits the options of the settings record and
// the list of exclusions.
//
// It shows the record as it stands (the caller loads it first) and the
// stored exclusions. "Save" writes the record with the script blocker and
// the exclusions; closing the window in any way puts the options back to
// their defaults, and a list changed without "Save" is not kept.
#pragma once

#include <QDialog>

#include <vector>

#include "settings/Settings.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class fConfigurationSettings : public QDialog {
  Q_OBJECT

 public:
  explicit fConfigurationSettings(QWidget* owner, settings::Settings& settings);

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Adds the pattern typed in the Exclusions tab's box, if any.
  void AddTypedPattern();
  void Save();
  QWidget* MakeExclusionsPage(QWidget* parent);
  void AddExclusion(settings::Exclusion::Kind kind, const std::string& text);
  void ShowExclusions();

  settings::Settings& settings_;
  std::vector<settings::Exclusion> exclusions_;
  QPlainTextEdit* txtInformation_ = nullptr;
  QTableWidget* lvwExclusions_ = nullptr;
  QLineEdit* txtPattern_ = nullptr;
  QPushButton* cmdAddPattern_ = nullptr;
  QPushButton* cmdRemoveExclusion_ = nullptr;
};
