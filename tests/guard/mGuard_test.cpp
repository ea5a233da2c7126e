/*
 * Tests the guard engine in three groups: decoding location URLs into folders, answering alerts
 * for the detections in one folder, and starting a scan when a removable drive arrives.
 * ScriptedAlert plays the user: each time the engine shows an alert, it takes the next Step, may
 * tick the do-to-all box, and answers through the engine pointer. RecordedActions hands the engine
 * delete and quarantine callbacks that log each path and then run the real operations.
 * CountingEvents counts detections and collects action names. The drive tests feed
 * platform::MountWatch a mount table string and a fake sysfs block folder, and capture launches
 * instead of starting processes.
 */
#include "guard/mGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "fs/mUnicode.h"
#include "guard/GuardRunner.h"
#include "platform/MountWatch.h"
#include "quarantine/mQuarantine.h"
#include "registry/mRegistry.h"
#include "settings/Settings.h"
#include "tests/engine/EngineTestSupport.h"

namespace mGuard {
namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;

// From the table, only upper-case escapes from a fixed set are decoded, and the folder always ends
// in a backslash; virtual and network locations give a single backslash, and an embedded NUL cuts
// the URL, so "C:/a\0b" yields "C:\a\".
TEST(DecodeLocationURL, DesignTable) {
  const struct {
    std::string url;
    std::string folder;
  } cases[] = {
      {"", ""},
      {"file:///C:/My%20Files/a%5B1%5D", "C:\\My Files\\a[1]\\"},
      {"file:///D:/New%20Folder", "D:\\New Folder\\"},
      {"file:///D:/", "D:\\"},
      {"file:///E:/%7Bx%7D%5E%23%26%60", "E:\\{x}^#&`\\"},
      {"file:///C:/100%25", "C:\\100%\\"},
      {"file:///C:/It%27s", "C:\\It%27s\\"},      // outside the table: kept
      {"file:///C:/a%5b", "C:\\a%5b\\"},          // lower-case hexadecimal: kept
      {"file:///C:/%C3%A9t%C3%A9", "C:\\%C3%A9t%C3%A9\\"},
      {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "\\"},  // a virtual folder
      {"file://server/share/x", "\\"},                     // a network location
      {std::string("file:///C:/a\0b", 14), "C:\\a\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeLocationURL(c.url), c.folder) << c.url;
}

// Here the result is a path with forward slashes and a trailing '/'; an empty URL or one that is
// not a file URL falls back to "/".
TEST(DecodeLocationURL, LocationFolderIsAPathOfThisSystem) {
  EXPECT_EQ(LocationFolder("file:///home/u/My%20Files"), "/home/u/My Files/");
  EXPECT_EQ(LocationFolder("file:///"), "/");
  EXPECT_EQ(LocationFolder(""), "/");
  EXPECT_EQ(LocationFolder("trash:///"), "/");
}

// Answers each alert from a script: tick the box first (or not), then press.
struct Step {
  Choice choice;
  bool tick = false;
};

// When the script runs out, ShowAlert returns without calling Answer, so the engine stays waiting;
// ShutdownReleasesAHeldScan relies on that.
class ScriptedAlert final : public AlertPort {
 public:
  void ShowAlert(const AlertFields& fields) override {
    shown.push_back(fields);
    if (script.empty()) return;  // left waiting
    const Step s = script.front();
    script.erase(script.begin());
    // The hook runs while the alert is still pending, before the answer, so a test can change
    // engine state in that window.
    if (before) before();
    // The box is ticked before Answer, so the engine sees the choice together with do-to-all.
    if (s.tick) engine->SetDoToAll(true);
    engine->Answer(s.choice);
  }
  // The tests expect one call per FolderChange: one after a single folder, two after two folders.
  void UntickDoToAll() override { ++unticks; }

  // This must be set before any scan; the fixture sets it in SetUp.
  GuardEngine* engine = nullptr;
  std::vector<Step> script;
  std::vector<AlertFields> shown;
  std::function<void()> before;
  int unticks = 0;
};

// Records the file operations and runs the real ones.
struct RecordedActions {
  std::vector<std::string> deleted, quarantined;
  std::vector<bool> quarantineOk;
  // The callbacks capture this, so the RecordedActions object must outlive the engine; the fixture
  // declares it before the engine for that reason.
  FileActions Make() {
    return {[this](const std::string& path) {
              deleted.push_back(path);
              return mUnicode::DeleteFileForced(path);
            },
            [this](const std::string& code, const std::string& type, const std::string& path) {
              quarantined.push_back(path);
              // The outcome is recorded as well as returned; quarantining a file that was already
              // deleted gives false, as DeleteThenQuarantineForAll expects.
              quarantineOk.push_back(mQuarantine::QuarantineFile(code, type, path).status.ok());
              return quarantineOk.back();
            }};
  }
};

struct CountingEvents final : GuardEvents {
  void Detected(const AlertFields&) override { ++detected; }
  void ActionTaken(const AlertFields&, const std::string& action) override { actions.push_back(action); }
  int detected = 0;
  std::vector<std::string> actions;
};

class GuardFolder : public ::testing::Test {
 protected:
  // Three detected files and a clean one directly inside "open/", and a
  // detected file in its subfolder.
  void SetUp() override {
    folder = sandbox.MakeFolder("open") + "/";
    // threats holds the three paths that WriteFile returns; nested sits in a subfolder and must
    // never be shown.
    for (const char* name : {"a.com", "b.com", "c.com"}) threats.insert(sandbox.WriteFile(std::string("open/") + name, kEicar));
    sandbox.WriteFile("open/clean.txt", "nothing to see here");
    nested = sandbox.WriteFile("open/sub/nested.com", kEicar);
    alert.engine = &engine;
    engine.ActivateGuard();
  }
  bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // Counts how many of the three detected files are still on disk.
  size_t Remaining() {
    size_t n = 0;
    for (const auto& t : threats) n += Exists(t);
    return n;
  }

  // Members are initialised in declaration order, so the sandbox, alert, recorder and events all
  // exist before the engine that takes references to them.
  EngineSandbox sandbox;
  ScriptedAlert alert;
  RecordedActions recorded;
  CountingEvents events;
  GuardEngine engine{sandbox.Context(), alert, &events, recorded.Make()};
  std::string folder, nested;
  std::set<std::string> threats;
};

TEST_F(GuardFolder, ShowsEachDetectionDirectlyInsideWithItsFields) {
  // Only three steps are needed because only the three files directly inside the folder are
  // detected.
  alert.script = {{Choice::Ignore}, {Choice::Ignore}, {Choice::Ignore}};
  engine.FolderChange(folder);
  ASSERT_EQ(alert.shown.size(), 3u);  // the clean file and the subfolder's file are not shown
  std::set<std::string> paths;
  for (const auto& f : alert.shown) {
    paths.insert(f.FilePath);
    EXPECT_EQ(f.FilePath, folder + f.FileName);
    EXPECT_EQ(f.FileSize, "0 KB");  // 68 bytes
    EXPECT_EQ(f.ThreatCode, "EICAR-TestFile");
    EXPECT_EQ(f.ThreatType, "Script");
    EXPECT_FALSE(f.ScanMethod.empty());
    EXPECT_FALSE(f.FileAttribute.empty());
  }
  EXPECT_EQ(paths, threats);
  EXPECT_EQ(Remaining(), 3u);  // Ignore without the box: the scan goes on, nothing is touched
  EXPECT_TRUE(Exists(nested));
  // The flag reads true again once the folder scan has returned.
  EXPECT_TRUE(engine.StopFolderScan);
  EXPECT_EQ(alert.unticks, 1);
}

// The edge cases of the alert's answers, one folder each.
TEST_F(GuardFolder, DeleteThenForAllDeletesEveryLaterDetectionWithoutAsking) {
  // Ticking with Delete answers only the first alert; the other two files are deleted without
  // showing an alert.
  alert.script = {{Choice::Delete, /*tick=*/true}};
  engine.FolderChange(folder);
  EXPECT_EQ(alert.shown.size(), 1u);
  EXPECT_EQ(Remaining(), 0u);
  EXPECT_EQ(recorded.deleted.size(), 3u);
  EXPECT_EQ(events.actions, (std::vector<std::string>{"deleted", "deleted", "deleted"}));
  EXPECT_TRUE(Exists(nested));
}

TEST_F(GuardFolder, IgnoreWithTheBoxTickedEndsTheScanAtTheNextDetection) {
  alert.script = {{Choice::Ignore, /*tick=*/true}};
  engine.FolderChange(folder);
  EXPECT_EQ(alert.shown.size(), 1u);
  EXPECT_EQ(events.detected, 2);  // the third file is never examined
  // The second detection is counted and logged as ignored, but no alert is shown for it.
  EXPECT_EQ(events.actions, (std::vector<std::string>{"ignored", "ignored"}));
  EXPECT_EQ(Remaining(), 3u);
  EXPECT_TRUE(recorded.deleted.empty());
}

TEST_F(GuardFolder, DeleteThenQuarantineForAllDeletesThenFindsNothingToQuarantine) {
  alert.script = {{Choice::Delete}, {Choice::Quarantine, /*tick=*/true}};
  engine.FolderChange(folder);
  ASSERT_EQ(alert.shown.size(), 2u);
  ASSERT_EQ(recorded.deleted.size(), 2u);      // the first alert's file and the third file
  ASSERT_EQ(recorded.quarantined.size(), 2u);  // the second alert's file and the third file
  EXPECT_EQ(recorded.deleted[0], alert.shown[0].FilePath);
  EXPECT_EQ(recorded.quarantined[0], alert.shown[1].FilePath);
  // The third file is deleted first and then offered to quarantine; since it is already gone, that
  // second quarantine fails and only one container is held.
  EXPECT_EQ(recorded.deleted[1], recorded.quarantined[1]);
  EXPECT_EQ(recorded.quarantineOk, (std::vector<bool>{true, false}));
  EXPECT_EQ(Remaining(), 0u);
  // The quarantined file carries the alert's threat texts.
  const auto held = mQuarantine::ListQuarantine();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].ThreatCode, "EICAR-TestFile");
  EXPECT_EQ(held[0].ThreatType, "Script");
  EXPECT_EQ(held[0].SourceOrigin, alert.shown[1].FilePath);
}

TEST_F(GuardFolder, TheNextFolderStartsWithTheBoxUntickedAndNoChoices) {
  alert.script = {{Choice::Delete, /*tick=*/true}};
  engine.FolderChange(folder);
  EXPECT_TRUE(engine.Chosen(Choice::Delete));
  const std::string other = sandbox.MakeFolder("other") + "/";
  sandbox.WriteFile("other/d.com", kEicar);
  // A single Ignore is enough: d.com is the only file in the second folder.
  alert.script = {{Choice::Ignore}};
  engine.FolderChange(other);
  EXPECT_EQ(alert.shown.size(), 2u);  // asked again
  EXPECT_FALSE(engine.Chosen(Choice::Delete));
  EXPECT_TRUE(Exists(other + "d.com"));
  EXPECT_EQ(alert.unticks, 2);
}

TEST_F(GuardFolder, SwitchingProtectionOffWhileTheAlertWaitsEndsTheScan) {
  alert.script = {{Choice::Ignore}};
  // This switches protection off while the first alert is pending, so no further files are
  // examined.
  alert.before = [this] {
    engine.StopFolderScan = true;
    engine.DeactivateGuard();
  };
  engine.FolderChange(folder);
  EXPECT_EQ(alert.shown.size(), 1u);
  EXPECT_EQ(events.detected, 1);
  EXPECT_FALSE(engine.GuardActive());
}

TEST_F(GuardFolder, FoldersThatCannotBeListedAreNotScanned) {
  // An escape outside the table names no folder.
  engine.FolderChange(LocationFolder("file://" + sandbox.path() + "It%27s"));
  engine.FolderChange(sandbox.path() + "missing/");
  EXPECT_TRUE(alert.shown.empty());
}

TEST_F(GuardFolder, ShutdownReleasesAHeldScan) {
  // The loop spins until the engine is paused on the alert and that alert has been recorded; only
  // then does Shutdown run and the thread get joined.
  std::thread scan([this] { engine.FolderChange(folder); });  // no script: the first alert waits
  while (!engine.GuardPaused() || alert.shown.empty()) std::this_thread::yield();
  engine.Shutdown();
  scan.join();
  EXPECT_EQ(alert.shown.size(), 1u);
  // The held alert was never answered, so all three files survive.
  EXPECT_EQ(Remaining(), 3u);
}

TEST(GuardLocation, OnlyAFolderThatDiffersFromTheLastIsScanned) {
  const struct {
    std::vector<std::string> opened;
    std::vector<std::string> scanned;
  } cases[] = {
      {{"/a/", "/a/"}, {"/a/"}},
      {{"/a/", "/b/", "/a/"}, {"/a/", "/b/", "/a/"}},
      {{"/a/", "/a/", "/b/", "/b/", "/b/"}, {"/a/", "/b/"}},
      {{"/", "/"}, {"/"}},
  };
  EngineSandbox sandbox;
  ScriptedAlert alert;
  for (const auto& c : cases) {
    // A fresh engine for each case keeps the last location from carrying over between cases.
    GuardEngine engine(sandbox.Context(), alert);
    std::vector<std::string> scanned;
    for (const auto& f : c.opened) {
      if (engine.LocationChanged(f)) scanned.push_back(f);
    }
    EXPECT_EQ(scanned, c.scanned) << c.opened.size();
  }
}

// A new engine starts inactive, paused and with StopFolderScan set; activation clears the paused
// flag.
TEST(GuardActivation, FlagsFollowActivateAndDeactivate) {
  EngineSandbox sandbox;
  ScriptedAlert alert;
  GuardEngine engine(sandbox.Context(), alert);
  EXPECT_FALSE(engine.GuardActive());
  EXPECT_TRUE(engine.GuardPaused());
  EXPECT_TRUE(engine.StopFolderScan);
  engine.ActivateGuard();
  EXPECT_TRUE(engine.GuardActive());
  EXPECT_FALSE(engine.GuardPaused());
  engine.DeactivateGuard();
  EXPECT_FALSE(engine.GuardActive());
  EXPECT_TRUE(engine.GuardPaused());
}

// ------------------------------------------------------------ drive arrivals

// A sysfs-like tree: 8:1 a fixed disk's partition, 8:17 a removable one's.
std::string FakeSysBlock(const quelm::test::TempHome& home) {
  namespace fs = std::filesystem;
  const fs::path devices = fs::path(home.path()) / "devices";
  fs::create_directories(devices / "sda/sda1");
  std::ofstream(devices / "sda/removable") << "0\n";
  fs::create_directories(devices / "sdb/sdb1");
  std::ofstream(devices / "sdb/removable") << "1\n";
  const fs::path block = fs::path(home.path()) / "block";
  fs::create_directories(block);
  // Each major:minor name links to a partition folder, and the removable flag sits in that
  // partition's parent device folder.
  fs::create_directory_symlink(devices / "sda/sda1", block / "8:1");
  fs::create_directory_symlink(devices / "sdb/sdb1", block / "8:17");
  return block.string();
}

// These are mountinfo-format lines: the third field matches the links in FakeSysBlock, and "\040"
// escapes the space that appears in "/media/USB STICK/".
const std::string kBaseTable = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n23 22 0:21 / /proc rw - proc proc rw\n";
const std::string kStick = "30 22 8:17 / /media/USB\\040STICK rw - vfat /dev/sdb1 rw\n";
const std::string kFixed = "31 22 8:1 / /mnt/data rw - ext4 /dev/sda1 rw\n";

// A scan should start only when the program is installed and AutoScanRemovable is exactly 1; an
// absent value or 2 counts as off.
TEST(DriveArrival, StartsTheExpressScanOnlyWhenInstalledAndSwitchedOn) {
  const struct {
    bool installed;
    std::optional<int32_t> autoScan;  // nothing: the value is absent
    bool starts;
  } cases[] = {
      {true, 1, true}, {true, 0, false}, {true, std::nullopt, false},
      {true, 2, false}, {false, 1, false},
  };
  for (const auto& c : cases) {
    EngineSandbox sandbox;
    if (c.autoScan) {
      mRegistry::WriteDWORD(settings::kSettingsHive, settings::SettingsKey, "AutoScanRemovable", *c.autoScan);
    }
    std::vector<std::vector<std::string>> started;
    GuardRunnerSetup setup;
    setup.installed = c.installed;
    setup.ownExecutable = "/opt/Quelm Antivirus/quelmav";
    // The launch is captured rather than run, and reports success.
    setup.launch = [&](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return true;
    };
    ScriptedAlert alert;
    GuardRunner runner(sandbox.Context(), alert, nullptr, setup);
    runner.Engine().ActivateGuard();
    std::string table = kBaseTable;
    platform::MountWatch mounts([&](const std::string& root) { runner.DriveArrived(root); },
                                [&] { return table; }, FakeSysBlock(sandbox));
    // Across the fixed mount, the stick, a repeat reading and the removal, at most one launch is
    // expected: only the stick's arrival.
    table += kFixed;  // a fixed drive is no arrival
    mounts.Changed();
    table += kStick;
    mounts.Changed();
    mounts.Changed();  // read again with nothing new
    table = kBaseTable;  // the removal
    mounts.Changed();
    // The argv is the program's own executable, "/e" and the stick's decoded root with a trailing
    // '/'.
    const auto expected = c.starts ? std::vector<std::vector<std::string>>{{setup.ownExecutable, "/e", "/media/USB STICK/"}}
                                   : std::vector<std::vector<std::string>>{};
    EXPECT_EQ(started, expected) << c.installed << " " << (c.autoScan ? *c.autoScan : -1);
  }
}

// Only removable roots present after but not before are returned; new fixed roots are skipped, and
// a removal yields nothing.
TEST(DriveArrival, NewRemovableRootsComparesTwoReadings) {
  using platform::Drive;
  using platform::DriveType;
  const std::vector<Drive> before = {{"/", DriveType::Fixed}, {"/media/a/", DriveType::Removable}};
  const std::vector<Drive> after = {{"/", DriveType::Fixed},
                                    {"/media/a/", DriveType::Removable},
                                    {"/media/b/", DriveType::Removable},
                                    {"/mnt/c/", DriveType::Fixed}};
  EXPECT_EQ(platform::NewRemovableRoots(before, after), std::vector<std::string>{"/media/b/"});
  EXPECT_TRUE(platform::NewRemovableRoots(after, before).empty());
}

}  // namespace
}  // namespace mGuard
