/*
 * Tests the scanner's run and its helpers against files written into an engine sandbox. Covered
 * are the report text; a ScanRun driven through Prepare, then Walk or Scan, then End; the saved
 * scan history; the scan-location rules; and the delete, quarantine and normalize actions on
 * result lists. RecordingView stands in for the window and keeps statuses and phases in arrival
 * order, and its onProgress hook lets a test act at a chosen percentage from inside the walk. Rows
 * and Detections hold result lists in plain vectors, so the rows an action removed or unchecked
 * can be read back directly. FixedClock pins the time, so expected text is built from the same
 * formatting calls the code under test uses.
 */
#include "scanner/ScanRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "scanner/ReportText.h"
#include "scanner/ScanHistory.h"
#include "quarantine/mQuarantine.h"
#include "scanner/Actions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RecordingReport.h"

namespace scanner {
namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;

// A clock whose time is whatever the test sets in now, so report lines and history file names can
// be predicted; advancing now moves every later timestamp.
class FixedClock final : public services::Clock {
 public:
  std::time_t Now() override { return now; }
  // Tests build their expected date and time strings from this same value, so its exact value does
  // not matter.
  std::time_t now = 1765584000;  // a fixed moment
};

// Records the report calls and, in order, every status and phase.
class RecordingView final : public ScanRunView {
 public:
  // Report rows and scan objects go to a RecordingReport, so tests can read the detected paths,
  // objects and progress values afterwards.
  void AddMainDetection(const engine::DetectionRow& row, int32_t n) override { report.AddMainDetection(row, n); }
  void AddRegistryFinding(const engine::RegistryRow& row) override { report.AddRegistryFinding(row); }
  void AddHiddenObject(const engine::HiddenRow& row) override { report.AddHiddenObject(row); }
  void ShowScanObject(const std::string& text) override { report.ShowScanObject(text); }
  void ShowScannedCount(int32_t count) override { report.ShowScannedCount(count); }
  void ShowInaccessibleCount(int32_t count) override { report.ShowInaccessibleCount(count); }
  // The hook runs after the value is recorded, from inside the walk, so a test can request a
  // cancel or hold the pause at an exact percentage before the next file is examined.
  void ShowScanProgress(double percent) override {
    report.ShowScanProgress(percent);
    if (onProgress) onProgress(percent);
  }
  // Statuses and phases are only appended, never replaced, so a test can compare the whole
  // sequence of a run.
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void EnterPhase(Phase phase) override { phases.push_back(phase); }

