#include "ui/mFormQt.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/StateRoot.h"

#include "services/mForm.h"
#include "services/MessagePump.h"

namespace mForm {
namespace {

void SetFlag(QWidget* window, Qt::WindowType flag, bool on) {
  const bool visible = window->isVisible();
  window->setWindowFlag(flag, on);
  if (visible) window->show();  // changing flags hides a shown window
}

// A mono 16-bit PCM WAV file of a sine tone at 22050 samples per second.
std::string ToneWav(int hertz, int milliseconds) {
  constexpr uint32_t kRate = 22050;
  const uint32_t samples = kRate * static_cast<uint32_t>(milliseconds) / 1000;
  std::string wav;
  auto put = [&wav](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  wav += "RIFF";
  put(36 + samples * 2, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);          // PCM
  put(1, 2);          // mono
  put(kRate, 4);
  put(kRate * 2, 4);  // bytes per second
  put(2, 2);          // bytes per frame
  put(16, 2);         // bits per sample
  wav += "data";
  put(samples * 2, 4);
  for (uint32_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    put(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * M_PI * hertz * t))), 2);
  }
  return wav;
}

}  // namespace

void SetWideCaption(QWidget* window) { window->setWindowTitle(QString::fromUtf8(kWideCaption)); }

void ExitProgram() {
  services::PumpMessages(1);
  QCoreApplication::exit(0);
}

// 2250 Hz for 100 ms through the sound system's player where one is
// installed (a small WAV file in the temporary folder, written once);
// otherwise the desktop's bell.
void AlertBeep() {
  for (const char* player : {"paplay", "pw-play", "aplay"}) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
    if (program.isEmpty()) continue;
    const QString wav = QString::fromStdString(platform::TempFolder()) + QStringLiteral("quelmav-alert.wav");
    if (!QFileInfo::exists(wav)) {
      QFile file(wav);
      if (!file.open(QIODevice::WriteOnly)) break;
      const QByteArray bytes = QByteArray::fromStdString(ToneWav(2250, 100));
      if (file.write(bytes) != bytes.size()) break;
    }
    if (QProcess::startDetached(program, {wav})) return;
  }
  QApplication::beep();
}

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
