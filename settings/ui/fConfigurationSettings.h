// The configuration window: edits the six options of the settings record.
//
// It shows the record as it stands (the caller loads it first). "Save"
// writes the record with the script blocker; closing the window in any way
// puts the six options back to their defaults.
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;

namespace settings {
struct Settings;
}

class fConfigurationSettings : public QDialog {
  Q_OBJECT

 public:
  explicit fConfigurationSettings(QWidget* owner, settings::Settings& settings);

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Save();

  settings::Settings& settings_;
  QPlainTextEdit* txtInformation_ = nullptr;
};