  quelm::test::RecordingReport report;
  std::vector<std::string> statuses;
  std::vector<Phase> phases;
  // Left empty unless a test sets it; ShowScanProgress checks it before calling.
  std::function<void(double)> onProgress;
};

// Both header variants share the date line followed by a blank line; only a location that is an
// existing folder adds the Scanning Location line.
TEST(ReportText, ExactLines) {
  EngineSandbox home;
  FixedClock clock;
  const std::string date = services::FormatLongDate(clock.now), time = services::FormatTime(clock.now);
  EXPECT_EQ(ReportHeader(home.path(), clock), " Scanning Date      : " + date + "\r\n\r\n Scanning Location  : " +
                                                  home.path() + "\r\n Scanning Started   : " + time + "\r\n");
  // A path that names no folder drops the location line entirely, rather than printing it empty.
  EXPECT_EQ(ReportHeader(home.path() + "not-a-folder", clock),
            " Scanning Date      : " + date + "\r\n\r\n Scanning Started   : " + time + "\r\n");
  SummaryFacts f;
  f.scanMemoryOn = true;
  f.scannedCount = 1;
  f.mainDetectionRows = 3;
  // The counts choose their wording: 1 gives "1 File", 3 gives "3 Files", and 0 inaccessible gives
  // "No File Inaccessible!". The memory line appears because scanMemoryOn is set, with 0 processes
  // since scannedProcessCount is left at its default.
  EXPECT_EQ(ReportSummary(f, clock), " Scanning Finished  : " + time +
                                         "\r\n\r\n  Memory Scanned    : 0 Process\r\n"
                                         "  File Scanned      : 1 File\r\n"
                                         "  File Inaccessible : No File Inaccessible!\r\n"
                                         "  File Detected     : 3 Files\r\n\r\n"
                                         " Scanning has been done completely.");
  // With memory scanning off, the memory line is omitted even though scannedProcessCount is 5, and
  // a cancel request changes the closing sentence.
  f.scanMemoryOn = false;
  f.cancelRequested = true;
  f.scannedProcessCount = 5;
  const std::string cancelled = ReportSummary(f, clock);
  EXPECT_EQ(cancelled.find("Memory"), std::string::npos);
  // 28 is the length of " Scanning was not completed." including its leading space, so this
  // compares the summary's last sentence exactly.
  EXPECT_EQ(cancelled.substr(cancelled.size() - 28), " Scanning was not completed.");
}

TEST(ScanRun, PhasesStatusesAndResult) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("tree");
  home.WriteFile("tree/eicar.txt", kEicar);
  home.WriteFile("tree/clean.txt", "fine");
  engine::ScanState state;
  RecordingView view;
  FixedClock clock;
  ScanRun run(state, view, home.Context(), clock);
  // With these options the run also goes through the registry and boot-sector phases before
  // preparing, as the statuses below show.
  run.Prepare(root, {false, true, true});
  run.Walk(root);
  run.End();
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Scanning Registry Value", "Scanning Boot Sector",
                                                      "Preparing to Scan", "Scanning 100% Complete"}));
  // Counting comes between Preparing and Walking, so the total is known before the first file is
  // scanned.
  EXPECT_EQ(view.phases, (std::vector<Phase>{Phase::Registry, Phase::BootSector, Phase::Preparing, Phase::Counting,
                                             Phase::Walking, Phase::Finished}));
  const auto& objects = view.report.objects;
  EXPECT_NE(std::find(objects.begin(), objects.end(), "Please wait until buffering progress complete."), objects.end());
  EXPECT_TRUE(view.report.registry.empty()) << "a clean baseline gives no registry finding";
  // One detected file (the kEicar content) is enough for the BAD result; the clean file is still
  // counted, which gives 2 scanned.
  EXPECT_EQ(view.report.objects.back(), "Scan Result: BAD. Becareful!");
  EXPECT_EQ(run.MainDetectionRows(), 1);
  EXPECT_NE(run.ReportText().find("  File Scanned      : 2 Files\r\n"), std::string::npos);
  EXPECT_NE(run.ReportText().find("  File Detected     : 1 File\r\n"), std::string::npos);
}

// Eight files make each one 12.5% of the bar. After the third file the progress is 37.5, the
// hook's 37 threshold is passed and cancel is requested, so exactly 3 files are scanned and the
// bar shows 38.
TEST(ScanRun, StopDuringTheWalk) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("many");
  for (int i = 0; i < 8; ++i) home.WriteFile("many/f" + std::to_string(i), "x");
  engine::ScanState state;
  RecordingView view;
  view.onProgress = [&](double percent) {
    if (percent >= 37) {  // the user confirms Stop
      state.CancelRequested = true;
      state.CancelledByUser = true;
    }
  };
  ScanRun run(state, view, home.Context());
  run.Prepare(root, {false, false, false});
  run.Walk(root);
  run.End();
  EXPECT_EQ(view.statuses.back(), "Scanning Canceled at 38%") << "37.5 shows as 38 on the bar";
  // A cancelled run with no detection still reports the good result line, while the summary states
  // that the scan was not completed.
  EXPECT_EQ(view.report.objects.back(), "Scan Result: So far so GOOD!");
  EXPECT_EQ(run.ReportText().substr(run.ReportText().size() - 28), " Scanning was not completed.");
  EXPECT_EQ(state.ScannedCount, 3);
}

// A question of the run holds the walk at its next file until the answer;
// a Stop given as the answer ends the run at the percentage it showed.
TEST(ScanRun, AQuestionHoldsTheWalk) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("many");
  for (int i = 0; i < 10; ++i) home.WriteFile("many/f" + std::to_string(i), "x");
  engine::ScanState state;
  RecordingView view;
  view.onProgress = [&](double percent) {
    if (percent == 30) state.Pause.Hold();  // the question opens after the third file
  };
  ScanRun run(state, view, home.Context());
  run.Prepare(root, {false, false, false});
  // Walk runs on its own thread because the hold blocks it; End is called only after join.
  std::thread worker([&] { run.Walk(root); });
  // The wait gives the worker time to reach the held pause; the count must still be 3 afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(state.ScannedCount, 3) << "no file is examined while the question is open";
  state.CancelRequested = true;  // the answer: stop
  state.CancelledByUser = true;
  // The cancel flags are set before Release, so the walk sees the stop as soon as it resumes and
  // ends at the 30% it last showed.
  state.Pause.Release();
  worker.join();
  run.End();
  EXPECT_EQ(view.statuses.back(), "Scanning Canceled at 30%");
  EXPECT_LE(state.ScannedCount, 4) << "at most the file it had begun";
}

