// The guard on real folder watches: temporary trees, real listings.
#include "guard/GuardRunner.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/FolderWatch.h"
#include "tests/engine/EngineTestSupport.h"

namespace mGuard {
namespace {

using namespace std::chrono_literals;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;

// Lists a folder as `ls` does: open, read every entry, close.
void List(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  ASSERT_NE(dir, nullptr) << folder;
  while (::readdir(dir)) {
  }
  ::closedir(dir);
}

class IgnoringAlert final : public AlertPort {
 public:
  void ShowAlert(const AlertFields&) override { engine->Answer(Choice::Ignore); }
  GuardEngine* engine = nullptr;
};

class Recorder final : public RunnerEvents {
 public:
  void FolderScanStarted(const std::string& folder) override {
    std::lock_guard lock(mutex);
    scans.push_back(folder);
  }
  void Detected(const AlertFields& f) override {
    std::lock_guard lock(mutex);
    detections.push_back(f.FilePath);
  }
  std::vector<std::string> Scans() {
    std::lock_guard lock(mutex);
    return scans;
  }
  std::vector<std::string> Detections() {
    std::lock_guard lock(mutex);
    return detections;
  }
  std::mutex mutex;
  std::vector<std::string> scans, detections;
};

// A tree below the sandbox: A and B with a detected file each, A/sub with
// one more.
class GuardOnInotify : public ::testing::Test {
 protected:
  void SetUp() override {
    root = sandbox.MakeFolder("tree") + "/";
    a = sandbox.MakeFolder("tree/A") + "/";
    b = sandbox.MakeFolder("tree/B") + "/";
    sandbox.WriteFile("tree/A/a.com", kEicar);
    sandbox.WriteFile("tree/A/clean.txt", "clean");
    sandbox.WriteFile("tree/A/sub/deep.com", kEicar);
    sandbox.WriteFile("tree/B/b.com", kEicar);
    alert.engine = &runner.Engine();
    runner.Engine().ActivateGuard();
    watch = platform::StartInotifyWatch({root}, {[this](const std::string& f) { runner.FolderOpened(f); }, {}});
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(watch->WaitReady(10s));
  }
  void TearDown() override { watch.reset(); }

  // Lets the watch deliver what happened, then waits for the scans.
  void Settle() {
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(runner.WaitIdle(10s));
    std::this_thread::sleep_for(150ms);  // the guard's own listing comes back
    ASSERT_TRUE(runner.WaitIdle(10s));
  }

