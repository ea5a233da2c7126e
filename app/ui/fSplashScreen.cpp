/*
 * Draws the guard's splash window and runs its timeline on three timers. tmrMain_ waits out the
 * pause once, then hands over to tmrStart_, whose Step adds one to the progress bar on each tick.
 * When the bar reaches 50, Step starts the memory scan on a MemoryScan thread and holds the bar
 * until that thread finishes. At 100 the label changes and tmrFadeOut_ takes over: FadeStep lowers
 * the opacity by 5 on each tick, then starts the guard, closes the window and emits finished.
 */
#include "app/ui/fSplashScreen.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "installer/InstallerIcons.h"
#include "ui/mFormQt.h"

// The memory scan runs beside the window thread, so the window keeps
// painting; the progress continues when it has finished.
class fSplashScreen::MemoryScan final : public QThread {
 public:
  explicit MemoryScan(std::function<void()> work) : work_(std::move(work)) {}
  void run() override {
    // With no work set, the thread finishes at once, which releases the bar straight away.
    if (work_) work_();
  }

 private:
  std::function<void()> work_;
};

fSplashScreen::fSplashScreen(Steps steps, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool), steps_(std::move(steps)) {
  setObjectName(QStringLiteral("fSplashScreen"));
  // paintEvent places the icon and text at fixed offsets inside this size.
  setFixedSize(420, 240);
  setCursor(Qt::WaitCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->addStretch();
  lblProgressStatus_ = new QLabel(QStringLiteral("Please wait a moment!"), this);
  lblProgressStatus_->setObjectName(QStringLiteral("lblProgressStatus"));
  lblProgressStatus_->setAlignment(Qt::AlignCenter);
  lblProgressStatus_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  layout->addWidget(lblProgressStatus_);
  prgLoad_ = new QProgressBar(this);
  prgLoad_->setObjectName(QStringLiteral("prgLoad"));
  prgLoad_->setRange(0, 100);
  prgLoad_->setValue(0);
  prgLoad_->setTextVisible(false);
  layout->addWidget(prgLoad_);

  tmrMain_ = new QTimer(this);
  tmrMain_->setObjectName(QStringLiteral("tmrMain"));
  tmrMain_->setInterval(steps_.pauseMs);
  tmrStart_ = new QTimer(this);
  tmrStart_->setObjectName(QStringLiteral("tmrStart"));
  tmrStart_->setInterval(steps_.stepMs);
  tmrFadeOut_ = new QTimer(this);
  tmrFadeOut_->setObjectName(QStringLiteral("tmrFadeOut"));
  tmrFadeOut_->setInterval(steps_.fadeMs);
  // A one-shot pause: its first timeout starts the progress timer and stops this one.
  connect(tmrMain_, &QTimer::timeout, this, [this] {
    tmrStart_->start();
    tmrMain_->stop();
  });
  connect(tmrStart_, &QTimer::timeout, this, &fSplashScreen::Step);
  connect(tmrFadeOut_, &QTimer::timeout, this, &fSplashScreen::FadeStep);
}

fSplashScreen::~fSplashScreen() {
  // Waits for a scan that is still running, because a QThread must not be deleted while it runs.
  if (scan_) {
    scan_->wait();
    delete scan_;
  }
}

void fSplashScreen::Start() {
  opacity_ = 255;
  mForm::SetWindowAlpha(this, opacity_);
  // Centres the window in the screen's available area; without a screen, the window keeps its
  // position.
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  show();
  tmrMain_->start();
}

void fSplashScreen::Step() {
  // Ticks change nothing while the scan runs, so the bar stays at 50.
  if (scanning_) return;
  // With the default stepMs of 10, the bar takes 100 ticks (about 1 s, plus the scan) to fill; the
  // tick after it reaches 100 ends the run.
  if (prgLoad_->value() >= 100) {
    prgLoad_->setValue(100);
    lblProgressStatus_->setText(QStringLiteral("Load Complete"));
    tmrStart_->stop();
    tmrFadeOut_->start();
    return;
  }
  prgLoad_->setValue(prgLoad_->value() + 1);
  // Checked after the increment, so the scan starts exactly once, on the tick that brings the
  // value to 50.
  if (prgLoad_->value() == 50) {
    lblProgressStatus_->setText(QStringLiteral("Scanning Memory"));
    scanning_ = true;
    scan_ = new MemoryScan(steps_.scanMemory);
    // finished is emitted from the worker thread, but with this as the context it is delivered on
    // the window thread, which clears scanning_.
    connect(scan_, &QThread::finished, this, [this] { scanning_ = false; });
    scan_->start();
  }
}

void fSplashScreen::FadeStep() {
  // Starting from 255 in steps of 5, 51 ticks reach 0 and the 52nd finishes; with the default
  // fadeMs of 20 that is about 1 s.
  if (opacity_ > 0) {
    opacity_ -= 5;
    mForm::SetWindowAlpha(this, opacity_);
    return;
  }
  tmrFadeOut_->stop();
  // The guard starts before the window closes and before finished is emitted, so a listener
  // already sees a running guard.
  if (steps_.startGuard) steps_.startGuard();
  close();
  emit finished();
}

// The picture: a dark blue gradient with the program's icon and name.
void fSplashScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient background(0, 0, 0, height());
  background.setColorAt(0, QColor(20, 40, 90));
  background.setColorAt(1, QColor(5, 15, 40));
  p.fillRect(rect(), background);
  QPixmap icon;
  // The icon is decoded again on every paint.
  const std::string_view png = installer_data::Icon64Data();
  icon.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG");
  p.drawPixmap(24, 28, icon);
  p.setPen(Qt::white);
  QFont title = font();
  title.setPointSizeF(20);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(104, 28, width() - 120, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quelm Antivirus"));
  QFont small = font();
  small.setPointSizeF(9.5);
  p.setFont(small);
  p.setPen(QColor(190, 205, 235));
  p.drawText(QRect(104, 68, width() - 120, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Version ") + QStringLiteral(QUELMAV_VERSION));
  p.setPen(QColor(90, 110, 160));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