// The multiple scanner's run: every item is counted before the first is
// scanned; a file counts 1; what names nothing is skipped and returned.
TEST(ScanRun, ItemsAreCountedThenScannedInOrder) {
  EngineSandbox home;
  const std::string tree = home.MakeFolder("tree");
  home.WriteFile("tree/a.txt", "x");
  home.WriteFile("tree/sub/b.txt", "y");
  const std::string eicar = home.WriteFile("eicar.com", kEicar);
  engine::ScanState state;
  RecordingView view;
  ScanRun run(state, view, home.Context());
  run.Prepare("", {false, false, false});
  std::vector<int32_t> totalsSeen;  // at each file of the walk
  // Each ShowScanObject call during Scan records the total at that moment; both recorded calls saw
  // 3, so counting had finished before walking began.
  view.report.onObject = [&](const std::string&) { totalsSeen.push_back(state.TotalFileCount); };
  // The order of items is the order of scanning: the single file, then the missing path, which
  // Scan skips and returns, then the folder.
  const auto skipped = run.Scan({eicar, home.path() + "gone", tree});
  view.report.onObject = nullptr;
  run.End();
  EXPECT_EQ(skipped, std::vector<std::string>{home.path() + "gone"});
  // The total of 3 is one for the file itself plus the folder's two files, including the one in
  // the subfolder.
  EXPECT_EQ(state.TotalFileCount, 3);
  EXPECT_EQ(state.ScannedCount, 3);
  EXPECT_EQ(totalsSeen, (std::vector<int32_t>{3, 3})) << "the count is complete before the walk";
  EXPECT_EQ(view.report.DetectedPaths(), std::vector<std::string>{eicar}) << "the file row first";
  EXPECT_EQ(view.report.progress.back(), 100);
  EXPECT_EQ(view.phases, (std::vector<Phase>{Phase::Preparing, Phase::Counting, Phase::Walking, Phase::Finished}));
  EXPECT_EQ(run.ReportText().find(" Scanning Location"), std::string::npos);
}

// An empty folder has no files to divide the bar by, yet the run still ends at 100% complete.
TEST(ScanRun, AnEmptyLocationStillCompletes) {
  EngineSandbox home;
  engine::ScanState state;
  RecordingView view;
  ScanRun run(state, view, home.Context());
  run.Prepare(home.MakeFolder("empty"), {false, false, false});
  run.Walk(home.path() + "empty");
  run.End();
  EXPECT_EQ(view.statuses.back(), "Scanning 100% Complete");
  EXPECT_EQ(run.LastBarValue(), 100);
}

// The sandbox starts with no history; each save writes a file into HistoryFolder and returns its
// path, and the listing reads each entry's location and result back out of the saved text.
TEST(ScanHistory, SavedListedAndKeptToTheLimit) {
  EngineSandbox home;
  FixedClock clock;
  EXPECT_TRUE(ListScanHistory().empty());
  const std::string good = ReportHeader(home.path(), clock) + ReportSummary({}, clock);
  SummaryFacts bad;
  bad.mainDetectionRows = 2;
  const std::string first = SaveScanHistory(good, clock);
  // A header with an empty location plus a summary with two detections gives an entry whose
  // location is empty and whose result is BAD.
  const std::string second = SaveScanHistory(ReportHeader("", clock) + ReportSummary(bad, clock), clock);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(second, first) << "a second run in the same second gets its own file";
  EXPECT_EQ(ReadScanHistory(first), good);
  auto entries = ListScanHistory();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, second) << "newest first";
  EXPECT_EQ(entries[0].location, "");
  EXPECT_EQ(entries[0].result, "Scan Result: BAD. Becareful!");
  EXPECT_EQ(entries[1].location, home.path());
  EXPECT_EQ(entries[1].result, "Scan Result: So far so GOOD!");
  // The listed date has a fixed length of 19 characters.
  EXPECT_EQ(entries[1].date.size(), 19u);
  EXPECT_EQ(first.substr(0, HistoryFolder().size()), HistoryFolder());

  // kHistoryLimit further saves, each 60 seconds later, push the total to limit plus 2; the list
  // stays at the limit, and the first two saves, being the oldest, are the ones deleted.
  for (size_t i = 0; i < kHistoryLimit; ++i) {
    clock.now += 60;
    ASSERT_FALSE(SaveScanHistory(good, clock).empty());
  }
  entries = ListScanHistory();
  EXPECT_EQ(entries.size(), kHistoryLimit);
  EXPECT_FALSE(std::filesystem::exists(first)) << "the oldest went first";
  EXPECT_FALSE(std::filesystem::exists(second));
  // Reading a path that does not exist gives an empty string.
  EXPECT_EQ(ReadScanHistory(home.path() + "nothing-here.txt"), "");
}