  EngineSandbox sandbox;
  IgnoringAlert alert;
  Recorder events;
  GuardRunner runner{sandbox.Context(), alert, &events};
  std::unique_ptr<platform::FolderWatch> watch;
  std::string root, a, b;
};

TEST_F(GuardOnInotify, ListingAFolderScansTheFilesDirectlyInsideItOnce) {
  List(a);
  Settle();
  EXPECT_EQ(events.Scans(), std::vector<std::string>{a});
  EXPECT_EQ(events.Detections(), std::vector<std::string>{a + "a.com"});  // not sub/deep.com
  List(a);  // the same folder again
  Settle();
  EXPECT_EQ(events.Scans().size(), 1u);
}

TEST_F(GuardOnInotify, AThenBThenAScansATwice) {
  for (const std::string& f : {a, b, a}) {
    List(f);
    Settle();
  }
  EXPECT_EQ(events.Scans(), (std::vector<std::string>{a, b, a}));
}

TEST_F(GuardOnInotify, TheGuardsOwnListingDoesNotTriggerIt) {
  // B is opened while the guard lists A: A's own listing arrives after B.
  List(a);
  List(b);
  Settle();
  EXPECT_EQ(events.Scans(), (std::vector<std::string>{a, b}));
}

TEST_F(GuardOnInotify, SubfoldersAreScannedOnlyWhenOpenedThemselves) {
  List(a + "sub/");
  Settle();
  EXPECT_EQ(events.Detections(), std::vector<std::string>{a + "sub/deep.com"});
}

TEST_F(GuardOnInotify, AFolderCreatedAfterTheStartIsWatched) {
  const size_t before = watch->WatchedFolders();
  const std::string c = sandbox.MakeFolder("tree/C/D") + "/";  // C and D at once
  sandbox.WriteFile("tree/C/D/d.com", kEicar);
  for (int i = 0; i < 100 && watch->WatchedFolders() < before + 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(watch->WatchedFolders(), before + 2);
  List(c);
  Settle();
  EXPECT_EQ(events.Detections(), std::vector<std::string>{c + "d.com"});
}

TEST_F(GuardOnInotify, AFolderThatGoesIsDroppedAndARenamedOneFollowed) {
  const size_t watched = watch->WatchedFolders();
  std::filesystem::remove_all(a);
  for (int i = 0; i < 100 && watch->WatchedFolders() > watched - 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(watch->WatchedFolders(), watched - 2);  // A and A/sub
  std::filesystem::rename(b, root + "B2");
  Settle();  // removing A listed it
  const size_t before = events.Scans().size();
  List(root + "B2/");
  Settle();
  const auto scans = events.Scans();
  ASSERT_EQ(scans.size(), before + 1);
  EXPECT_EQ(scans.back(), root + "B2/");
}

TEST_F(GuardOnInotify, AScannersWalkDoesNotTriggerIt) {
  {
    platform::AnnouncedWalk walk(root);
    List(a);
    List(b);
    Settle();
  }
  EXPECT_TRUE(events.Scans().empty());
  List(b);
  Settle();
  EXPECT_EQ(events.Scans(), std::vector<std::string>{b});
}

TEST_F(GuardOnInotify, NothingIsScannedWhileProtectionIsOff) {
  runner.Engine().DeactivateGuard();
  List(a);
  Settle();
  EXPECT_TRUE(events.Scans().empty());
}

TEST(GuardOnInotifyLimit, TheWatchLimitIsReportedOnceAndWatchingGoesOn) {
  // The kernel's limit is shared by every program of the machine, so the
  // test sets a limit of the watch's own instead of lowering the system's.
  quelm::test::TempHome home;
  for (int i = 0; i < 40; ++i) home.MakeFolder("many/f" + std::to_string(i));
  std::mutex m;
  std::vector<std::string> warnings, opened;
  auto watch = platform::StartInotifyWatch({home.path() + "many"},
                                           {[&](const std::string& f) {
                                              std::lock_guard lock(m);
                                              opened.push_back(f);
                                            },
                                            [&](const std::string& w) {
                                              std::lock_guard lock(m);
                                              warnings.push_back(w);
                                            }},
                                           nullptr, /*watchLimit=*/10);
  ASSERT_TRUE(watch->WaitReady(10s));
  EXPECT_EQ(watch->WatchedFolders(), 10u);
  home.MakeFolder("many/f0/new");  // no room: another warning is not given
  std::this_thread::sleep_for(100ms);
  List(home.path() + "many/");
  std::this_thread::sleep_for(150ms);
  std::lock_guard lock(m);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("fs.inotify.max_user_watches"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("sudo sysctl"), std::string::npos) << warnings[0];
  EXPECT_EQ(opened, std::vector<std::string>{home.path() + "many/"});  // what it has stays watched
}

TEST(GuardOnFanotify, ReportsListingsByOtherProgramsButNotItsOwn) {
  quelm::test::TempHome home;
  const std::string tree = home.MakeFolder("tree") + "/";
  const std::string a = home.MakeFolder("tree/A") + "/";
  home.MakeFolder("tree/.hidden");
  std::mutex m;
  std::vector<std::string> opened;
  std::string why;
  auto watch = platform::StartFanotifyWatch({tree}, {[&](const std::string& f) {
                                                       std::lock_guard lock(m);
                                                       opened.push_back(f);
                                                     },
                                                     {}},
                                            &why);
  if (!watch) GTEST_SKIP() << "fanotify is not available here (" << why << "); it needs root";
  EXPECT_EQ(watch->Kind(), platform::FolderWatchKind::Fanotify);
  List(a);  // this process: its own opens are not the user's
  ASSERT_EQ(std::system(("ls '" + a + "' '" + tree + ".hidden' /usr >/dev/null").c_str()), 0);
  std::this_thread::sleep_for(300ms);
  std::lock_guard lock(m);
  EXPECT_EQ(opened, std::vector<std::string>{a});  // nothing hidden, nothing outside the tree
}

}  // namespace
}  // namespace mGuard
