// The Security Tweaker: switches the script blocker (the system's script
// host setting) on or off. OK saves the settings record with the blocker;
// Cancel closes without writing.
#pragma once

#include <QDialog>

class QCheckBox;

namespace settings {
struct Settings;
}

class fSecurityTweaker : public QDialog {
  Q_OBJECT

 public:
  // Loads `settings` (the windows' record) and shows its script blocker.
  fSecurityTweaker(QWidget* owner, settings::Settings& settings);

  // Closing in any way puts the record's blocker back to off.
  void done(int result) override;

 private:
  void Save();

  settings::Settings& settings_;
  QCheckBox* chkScriptBlocker_ = nullptr;
};