// Accepted are the root and an existing absolute folder, with or without a trailing slash.
// Rejected are a trailing space, a trailing "/.", a relative name, a regular file and the empty
// string.
TEST(IsValidScanLocation, Rules) {
  EngineSandbox home;
  const std::string folder = home.MakeFolder("scan me");
  EXPECT_TRUE(IsValidScanLocation("/"));
  EXPECT_TRUE(IsValidScanLocation(folder));
  EXPECT_TRUE(IsValidScanLocation(folder + "/"));
  EXPECT_FALSE(IsValidScanLocation(folder + " "));
  EXPECT_FALSE(IsValidScanLocation(folder + "/."));
  EXPECT_FALSE(IsValidScanLocation("scan me"));
  EXPECT_FALSE(IsValidScanLocation(home.WriteFile("file", "x")));
  EXPECT_FALSE(IsValidScanLocation(""));
}

// A result list held in memory.
class Rows final : public ResultRows {
 public:
  // Rows are addressed by index, and Remove erases from the vector, so every row after a removed
  // one shifts down by one.
  struct Row {
    std::string path;
    bool checked;
  };
  explicit Rows(std::vector<Row> rows) : rows_(std::move(rows)) {}
  int Count() const override { return static_cast<int>(rows_.size()); }
  bool IsChecked(int row) const override { return rows_[static_cast<size_t>(row)].checked; }
  void SetChecked(int row, bool checked) override { rows_[static_cast<size_t>(row)].checked = checked; }
  std::string PathOf(int row) const override { return rows_[static_cast<size_t>(row)].path; }
  void Remove(int row) override { rows_.erase(rows_.begin() + row); }
  std::vector<Row> rows_;
};

TEST(DeleteCheckedDetections, RemovesWhatIsGoneAndKeepsWhatStays) {
  EngineSandbox home;
  const std::string a = home.WriteFile("a.exe", "x");
  const std::string b = home.WriteFile("b.exe", "x");
  const std::string kept = home.WriteFile("kept.exe", "x");
  const std::string target = home.WriteFile("real/target.exe", "keep me");
  const std::string link = home.path() + "link.exe";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // A folder in place of a listed file cannot be deleted: its row stays, unchecked.
  const std::string stuck = home.MakeFolder("stuck.exe");
  // Five of the six rows are checked. Each one that ends up gone is removed and reports the rows
  // left: a leaves 5, the missing gone.exe 4, the link 3 and b 2. The folder cannot be deleted, so
  // its row stays, unchecked, and adds no status.
  Rows rows({{a, true}, {kept, false}, {home.path() + "gone.exe", true}, {link, true}, {stuck, true}, {b, true}});
  std::vector<std::string> statuses;
  DeleteCheckedDetections(rows, "", [&](const std::string& s) { statuses.push_back(s); });
  ASSERT_EQ(rows.rows_.size(), 2u);
  EXPECT_EQ(rows.rows_[0].path, kept);
  EXPECT_EQ(rows.rows_[1].path, stuck);
  EXPECT_FALSE(rows.rows_[1].checked);
  EXPECT_EQ(statuses, (std::vector<std::string>{"5 Threat(s) Left", "4 Threat(s) Left", "3 Threat(s) Left",
                                                "2 Threat(s) Left"}));
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  // The symlink itself is removed while the file it points to keeps its contents.
  EXPECT_EQ(quelm::test::ReadWholeFile(target), "keep me") << "a link is removed, never its target";
}

