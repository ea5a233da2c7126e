// The threat alert: the guard host form made visible. It shows a detection's
// seven values, beeps, stays on top, and sends the user's answer (Delete,
// Quarantine, Ignore) and "Do action for all detection" to the guard engine.
//
// The engine calls ShowAlert and UntickDoToAll from its scan thread; both
// are carried over to the window's thread.
#pragma once

#include <QWidget>

#include <functional>

#include "guard/mGuard.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class fGuard final : public QWidget, public mGuard::AlertPort {
  Q_OBJECT

 public:
  // The window's size: 5895 x 5535 twips.
  static constexpr int kWidth = 393;
  static constexpr int kHeight = 369;

  explicit fGuard(QWidget* parent = nullptr);

  // The engine whose answers the buttons give; set before the first alert.
  void SetEngine(mGuard::GuardEngine* engine) { engine_ = engine; }
  // Runs before the alert shows: minimises the main scanner when it is in
  // its normal state.
  void SetBeforeShow(std::function<void()> beforeShow) { beforeShow_ = std::move(beforeShow); }

  void ShowAlert(const mGuard::AlertFields& fields) override;
  void UntickDoToAll() override;

  // The buttons, as a click runs them.
  void Answer(mGuard::Choice choice);

 signals:
  // Shown with a new detection (tests wait for it).
  void alertShown();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Fill(const mGuard::AlertFields& fields);
  void Present();

  mGuard::GuardEngine* engine_ = nullptr;
  std::function<void()> beforeShow_;
  QLineEdit* txtFileName_ = nullptr;
  QLabel* lblFileSize_ = nullptr;
  QLabel* lblFileAttribute_ = nullptr;
  QLineEdit* txtFileLocation_ = nullptr;
  QLabel* lblThreatCode_ = nullptr;
  QLabel* lblThreatType_ = nullptr;
  QLabel* lblMethod_ = nullptr;
  QPushButton* cmdDelete_ = nullptr;
  QPushButton* cmdQuarantine_ = nullptr;
  QPushButton* cmdIgnore_ = nullptr;
  QCheckBox* chkDoToAll_ = nullptr;
};
