// The splash of the resident guard: a pause, a progress run with the scan of
// the running processes halfway, "Load Complete", a fade-out, then the
// guard's start. Shown once per guard process, unless HideSplash is 1.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

class fSplashScreen final : public QWidget {
  Q_OBJECT

 public:
  struct Steps {
    std::function<void()> scanMemory;  // runs on a worker thread, once, when the bar shows 50
    std::function<void()> startGuard;  // after the fade-out
    // Timer intervals (tests shorten them).
    int pauseMs = 2000;
    int stepMs = 10;
    int fadeMs = 20;
  };

  explicit fSplashScreen(Steps steps, QWidget* parent = nullptr);
  ~fSplashScreen() override;

  // Shows the window, centred, and starts the pause.
  void Start();
  // The window's opacity, 255 (opaque) to 0.
  int Opacity() const { return opacity_; }

 signals:
  // The guard has started and the splash closed.
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Step();
  void FadeStep();

  Steps steps_;
  QProgressBar* prgLoad_ = nullptr;
  QLabel* lblProgressStatus_ = nullptr;
  QTimer* tmrMain_ = nullptr;
  QTimer* tmrStart_ = nullptr;
  QTimer* tmrFadeOut_ = nullptr;
  int opacity_ = 255;
  bool scanning_ = false;
  class MemoryScan;
  MemoryScan* scan_ = nullptr;
};