// The main detections list held in memory, with threat names.
class Detections final : public DetectionRows {
 public:
  // Each row carries the threat name and type that quarantine records together with the file's
  // origin.
  struct Row {
    std::string path, name, type;
    bool checked;
  };
  explicit Detections(std::vector<Row> rows) : rows_(std::move(rows)) {}
  int Count() const override { return static_cast<int>(rows_.size()); }
  bool IsChecked(int row) const override { return rows_[static_cast<size_t>(row)].checked; }
  void SetChecked(int row, bool checked) override { rows_[static_cast<size_t>(row)].checked = checked; }
  std::string PathOf(int row) const override { return rows_[static_cast<size_t>(row)].path; }
  std::string ThreatNameOf(int row) const override { return rows_[static_cast<size_t>(row)].name; }
  std::string ThreatTypeOf(int row) const override { return rows_[static_cast<size_t>(row)].type; }
  void Remove(int row) override { rows_.erase(rows_.begin() + row); }
  std::vector<Row> rows_;
};

TEST(QuarantineCheckedDetections, MovesWhatItCanAndSaysWhyTheRestStays) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("t/eicar.com", quelm::test::kEicar);
  const std::string kept = home.WriteFile("t/kept.bat", "del /q c:\\*.*");
  const std::string tiny = home.WriteFile("t/tiny.vbs", "x");
  const std::string bat = home.WriteFile("t/kill.bat", "taskkill /f /im av.exe");
  // Three rows are moved or dropped: eicar leaves 4 rows, the missing gone.exe leaves 3 and
  // kill.bat leaves 2. tiny.vbs is refused for its size, so it stays unchecked and its reason is
  // returned. kept.bat is unchecked and is not touched.
  Detections rows({{eicar, "EICAR-TestFile", "Script", true},
                   {kept, "Heuristic.BAT(1)", "Suspected", false},
                   {tiny, "VBS.Tiny", "Script", true},
                   {home.path() + "t/gone.exe", "Gone", "Worm", true},
                   {bat, "Heuristic.BAT(2)", "Suspected", true}});
  std::vector<std::string> statuses;
  const auto stayed = QuarantineCheckedDetections(rows, "", [&](const std::string& s) { statuses.push_back(s); });
  ASSERT_EQ(rows.rows_.size(), 2u);
  EXPECT_EQ(rows.rows_[0].path, kept);
  EXPECT_EQ(rows.rows_[1].path, tiny);
  EXPECT_FALSE(rows.rows_[1].checked);
  EXPECT_EQ(stayed, (std::vector<std::string>{tiny + ": the file has 10 bytes or less"}));
  EXPECT_EQ(statuses, (std::vector<std::string>{"4 Threat(s) Left", "3 Threat(s) Left", "2 Threat(s) Left"}));
  EXPECT_FALSE(std::filesystem::exists(eicar));
  EXPECT_TRUE(std::filesystem::exists(kept));
  const auto entries = mQuarantine::ListQuarantine();
  ASSERT_EQ(entries.size(), 2u);
  // Quarantine entries are compared as name, type and origin joined together and sorted, so the
  // test does not depend on the listing's order.
  std::vector<std::string> held = {entries[0].ThreatCode + "|" + entries[0].ThreatType + "|" + entries[0].SourceOrigin,
                                   entries[1].ThreatCode + "|" + entries[1].ThreatType + "|" + entries[1].SourceOrigin};
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"EICAR-TestFile|Script|" + eicar, "Heuristic.BAT(2)|Suspected|" + bat}));
}

TEST(NormalizeCheckedHidden, EveryCheckedRowGoes) {
  EngineSandbox home;
  const std::string ro = home.WriteFile("ro.txt", "x");
  // Only owner read is left, so the file is read-only before the action.
  std::filesystem::permissions(ro, std::filesystem::perms::owner_read);
  Rows rows({{ro, true}, {home.path() + "missing", true}, {home.path() + "other", false}});
  // Every checked row is removed, whether its file exists or not; the existing file also gets
  // owner write back.
  NormalizeCheckedHidden(rows);
  ASSERT_EQ(rows.rows_.size(), 1u);
  EXPECT_EQ(rows.rows_[0].path, home.path() + "other");
  EXPECT_NE(std::filesystem::status(ro).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none) << "read-only cleared";
}

}  // namespace
}  // namespace scanner
