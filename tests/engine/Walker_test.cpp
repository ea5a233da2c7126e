#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/Walker.h"
#include "engine/mEngine.h"
#include "engine/mINFFileReader.h"
#include "platform/Attributes.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/NtfsImage.h"
#include "tests/support/RecordingReport.h"

namespace mEngine {
namespace {

using engine::ScanState;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;
using quelm::test::NtfsImage;
using quelm::test::RecordingReport;

struct Walk {
  ScanState state;
  RecordingReport report;
  void operator()(const std::string& folder) {
    state.ResetCounters();
    CountFiles(folder, state);
    ScanFolder(folder, engine::ScanContext(settings::CurrentSettings(), mInternalDatabase::Databases()), state, report);
  }
};

// Names of the scanned files, in the order they were shown.
std::vector<std::string> Shown(const RecordingReport& r, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& o : r.objects) names.push_back(o.substr(prefix.size()));
  return names;
}

TEST(ScanFolder, FilesBeforeSubfoldersAndDotFoldersSkipped) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("tree");
  home.WriteFile("tree/a.txt", "a");
  home.WriteFile("tree/.profile", kEicar);
  home.WriteFile("tree/sub1/b.txt", "b");
  home.WriteFile("tree/sub1/deep/c.txt", "c");
  home.WriteFile("tree/sub2/d.txt", "d");
  home.WriteFile("tree/.git/e.txt", kEicar);
  Walk walk;
  walk(root);
  EXPECT_EQ(walk.state.TotalFileCount, 5);
  EXPECT_EQ(walk.state.ScannedCount, 5);
  const auto shown = Shown(walk.report, root + "/.../");
  ASSERT_EQ(shown.size(), 5u);
  // Within a folder the order is the file system's; across folders it is fixed.
  const auto pos = [&](const std::string& n) { return std::find(shown.begin(), shown.end(), n) - shown.begin(); };
  EXPECT_LT(std::max(pos("a.txt"), pos(".profile")), 2) << "the folder's own files come first";
  EXPECT_LT(pos("b.txt"), pos("c.txt")) << "depth first: sub1, then sub1/deep";
  EXPECT_TRUE(pos("d.txt") == 2 || pos("d.txt") == 4) << "sub2 before or after the whole of sub1";
  EXPECT_EQ(walk.report.DetectedPaths(), std::vector<std::string>{root + "/.profile"});
  EXPECT_EQ(walk.state.DetectedCount, 1);
  EXPECT_EQ(walk.report.progress.back(), 100.0);
}

TEST(ScanFolder, LinksToFoldersAreNotFollowed) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("loop");
  home.WriteFile("loop/inner/file.txt", "x");
  ASSERT_EQ(::symlink(root.c_str(), (root + "/inner/back").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/inner/file.txt").c_str(), (root + "/filelink.txt").c_str()), 0);
  Walk walk;
  walk(root);
  EXPECT_EQ(walk.state.ScannedCount, 2) << "the file and the link to a file";
}

TEST(ScanFolder, StopAtTheNextFile) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("many");
  for (int i = 0; i < 20; ++i) home.WriteFile("many/f" + std::to_string(i) + ".txt", "x");
  home.WriteFile("many/sub/g.txt", "x");
  Walk walk;
  walk.report.onObject = [&](const std::string&) {
    if (walk.report.objects.size() == 5) walk.state.CancelRequested = true;
  };
  walk(root);
  EXPECT_EQ(walk.state.ScannedCount, 5);
  EXPECT_EQ(walk.report.objects.size(), 5u);
  EXPECT_EQ(walk.report.progress.back(), 23.8) << "5 of 21, to one decimal";

  ScanState counting;
  counting.CancelRequested = true;
  CountFiles(root, counting);
  EXPECT_EQ(counting.TotalFileCount, 0);
}

TEST(ScanFolder, AnUnreadableFolderIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  EngineSandbox home;
  const std::string root = home.MakeFolder("t");
  home.WriteFile("t/a/x.txt", "x");
  home.WriteFile("t/b/y.txt", "y");
  ::chmod((root + "/a").c_str(), 0);
  Walk walk;
  walk(root);
  EXPECT_EQ(walk.state.ScannedCount, 1);
  ::chmod((root + "/a").c_str(), 0700);
}

TEST(ScanFolder, ProgressRoundsToOneDecimalHalvesToEven) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("p");
  for (int i = 0; i < 8; ++i) home.WriteFile("p/f" + std::to_string(i), "x");
  Walk walk;
  walk(root);
  EXPECT_EQ(walk.report.progress, (std::vector<double>{12.5, 25, 37.5, 50, 62.5, 75, 87.5, 100}));
  EXPECT_EQ(walk.report.scannedCounts, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ScanFolder, HiddenObjectsOnNtfs) {
  NtfsImage ntfs;
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  EngineSandbox home;
  namespace fs = std::filesystem;
  const std::string root = ntfs.root() + "stick";
  fs::create_directories(root + "/hidden");
  fs::create_directories(root + "/systemhidden");
  fs::create_directories(root + "/superhidden");
  std::ofstream(root + "/hidden/inside.txt") << "x";
  std::ofstream(root + "/clean.txt") << "x";
  std::ofstream(root + "/worm.txt") << kEicar;
  ASSERT_TRUE(platform::SetDosAttributes(root + "/hidden", 2));         // 18
  ASSERT_TRUE(platform::SetDosAttributes(root + "/systemhidden", 6));   // 22: walked, not listed
  ASSERT_TRUE(platform::SetDosAttributes(root + "/superhidden", 39));   // 55
  ASSERT_TRUE(platform::SetDosAttributes(root + "/clean.txt", 6));
  ASSERT_TRUE(platform::SetDosAttributes(root + "/worm.txt", 38));
  ASSERT_TRUE(platform::SetDosAttributes(root + "/hidden/inside.txt", 39));
  Walk walk;
  walk(root);
  std::map<std::string, std::string> kinds;
  for (const auto& h : walk.report.hidden) kinds[h.Path] = h.Kind;
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                       {root + "/hidden", "Folder, Hidden"},
                       {root + "/superhidden", "Folder, SuperHidden"},
                       {root + "/clean.txt", "File, SuperHidden"},
                       {root + "/hidden/inside.txt", "File, ReadOnly + SuperHidden + Archive"},
                   }));
  EXPECT_EQ(walk.report.DetectedPaths(), std::vector<std::string>{root + "/worm.txt"})
      << "a detected hidden file is listed only as a detection";
  EXPECT_EQ(walk.state.ScannedCount, 3);
}

