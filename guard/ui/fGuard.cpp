/*
 * Builds the threat alert window and carries the engine's calls onto the window thread: ShowAlert
 * fills the seven values and presents the window, and UntickDoToAll clears the check box. A button
 * click hides the window and passes the choice to the engine, which acts on the current detection
 * and releases the held scan. The check box sets the engine's do-to-all flag directly.
 */
#include "guard/ui/fGuard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/mFormQt.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A value that reads like a label and cannot be focused or edited.
QLineEdit* ValueBox(QWidget* parent, const char* name) {
  // Used for the name and path, whose long values Fill shows from their start; "-" shows until the
  // first alert.
  auto* box = new QLineEdit(QStringLiteral("-"), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setReadOnly(true);
  box->setFrame(false);
  box->setFocusPolicy(Qt::NoFocus);
  box->setStyleSheet(QStringLiteral("background: transparent;"));
  return box;
}

QLabel* ValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(QStringLiteral("-"), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

fGuard::fGuard(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fGuard"));
  setWindowTitle(QString());
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  setFont(font);
  auto* layout = new QVBoxLayout(this);
  // A top margin of 44 keeps the 36-pixel band drawn by paintEvent clear, with 8 pixels to spare.
  layout->setContentsMargins(12, 44, 12, 12);  // the picture's band above

  auto* info = new QGroupBox(QStringLiteral("[ Virus Information ]"), this);
  info->setObjectName(QStringLiteral("fraVirusInformation"));
  auto* grid = new QGridLayout(info);
  const char* captions[] = {"File Name", "File Size", "File Attribute", "File Path", "Threat Code", "Type", "Scan Method"};
  txtFileName_ = ValueBox(info, "txtFileName");
  lblFileSize_ = ValueLabel(info, "lblFileSize");
  lblFileAttribute_ = ValueLabel(info, "lblFileAttribute");
  txtFileLocation_ = ValueBox(info, "txtFileLocation");
  lblThreatCode_ = ValueLabel(info, "lblThreatCode");
  lblThreatType_ = ValueLabel(info, "lblThreatType");
  lblMethod_ = ValueLabel(info, "lblMethod");
  QWidget* values[] = {txtFileName_, lblFileSize_, lblFileAttribute_, txtFileLocation_,
                       lblThreatCode_, lblThreatType_, lblMethod_};
  // captions and values share one order, that of AlertFields, with one row each: caption, colon,
  // value.
  for (int row = 0; row < 7; ++row) {
    grid->addWidget(new QLabel(QString::fromLatin1(captions[row]), info), row, 0);
    grid->addWidget(new QLabel(QStringLiteral(":"), info), row, 1);
    grid->addWidget(values[row], row, 2);
  }
  // Only the value column stretches, so the captions keep their width.
  grid->setColumnStretch(2, 1);
  layout->addWidget(info);

  auto* state = new QGroupBox(QStringLiteral("[ Emergency State ]"), this);
  state->setObjectName(QStringLiteral("fraEmergencyState"));
  auto* lines = new QVBoxLayout(state);
  auto* warning = new QLabel(QStringLiteral("Warning! threat has detected on your computer."), state);
  warning->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
  lines->addWidget(warning);
  lines->addWidget(new QLabel(QStringLiteral("Please give a command!"), state));
  layout->addWidget(state);

  auto* buttons = new QHBoxLayout;
  cmdDelete_ = new QPushButton(QStringLiteral("Delete"), this);
  cmdDelete_->setObjectName(QStringLiteral("cmdDelete"));
  cmdQuarantine_ = new QPushButton(QStringLiteral("Quarantine"), this);
  cmdQuarantine_->setObjectName(QStringLiteral("cmdQuarantine"));
  cmdIgnore_ = new QPushButton(QStringLiteral("Ignore"), this);
  cmdIgnore_->setObjectName(QStringLiteral("cmdIgnore"));
  chkDoToAll_ = new QCheckBox(QStringLiteral("Do action for all detection"), this);
  chkDoToAll_->setObjectName(QStringLiteral("chkDoToAll"));
  // Buttons as wide as their captions, so the check box's caption shows whole.
  for (QPushButton* b : {cmdDelete_, cmdQuarantine_, cmdIgnore_}) {
    // The 22 pixels beyond the caption leave room for the 6-pixel side padding set below.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 22);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("padding: 3px 6px;"));
    buttons->addWidget(b);
  }
  buttons->addWidget(chkDoToAll_);
  buttons->setSpacing(4);
  layout->addLayout(buttons);
  // The designed size, or wider where this system's font needs it.
  setFixedSize(std::max(kWidth, layout->minimumSize().width()), kHeight);

  connect(cmdDelete_, &QPushButton::clicked, this, [this] { Answer(mGuard::Choice::Delete); });
  connect(cmdQuarantine_, &QPushButton::clicked, this, [this] { Answer(mGuard::Choice::Quarantine); });
  connect(cmdIgnore_, &QPushButton::clicked, this, [this] { Answer(mGuard::Choice::Ignore); });
  // UntickDoToAll's setChecked(false) also comes through here when the box was ticked, so the
  // engine's flag is cleared too.
  connect(chkDoToAll_, &QCheckBox::toggled, this, [this](bool ticked) {
    if (engine_) engine_->SetDoToAll(ticked);
  });
}

void fGuard::ShowAlert(const mGuard::AlertFields& fields) {
  // fields is copied into the call, since the scan thread's value may be gone by the time the call
  // runs on the window thread.
  QMetaObject::invokeMethod(this, [this, fields] {
    Fill(fields);
    Present();
  }, Qt::QueuedConnection);
}

void fGuard::UntickDoToAll() {
  QMetaObject::invokeMethod(this, [this] { chkDoToAll_->setChecked(false); }, Qt::QueuedConnection);
}

void fGuard::Fill(const mGuard::AlertFields& f) {
  txtFileName_->setText(Q(f.FileName));
  // Cursor at 0 shows a long value from its start rather than its end.
  txtFileName_->setCursorPosition(0);
  lblFileSize_->setText(Q(f.FileSize));
  lblFileAttribute_->setText(Q(f.FileAttribute));
  txtFileLocation_->setText(Q(f.FilePath));
  txtFileLocation_->setCursorPosition(0);
  // The tooltip holds the full path, which the row may cut.
  txtFileLocation_->setToolTip(Q(f.FilePath));
  lblThreatCode_->setText(Q(f.ThreatCode));
  lblThreatType_->setText(Q(f.ThreatType));
  lblMethod_->setText(Q(f.ScanMethod));
}

void fGuard::Present() {
  mForm::SetTopmost(this, true);
  if (beforeShow_) beforeShow_();
  mForm::AlertBeep();
  // Centred on the screen's available area before it shows.
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  show();
  raise();
  activateWindow();
  emit alertShown();
}

void fGuard::Answer(mGuard::Choice choice) {
  // Hidden first, so the window is gone while the engine deletes or quarantines the file on this
  // thread; without an engine a click only hides it.
  hide();
  if (engine_) engine_->Answer(choice);
}

// The picture: a red band with the product's name, over the window colour,
// and a single border.
void fGuard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The window colour comes first, since the painter draws the whole widget.
  p.fillRect(rect(), palette().window());
  QLinearGradient band(0, 0, width(), 0);
  band.setColorAt(0, QColor(150, 0, 0));
  band.setColorAt(1, QColor(220, 60, 30));
  // The band is 36 pixels high, matching the layout's top margin.
  p.fillRect(QRect(0, 0, width(), 36), band);
  p.setPen(Qt::white);
  QFont title = font();
  title.setBold(true);
  title.setPointSizeF(11);
  p.setFont(title);
  p.drawText(QRect(12, 0, width() - 24, 36), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Quelm Antivirus"));
  p.setPen(QColor(80, 80, 80));
  // Shrunk by one pixel so the right and bottom lines fall inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
