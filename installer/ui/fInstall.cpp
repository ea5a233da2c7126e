/*
 * Shows a fixed-size modal progress window whose timer drives Tick. The label cycles first, then
 * the bar climbs by one per tick, and a full bar calls Complete. Complete runs the finished
 * callback, launches either the removal command or the guard command through the launcher, and
 * accepts the dialog, which ends its exec.
 */
#include "installer/ui/fInstall.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "services/MessagePump.h"
#include "settings/Settings.h"

namespace {

// The label's cycle while the work is said to initialise: ten changes.
const char* const kInitializing[] = {"Initializing", "Initializing.", "Initializing..", "Initializing..."};
// The label cycle runs ten ticks over four texts, so it stops on index 9 % 4 = 1.
constexpr int kInitializingSteps = 10;

QString Q(const char* text) { return QString::fromUtf8(text); }

void LaunchDetached(const std::vector<std::string>& command) {
  if (command.empty()) return;
  QStringList arguments;
  for (size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
  QProcess::startDetached(QString::fromStdString(command[0]), arguments);
}

}  // namespace

fInstall::fInstall(QWidget* owner, Setup setup)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("fInstall"));
  setWindowTitle(QStringLiteral("ZURI ") + Q(mInstaller::InstallModeText(setup_.mode)) + QStringLiteral(" "));
  setModal(true);
  // With no launcher given, commands start as detached processes; an empty command starts nothing.
  if (!setup_.launch) setup_.launch = LaunchDetached;

  auto* layout = new QVBoxLayout(this);
  prgMain_ = new QProgressBar(this);
  prgMain_->setObjectName(QStringLiteral("prgMain"));
  prgMain_->setRange(0, 100);
  prgMain_->setValue(0);
  prgMain_->setTextVisible(false);
  prgMain_->setMinimumWidth(320);
  lblMain_ = new QLabel(QStringLiteral("Initializing..."), this);
  lblMain_->setObjectName(QStringLiteral("lblMain"));
  layout->addWidget(prgMain_);
  layout->addWidget(lblMain_);
  setFixedSize(sizeHint());

  Timer1_ = new QTimer(this);
  Timer1_->setObjectName(QStringLiteral("Timer1"));
  Timer1_->setInterval(setup_.tickMilliseconds);
  connect(Timer1_, &QTimer::timeout, this, &fInstall::Tick);
  // A zero interval leaves the timer stopped, so only direct Tick calls advance the window.
  if (setup_.tickMilliseconds > 0) Timer1_->start();
}

int fInstall::Value() const { return prgMain_->value(); }

// One tick moves the bar by one; the pacing never blocks the window, and a
// tick never starts while another runs (the timer's ticks come from the
// event loop one by one).
void fInstall::Tick() {
  // The check comes before the increment, so a full bar completes one tick later: 10 label ticks,
  // 100 bar ticks and this one make 111, about 2.2 seconds at the default 20 ms.
  if (prgMain_->value() >= 100) {
    Complete();
    return;
  }
  if (prgMain_->value() == 0 && initializingStep_ < kInitializingSteps) {
    lblMain_->setText(Q(kInitializing[initializingStep_ % 4]));
    ++initializingStep_;
    return;
  }
  prgMain_->setValue(prgMain_->value() + 1);
  // Only the step to 10 changes the label; in Install mode it is also when the current settings
  // are saved.
  if (prgMain_->value() != 10) return;
  switch (setup_.mode) {
    case mInstaller::InstallMode::Install:
      lblMain_->setText(QStringLiteral("Installing..., please wait a minute!"));
      settings::SaveSettings(false, settings::CurrentSettings());
      break;
    case mInstaller::InstallMode::Upgrade:
      lblMain_->setText(QStringLiteral("Upgrading..., please wait a minute!"));
      break;
    case mInstaller::InstallMode::Remove:
      lblMain_->setText(QStringLiteral("Removing..., please wait a minute!"));
      break;
  }
}

void fInstall::Complete() {
  prgMain_->setValue(100);
  lblMain_->setText(QStringLiteral("Completed!"));
  services::PumpMessages(1);
  Timer1_->stop();
  if (setup_.finished) setup_.finished();
  if (setup_.mode == mInstaller::InstallMode::Remove) {
    setup_.launch(mInstaller::RemovalCommand(setup_.removalCopy));
  } else {
    setup_.launch(mInstaller::GuardCommand());
  }
  accept();
}
