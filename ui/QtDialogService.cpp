/*
 * Implements the dialog service with Qt widgets. Message boxes and pickers are parented to the
 * active window. The service's "|"-separated filters are converted to Qt's form. A message pump is
 * installed that processes events only on the application's thread.
 */
#include "ui/QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include "services/MessagePump.h"

namespace ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// None, and any value not listed, maps to NoIcon.
QMessageBox::Icon IconFor(services::MessageIcon icon) {
  switch (icon) {
    case services::MessageIcon::Information: return QMessageBox::Information;
    case services::MessageIcon::Question: return QMessageBox::Question;
    case services::MessageIcon::Exclamation: return QMessageBox::Warning;
    case services::MessageIcon::Critical: return QMessageBox::Critical;
    case services::MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// "desc|pattern|desc|pattern" as Qt's "desc (pattern);;desc (pattern)".
QString QtFilter(const std::string& filter) {
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList entries;
  // Takes the parts in description and pattern pairs; an unpaired trailing part is ignored.
  // "Scripts|*.vbs;*.js|All Files|*.*" becomes "Scripts (*.vbs *.js);;All Files (*)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    // "*.*" means every file; here it would hide the names without a dot.
    patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
    entries << parts[i] + QStringLiteral(" (") + patterns + QStringLiteral(")");
  }
  return entries.join(QStringLiteral(";;"));
}

}  // namespace

services::MessageAnswer QtDialogService::ShowMessage(const services::MessageRequest& request) {
  QString text = Q(request.text);
  // The service's texts break lines with \r\n, as ChangeProperty's confirmation does; the box is
  // given plain \n.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(IconFor(request.icon), Q(request.title), text, QMessageBox::NoButton, QApplication::activeWindow());
  if (request.buttons == services::MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(request.defaultAnswer == services::MessageAnswer::No ? QMessageBox::No : QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  // Closing the box without a button press counts as No on a Yes/No box and as Ok otherwise.
  switch (box.exec()) {
    case QMessageBox::Yes: return services::MessageAnswer::Yes;
    case QMessageBox::No: return services::MessageAnswer::No;
    default: return request.buttons == services::MessageButtons::YesNo ? services::MessageAnswer::No : services::MessageAnswer::Ok;
  }
}

std::optional<std::string> QtDialogService::ChooseFolder(const std::string& title) {
  const QString dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(title));
  // Qt returns an empty string when cancelled, which becomes nullopt.
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

std::optional<std::string> QtDialogService::ChooseFile(const std::string& title, const std::string& filter) {
  const QString file = QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(title), QString(), QtFilter(filter));
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

void InstallQtMessagePump() {
  services::SetMessagePump([] {
    auto* app = QCoreApplication::instance();
    // Without an application, or when called from another thread, the pump does nothing.
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
  });
}

}  // namespace ui
