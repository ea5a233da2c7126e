// The adapter that runs a scan run on a worker thread for a window: every
// row arrives, in walk order, batched; labels come coalesced; `finished`
// comes last; a stop request ends the run at the next file.
#include "scanner/ui/ScanRunner.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "engine/Walker.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RecordingReport.h"

namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;

// Every signal of the runner, in the order it arrived.
struct Recorder {
  explicit Recorder(ScanRunner& runner) {
    QObject::connect(&runner, &ScanRunner::mainDetectionsAdded, [this](const auto& rows, int detected) {
      events.push_back("rows");
      batches.push_back(rows.size());
      for (const auto& r : rows) paths.push_back(r.Path);
      detectedCounts.push_back(detected);
    });
    QObject::connect(&runner, &ScanRunner::statusChanged,
                     [this](const QString& s) { events.push_back("status " + s.toStdString()); });
    QObject::connect(&runner, &ScanRunner::phaseEntered, [this](scanner::Phase) { events.push_back("phase"); });
    QObject::connect(&runner, &ScanRunner::progressChanged, [this](double) { events.push_back("progress"); });
    QObject::connect(&runner, &ScanRunner::finished, [this](int bar) {
      events.push_back("finished");
      this->bar = bar;
    });
  }
  std::vector<std::string> events;
  std::vector<size_t> batches;
  std::vector<std::string> paths;
  std::vector<int> detectedCounts;
  int bar = -1;
};

// 300 test files in a folder of their own: one sorted list of paths.
std::vector<std::string> ManyDetections(const EngineSandbox& home, const std::string& root) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back(home.WriteFile("tree/e" + std::to_string(i) + ".txt", kEicar));
  (void)root;
  return paths;
}

TEST(ScanRunner, EveryRowArrivesInWalkOrderAndFinishedComesLast) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("tree");
  const std::vector<std::string> written = ManyDetections(home, root);
  engine::ScanState state;
  ScanRunner runner(state, settings::CurrentSettings(), "");
  Recorder rec(runner);
  QSignalSpy done(&runner, &ScanRunner::finished);
  runner.Start(root);
  ASSERT_TRUE(done.wait(30000));
  QTest::qWait(100);  // nothing may follow `finished`
  ASSERT_EQ(rec.events.back(), "finished");
  EXPECT_EQ(rec.bar, 100);
  EXPECT_EQ(rec.paths.size(), written.size()) << "no row is lost";
  // The order of a walk made directly, without the window's thread.
  engine::ScanState direct;
  quelm::test::RecordingReport walked;
  mEngine::ScanFolder(root, home.Context(), direct, walked);
  EXPECT_EQ(rec.paths, walked.DetectedPaths());
  EXPECT_EQ(rec.detectedCounts.back(), 300) << "the last batch carries the count after it";
  EXPECT_LT(rec.batches.size(), rec.paths.size()) << "rows come in batches, not one signal each";
  // Statuses keep their order: each names a phase of the run.
  std::vector<std::string> statuses;
  for (const auto& e : rec.events) {
    if (e.rfind("status ", 0) == 0 && e.find('%') == std::string::npos) statuses.push_back(e.substr(7));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"Scanning Registry Value", "Scanning Boot Sector", "Preparing to Scan"}));
  EXPECT_FALSE(runner.IsRunning());
}

TEST(ScanRunner, AStopRequestEndsTheRunAtTheNextFile) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("tree");
  ManyDetections(home, root);
  engine::ScanState state;
  ScanRunner runner(state, settings::CurrentSettings(), "");
  Recorder rec(runner);
  int filesAfterStop = -1;
  runner.SetProgressHook([&](double) {
    if (filesAfterStop >= 0) {
      ++filesAfterStop;
      return;
    }
    if (state.ScannedCount == 10) {
      state.CancelRequested = true;
      state.CancelledByUser = true;
      filesAfterStop = 0;
    }
  });
  QSignalSpy done(&runner, &ScanRunner::finished);
  runner.Start(root);
  ASSERT_TRUE(done.wait(30000));
  EXPECT_EQ(filesAfterStop, 0) << "no file is scanned after the stop";
  EXPECT_EQ(state.ScannedCount, 10);
  EXPECT_EQ(rec.paths.size(), 10u) << "the rows listed before the stop all arrive";
  EXPECT_EQ(rec.events.back(), "finished");
  EXPECT_EQ(rec.bar, 3) << "10 of 300 files: the bar stays where the run stopped";
}

}  // namespace
