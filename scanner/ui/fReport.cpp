/*
 * Builds the report window: a read-only, unwrapped monospace log box and a Close button.
 * SetReportText fills the box and ReportText reads it back.
 */
#include "scanner/ui/fReport.h"

#include <QEvent>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/mFormQt.h"

fReport::fReport(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("fReport"));
  setWindowTitle(QStringLiteral("Report"));
  txtLog_ = new QPlainTextEdit(this);
  txtLog_->setObjectName(QStringLiteral("txtLog"));
  txtLog_->setReadOnly(true);
  txtLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("Lucida Console"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(8.25);
  txtLog_->setFont(font);
  txtLog_->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128);"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("cmdClose"));
  // Close only hides the window, so the same object can be filled and shown again; a minimised
  // owner is restored.
  connect(close, &QPushButton::clicked, this, [this] {
    hide();
    if (parentWidget() && parentWidget()->isMinimized()) parentWidget()->showNormal();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(txtLog_);
  layout->addWidget(close, 0, Qt::AlignRight);
  setFixedSize(460, 300);  // a fixed border
}

void fReport::SetReportText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // CRLF pairs become single LF, so ReportText returns LF-only lines even when the given text used
  // CRLF.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  txtLog_->setPlainText(shown);
}

QString fReport::ReportText() const { return txtLog_->toPlainText(); }

void fReport::changeEvent(QEvent* event) {
  // Each time the window gains activation it is made topmost again; the base handler still runs
  // afterwards.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) mForm::SetTopmost(this, true);
  QDialog::changeEvent(event);
}
