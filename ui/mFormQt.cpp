#include "ui/mFormQt.h"

#include <QApplication>
#include <QWidget>

#include "services/mForm.h"
#include "services/MessagePump.h"

namespace mForm {
namespace {

void SetFlag(QWidget* window, Qt::WindowType flag, bool on) {
  const bool visible = window->isVisible();
  window->setWindowFlag(flag, on);
  if (visible) window->show();  // changing flags hides a shown window
}

}  // namespace

void SetWideCaption(QWidget* window) { window->setWindowTitle(QString::fromUtf8(kWideCaption)); }

void ExitProgram() {
  services::PumpMessages(1);
  QCoreApplication::exit(0);
}

void AlertBeep() { QApplication::beep(); }

void EndOfScanBeep() {
  QApplication::beep();
  services::PumpMessages(1000);
  QApplication::beep();
}

void SetTopmost(QWidget* window, bool on) { SetFlag(window, Qt::WindowStaysOnTopHint, on); }

void DisableCloseCommand(QWidget* window) { SetFlag(window, Qt::WindowCloseButtonHint, false); }

void RestoreSystemMenu(QWidget* window) { SetFlag(window, Qt::WindowCloseButtonHint, true); }

void SetWindowAlpha(QWidget* window, int alpha) {
  if (alpha < 0 || alpha > 255) return;
  window->setWindowOpacity(alpha / 255.0);
}

}  // namespace mForm