TEST(ScanAutorunFiles, LauncherAndExecutorRows) {
  EngineSandbox home;
  const std::string usb = home.MakeFolder("usb") + "/";
  home.WriteFile("usb/AUTORUN.INF",
                 "; worm\r\n[AutoRun]\r\nshell\\open\\Command=missing.exe\r\nshellexecute=RECYCLER\\run.exe\r\n");
  home.WriteFile("usb/RECYCLER/run.exe", std::string(1536, 'x'));
  const std::string quoted = home.MakeFolder("quoted") + "/";
  home.WriteFile("quoted/autorun.inf", "[autorun]\r\nshellexecute=run.exe /s\r\nshell\\explore\\command = \"run.exe\"\r\n");
  home.WriteFile("quoted/run.exe", "x");
  const std::string none = home.MakeFolder("none") + "/";
  home.MakeFolder("none/autorun.inf");  // a folder, not a file
  ScanState state;
  RecordingReport report;
  ScanAutorunFiles({usb, quoted, none, home.path() + "missing/"}, state, report);
  ASSERT_EQ(report.detections.size(), 3u);
  EXPECT_EQ(report.detections[0].ThreatName, "Launcher");
  EXPECT_EQ(report.detections[0].ThreatType, "Script");
  EXPECT_EQ(report.detections[0].Path, usb + "AUTORUN.INF");
  EXPECT_EQ(report.detections[1].ThreatName, "Executor");
  EXPECT_EQ(report.detections[1].ThreatType, "Suspected");
  EXPECT_EQ(report.detections[1].Path, usb + "RECYCLER/run.exe");
  EXPECT_EQ(report.detections[1].Size, "1.5");
  EXPECT_EQ(report.detections[1].Method, "");
  EXPECT_EQ(report.detections[2].Path, quoted + "autorun.inf") << "arguments or quotes name no file";
  EXPECT_EQ(state.DetectedCount, 3);
  EXPECT_EQ(state.ScannedCount, 0) << "the autorun scan scans no file";
}

// An autorun.inf is outside input: ".." in its program path stays on the
// drive (as "E:\\.." is "E:\\"), so a file beside the drive is never listed.
TEST(ScanAutorunFiles, ProgramPathsStayOnTheDrive) {
  EngineSandbox home;
  home.WriteFile("x", "MZ");
  home.WriteFile("secret.exe", "MZ");
  home.WriteFile("stick/x", "MZ");
  const std::string stick = home.MakeFolder("stick") + "/";
  for (const std::string value : {"..\\x", "..\\stick\\..\\secret.exe", "RECYCLER\\..\\..\\x"}) {
    home.WriteFile("stick/autorun.inf", "[autorun]\r\nshellexecute=" + value + "\r\n");
    ScanState state;
    RecordingReport report;
    ScanAutorunFiles({stick}, state, report);
    std::vector<std::string> expected = {stick + "autorun.inf"};
    if (value.back() == 'x') expected.push_back(stick + "x");  // ".." at the root stays there
    EXPECT_EQ(report.DetectedPaths(), expected) << value;
  }
}

TEST(ReadIniValue, ProfileReaderRules) {
  const std::string text =
      "[Other]\nopen=wrong.exe\n"
      "  [ AUTORUN ]  \r\n"
      "; comment=x\n"
      "Open = first.exe  \n"
      "open=second.exe\n"
      "shell\\open\\Command=cmd.exe\n"
      "empty=\n"
      "long=" + std::string(300, 'L') + "\n";
  using mINFFileReader::ReadIniValueFromText;
  EXPECT_EQ(ReadIniValueFromText("autorun", "open", 255, text), "first.exe");
  EXPECT_EQ(ReadIniValueFromText("AutoRun", "SHELL\\OPEN\\COMMAND", 255, text), "cmd.exe");
  EXPECT_EQ(ReadIniValueFromText("autorun", "empty", 255, text), "");
  EXPECT_EQ(ReadIniValueFromText("autorun", "missing", 255, text), "");
  EXPECT_EQ(ReadIniValueFromText("nosection", "open", 255, text), "");
  EXPECT_EQ(ReadIniValueFromText("autorun", "long", 255, text), std::string(254, 'L'));
  EXPECT_EQ(mINFFileReader::ReadIniValue("autorun", "open", 255, "/nonexistent/autorun.inf"), "");
}

}  // namespace
}  // namespace mEngine
