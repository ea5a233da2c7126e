/*
 * Builds and drives the express scanner window. The constructor builds the controls, subscribes to
 * the main window's runner and its scanRunEnded signal, and starts a one-second clock. On the
 * first show the window is placed just below the screen and tmrMenuPopup_ slides it up; once it
 * arrives, RunExpressScan asks the main window to begin the scan. Runner signals then update the
 * text, the last detection and the progress, but only once started_ is set and while the main
 * window is in express mode. Details hands the run to the main window, Cancel asks before
 * stopping, and closing during express mode cancels and exits.
 */
#include "scanner/ui/fScanHandler.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "engine/mEngine.h"
#include "scanner/ui/ScanRunner.h"
#include "scanner/ui/fMainScanner.h"
#include "services/DialogService.h"
#include "ui/mFormQt.h"

namespace {

// Pads to two digits: 5 gives "05" and 12 gives "12"; 100 stays "100", because the width is only a
// minimum.
QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

fScanHandler::fScanHandler(fMainScanner& main, std::string path)
    : QWidget(nullptr, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      main_(main),
      path_(std::move(path)) {
  setObjectName(QStringLiteral("fScanHandler"));
  setWindowTitle(QStringLiteral("Express Scanner"));
  // The window stays alive after close(), so its connections to the runner remain in place after
  // Details.
  setAttribute(Qt::WA_DeleteOnClose, false);
  SetupControls();
  ConnectMain();
  // The window is at least 380 pixels wide, or as wide as its layout needs.
  setFixedSize(sizeHint().expandedTo(QSize(380, 0)));

  tmrTimeCounter_ = new QTimer(this);
  tmrTimeCounter_->setObjectName(QStringLiteral("tmrTimeCounter"));
  tmrTimeCounter_->setInterval(1000);
  connect(tmrTimeCounter_, &QTimer::timeout, this, &fScanHandler::TickClock);
  // The clock counts from construction, so the slide-in time is included in the elapsed time.
  tmrTimeCounter_->start();
  tmrScan_ = new QTimer(this);
  tmrScan_->setObjectName(QStringLiteral("tmrScan"));
  // A busy indicator: each tick adds one to the bar and wraps 100 back to 0. It runs from
  // RunExpressScan until the walking phase begins.
  tmrScan_->setInterval(1);
  connect(tmrScan_, &QTimer::timeout, this,
          [this] { prgScan_->setValue(prgScan_->value() < 100 ? prgScan_->value() + 1 : 0); });
  tmrMenuPopup_ = new QTimer(this);
  tmrMenuPopup_->setObjectName(QStringLiteral("tmrMenuPopup"));
  tmrMenuPopup_->setInterval(kSlideIntervalMs);
  connect(tmrMenuPopup_, &QTimer::timeout, this, &fScanHandler::SlideStep);
}

void fScanHandler::SetupControls() {
  auto* current = new QGroupBox(QStringLiteral("[CURRENT]"), this);
  txtInformation_ = new QPlainTextEdit(current);
  txtInformation_->setObjectName(QStringLiteral("txtInformation"));
  txtInformation_->setReadOnly(true);
  txtInformation_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtInformation_->setFixedHeight(txtInformation_->fontMetrics().lineSpacing() * 3 + 12);
  (new QVBoxLayout(current))->addWidget(txtInformation_);

  auto* last = new QHBoxLayout;
  last->addWidget(new QLabel(QStringLiteral("Last Detection >"), this));
  lblLastDetection_ = new QLabel(QStringLiteral("-"), this);
  lblLastDetection_->setObjectName(QStringLiteral("lblLastDetection"));
  QFont bold = lblLastDetection_->font();
  bold.setBold(true);
  lblLastDetection_->setFont(bold);
  lblLastDetection_->setStyleSheet(QStringLiteral("color: rgb(255, 128, 128);"));
  last->addWidget(lblLastDetection_, 1);

  auto* scanned = new QGroupBox(QStringLiteral("[SCANNED]"), this);
  lblStatus_ = new QLabel(QStringLiteral("00:00:00"), scanned);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblStatus_->setFont(bold);
  lblStatus_->setAlignment(Qt::AlignCenter);
  (new QVBoxLayout(scanned))->addWidget(lblStatus_);

  txtLocation_ = new QLineEdit(QString::fromStdString(path_), this);
  txtLocation_->setObjectName(QStringLiteral("txtLocation"));
  txtLocation_->setReadOnly(true);
  prgScan_ = new QProgressBar(this);
  prgScan_->setObjectName(QStringLiteral("prgScan"));
  prgScan_->setRange(0, 100);
  prgScan_->setValue(0);
  prgScan_->setTextVisible(false);

  cmdDetails_ = new QPushButton(QStringLiteral("&Details"), this);
  cmdDetails_->setObjectName(QStringLiteral("cmdDetails"));
  cmdDetails_->setEnabled(false);  // until the scan has started
  connect(cmdDetails_, &QPushButton::clicked, this, &fScanHandler::ShowDetails);
  cmdCancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  connect(cmdCancel_, &QPushButton::clicked, this, &fScanHandler::Cancel);

  auto* grid = new QGridLayout;
  grid->addWidget(current, 0, 0, 2, 1);
  grid->addWidget(scanned, 0, 1);
  grid->setColumnStretch(0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdDetails_);
  buttons->addWidget(cmdCancel_);
  grid->addLayout(buttons, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(last);
  layout->addWidget(txtLocation_);
  layout->addWidget(prgScan_);
}

void fScanHandler::ConnectMain() {
  ScanRunner* r = &main_.Runner();
  connect(r, &ScanRunner::phaseEntered, this, &fScanHandler::OnPhase);
  connect(r, &ScanRunner::scanObjectChanged, this, [this](const QString& text) {
    // The current object is shown only during the walking phase, so earlier phase messages stay in
    // the box until then.
    if (started_ && main_.ExpressMode() && phase_ == scanner::Phase::Walking) {
      txtInformation_->setPlainText(QStringLiteral("Scanning: ") + text);
    }
  });
  connect(r, &ScanRunner::mainDetectionsAdded, this,
          [this](const std::vector<engine::DetectionRow>& rows, int) {
            // Only the threat name of the last row in each batch is shown; empty batches are
            // ignored.
            if (started_ && main_.ExpressMode() && !rows.empty()) {
              lblLastDetection_->setText(QString::fromStdString(rows.back().ThreatName));
            }
          });
  connect(r, &ScanRunner::progressChanged, this, [this](double percent) {
    if (!started_ || !main_.ExpressMode()) return;
    // Held while the Cancel question is open, and after a cancel.
    if (main_.State().Pause.IsHeld() || main_.State().CancelRequested) return;
    // Rounded to the nearest integer: 42.6 sets the bar to 43.
    prgScan_->setValue(static_cast<int>(std::nearbyint(percent)));
    lblStatus_->setText(QString::fromStdString(mEngine::ProgressText(percent)) + QStringLiteral("%"));
  });
  connect(&main_, &fMainScanner::scanRunEnded, this, [this] {
    // A scanRunEnded that arrives before this window started its scan is ignored.
    if (started_) OnFinished();
  });
}

QPoint fScanHandler::FinalPosition() const {
  const QScreen* s = screen();
  if (!s) return pos();
  const QRect work = s->availableGeometry();
  // availableGeometry's right and bottom are the last pixels, hence the +1. For example, with a
  // work area spanning 0 to 1919 and a 400-pixel frame, x is 1520, so the frame ends at 1919.
  return {work.right() + 1 - frameGeometry().width(), work.bottom() + 1 - frameGeometry().height()};
}

void fScanHandler::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show slides the window in; later shows keep its position.
  if (positioned_) return;
  positioned_ = true;
  // Just below the bottom of the screen, then up into place.
  const QScreen* s = screen();
  // Without a screen, y stays as it is, and the slide starts from there.
  move(FinalPosition().x(), s ? s->geometry().bottom() + 1 : y());
  tmrMenuPopup_->start();
}

void fScanHandler::SlideStep() {
  const int finalTop = FinalPosition().y();
  // Once at or above the target, the window snaps to it, the timer stops and the scan begins, so
  // the scan starts only after the slide. For example, from 1080 to a target of 780 takes 100
  // steps of 3 pixels, about one second at 10 ms.
  if (finalTop >= y()) {
    tmrMenuPopup_->stop();
    move(x(), finalTop);
    RunExpressScan();
    return;
  }
  // Clamping to finalTop keeps the last step from overshooting.
  move(x(), std::max(finalTop, y() - kSlideStep));
}

void fScanHandler::TickClock() {
  // Carries: 59 seconds plus one becomes 0 and adds a minute; hours keep growing without a limit.
  if (++seconds_ == 60) {
    seconds_ = 0;
    if (++minutes_ == 60) {
      minutes_ = 0;
      ++hours_;
    }
  }
  lblStatus_->setText(TwoDigits(hours_) + QLatin1Char(':') + TwoDigits(minutes_) + QLatin1Char(':') +
                      TwoDigits(seconds_));
}

void fScanHandler::RunExpressScan() {
  // A second call does nothing, so the main window's scan is begun at most once.
  if (started_) return;
  started_ = true;
  txtInformation_->setReadOnly(true);
  prgScan_->setValue(0);
  tmrScan_->start();
  txtInformation_->setPlainText(QStringLiteral("Preparing to scan..."));
  cmdDetails_->setEnabled(true);
  main_.BeginExpressScan(path_);
}

void fScanHandler::OnPhase(scanner::Phase phase) {
  if (!started_) return;
  phase_ = phase;
  // phase_ is recorded even outside express mode, so the walking check above sees the current
  // phase.
  if (!main_.ExpressMode()) return;
  if (phase == scanner::Phase::Counting) {
    txtInformation_->setPlainText(QStringLiteral("Gathering required information..."));
  } else if (phase == scanner::Phase::Walking) {
    // When walking begins, the clock and the busy bar stop, and the bar is reset so that
    // progressChanged can show the real percentage.
    tmrTimeCounter_->stop();
    tmrScan_->stop();
    prgScan_->setValue(0);
  }
}

void fScanHandler::OnFinished() {
  tmrTimeCounter_->stop();
  tmrScan_->stop();
  cmdCancel_->setEnabled(false);
  // The verdict looks only at the main detection count.
  const QString result = main_.MainDetectionCount() == 0 ? QStringLiteral("Scan Result: So far so GOOD!")
                                                          : QStringLiteral("Scan Result: BAD. Becareful!");
  txtInformation_->setPlainText(result);
  // After a user cancel, the bar and label keep their last values instead of showing 100%.
  if (!main_.State().CancelledByUser) {
    lblStatus_->setText(QStringLiteral("100%"));
    prgScan_->setValue(100);
  }
  emit scanEnded();
}

void fScanHandler::Cancel() {
  // The scan holds at its next file while the question is open.
  engine::PauseGate::Scope hold(main_.State().Pause);
  if (services::AskYesNo("Are you sure you want to stop scan progress?", false)) {
    main_.State().CancelRequested = true;
    main_.State().CancelledByUser = true;
  } else {
    // Answering No clears CancelRequested, so a stop requested elsewhere before the answer is
    // dropped too.
    main_.State().CancelRequested = false;
  }
}

void fScanHandler::ShowDetails() {
  // Leaving express mode first means closeEvent finds it off and neither cancels nor exits.
  main_.LeaveExpressMode();
  close();
}

void fScanHandler::closeEvent(QCloseEvent* event) {
  event->accept();
  if (main_.ExpressMode()) {
    // The wake lets a scan held at the pause gate go on and see the cancel before the program
    // exits.
    main_.State().CancelRequested = true;
    main_.State().Pause.Wake();
    mForm::ExitProgram();
  }
}
