// Scans a folder through the main window offscreen and reports how long the
// program took to show the window, how long the scan took from the moment the
// path was committed to the end of the run, and the longest gap between ticks
// of a 5 ms timer (how long the event loop was ever blocked).
//   quelm_window_bench FOLDER
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

#include "scanner/ui/fMainScanner.h"
#include "ui/PathBox.h"
#include "signatures/mInternalDatabase.h"

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: quelm_window_bench FOLDER\n");
    return 2;
  }
  mInternalDatabase::LoadDatabases();
  fMainScanner window;
  window.show();
  QCoreApplication::processEvents();
  const qint64 startUp = sinceStart.elapsed();
  QElapsedTimer clock, sinceTick;
  qint64 longestGap = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
  });
  QEventLoop wait;
  QObject::connect(&window, &fMainScanner::scanRunEnded, &wait, &QEventLoop::quit);
  sinceTick.start();
  tick.start();
  clock.start();
  window.findChild<ui::PathBox*>(QStringLiteral("txtLocation"))->Commit(QString::fromLocal8Bit(argv[1]));
  wait.exec();
  const qint64 wall = clock.elapsed();
  std::printf("start-up %.3f s, window scan %.3f s, longest event-loop gap %lld ms, scanned %d files\n",
              startUp / 1000.0, wall / 1000.0, static_cast<long long>(longestGap),
              window.State().ScannedCount.load());
  return 0;
}
