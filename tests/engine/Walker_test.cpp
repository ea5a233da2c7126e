/*
 * Tests the folder walk of mEngine and the pieces beside it. CountFiles first sets a folder's
 * total; ScanFolder then shows and scans each file into a RecordingReport and updates a ScanState
 * whose counters and CancelRequested flag both calls share. The tests cover the walk's order,
 * symbolic links, great depth, folders changed mid-walk, equal results for any number of jobs, dot
 * folders, exclusions, stopping, progress, NTFS hidden attributes, the autorun check of drive
 * roots and the INI reader.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

// Runs one walk the way a scan does: counters reset, the total counted, then the scan, so progress
// values are fractions of that total. Neither call passes WalkOptions.
struct Walk {
  ScanState state;
  RecordingReport report;
  void operator()(const std::string& folder) {
    state.ResetCounters();
    CountFiles(folder, state);
    // The context is built from the process's settings on each call, so a setting changed before
    // the walk applies to it.
    ScanFolder(folder, engine::ScanContext(settings::CurrentSettings(), mInternalDatabase::Databases()), state, report);
  }
};

// Names of the scanned files, in the order they were shown.
std::vector<std::string> Shown(const RecordingReport& r, const std::string& prefix) {
  // Cuts the prefix's length from each shown object. This assumes every object starts with that
  // prefix, as "<root>/.../" does in the test that uses it.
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
  // Five files count: a.txt and the dot file .profile in the root, and one each in sub1, sub1/deep
  // and sub2. .git is a dot folder and is neither counted nor walked, while a dot file is scanned.
  EXPECT_EQ(walk.state.TotalFileCount, 5);
  EXPECT_EQ(walk.state.ScannedCount, 5);
  // Shown objects here begin with the root and "/.../" whatever their depth, so after the cut only
  // the file names remain.
  const auto shown = Shown(walk.report, root + "/.../");
  ASSERT_EQ(shown.size(), 5u);
  // Within a folder the order is the file system's; across folders it is fixed.
  const auto pos = [&](const std::string& n) { return std::find(shown.begin(), shown.end(), n) - shown.begin(); };
  // Positions 0 and 1 must go to the root's own files.
  EXPECT_LT(std::max(pos("a.txt"), pos(".profile")), 2) << "the folder's own files come first";
  EXPECT_LT(pos("b.txt"), pos("c.txt")) << "depth first: sub1, then sub1/deep";
  // If sub2 comes first, its file is third (index 2), after a.txt and .profile. If it comes after
  // sub1, it follows b.txt and c.txt at index 4.
  EXPECT_TRUE(pos("d.txt") == 2 || pos("d.txt") == 4) << "sub2 before or after the whole of sub1";
  EXPECT_EQ(walk.report.DetectedPaths(), std::vector<std::string>{root + "/.profile"});
  EXPECT_EQ(walk.state.DetectedCount, 1);
  // The last progress value must be exactly 100.
  EXPECT_EQ(walk.report.progress.back(), 100.0);
}

TEST(ScanFolder, LinksInsideTheWalkAreNeitherFollowedNorCounted) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("loop");
  home.WriteFile("loop/inner/file.txt", "x");
  const std::string outside = home.WriteFile("outside/eicar.com", kEicar);
  // Three links: back to the root, to a file inside the tree, and to an EICAR file outside it.
  // None is counted or scanned, so the loop does not repeat the walk and the outside file is not
  // detected.
  ASSERT_EQ(::symlink(root.c_str(), (root + "/inner/back").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/inner/file.txt").c_str(), (root + "/filelink.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/host.com").c_str()), 0);
  Walk walk;
  walk(root);
  EXPECT_EQ(walk.state.TotalFileCount, 1) << "only the real file";
  EXPECT_EQ(walk.state.ScannedCount, 1);
  EXPECT_TRUE(walk.report.detections.empty()) << "a link may point at any file of the host";

  // The folder given to the walk is taken as named, link and all.
  const std::string named = home.path() + "named";
  // The root named here is itself a link, and it is resolved, so the one real file beneath it is
  // scanned.
  ASSERT_EQ(::symlink(root.c_str(), named.c_str()), 0);
  Walk viaLink;
  viaLink(named);
  EXPECT_EQ(viaLink.state.ScannedCount, 1);
}

// A chain of `depth` folders named "dd" below `top`, made one handle at a
// time (the whole path is far longer than a path may be), with `bytes` in a
// file at the bottom; removed the same way.
class DeepTree {
 public:
  DeepTree(const std::string& top, int depth, const std::string& bytes) : top_(top), depth_(depth) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    // Each level is made relative to the handle of the level above, so no call ever sees the full
    // path. If a level cannot be opened, the loop stops, the file cannot be created, and ok()
    // stays false.
    for (int i = 0; i < depth && fd >= 0; ++i) {
      ::mkdirat(fd, "dd", 0755);
      const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    const int file = ::openat(fd, "eicar.com", O_WRONLY | O_CREAT, 0644);
    // ok_ holds only if the file was created and every byte was written.
    ok_ = file >= 0 && ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (file >= 0) ::close(file);
    ::close(fd);
  }
  // Opens the chain again from the top and removes the file at the bottom. It then walks back up,
  // closing each handle and removing that folder through its parent's handle.
  ~DeepTree() {
    std::vector<int> fds = {::open(top_.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth_ && fds.back() >= 0; ++i) fds.push_back(::openat(fds.back(), "dd", O_RDONLY | O_DIRECTORY));
    if (fds.back() >= 0) ::unlinkat(fds.back(), "eicar.com", 0);
    for (size_t i = fds.size() - 1; i > 0; --i) {
      ::close(fds[i]);
      ::unlinkat(fds[i - 1], "dd", AT_REMOVEDIR);
    }
    ::close(fds[0]);
  }
  bool ok() const { return ok_; }

 private:
  std::string top_;
  int depth_;
  bool ok_ = false;
};

TEST(ScanFolder, DepthIsNoLimit) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("deep");
  constexpr int kDepth = 1500;  // 4,500 characters of path below the root
  DeepTree tree(root, kDepth, kEicar);
  ASSERT_TRUE(tree.ok());
  Walk walk;
  walk(root);
  EXPECT_EQ(walk.state.TotalFileCount, 1);
  EXPECT_EQ(walk.state.ScannedCount, 1);
  std::string expected = root;
  for (int i = 0; i < kDepth; ++i) expected += "/dd";
  // The expected path is built from 1500 "/dd" parts, so the report must carry the full path.
  EXPECT_EQ(walk.report.DetectedPaths(), std::vector<std::string>{expected + "/eicar.com"});
}

TEST(ScanFolder, AFolderSwappedForALinkMidScanIsNotFollowed) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("stick");
  home.WriteFile("stick/first.txt", "x");
  home.WriteFile("stick/sub/inside.txt", "y");
  const std::string host = home.MakeFolder("host");
  home.WriteFile("host/secret.com", kEicar);
  Walk walk;
  // While the walk is at the root's files, "sub" becomes a link to a host folder.
  walk.report.onObject = [&](const std::string&) {
    // The hook runs as each object is shown. Only at the first, first.txt, does it swap sub for a
    // link to the host folder, before the walk reaches the subfolders.
    if (walk.report.objects.size() != 1) return;
    std::filesystem::remove_all(root + "/sub");
    ASSERT_EQ(::symlink(host.c_str(), (root + "/sub").c_str()), 0);
  };
  walk(root);
  EXPECT_TRUE(walk.report.detections.empty()) << "the host folder was walked through the link";
  // One file scanned means neither inside.txt, which went with the removal, nor the host's file
  // behind the link was scanned.
  EXPECT_EQ(walk.state.ScannedCount, 1);
}

TEST(ScanFolder, AFolderMovedAwayMidScanLeavesTheRestOfTheWalkInPlace) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("moving");
  home.WriteFile("moving/a/b/inside.txt", "x");
  home.WriteFile("moving/a/c/eicar.com", kEicar);
  home.WriteFile("moving/d/eicar.com", kEicar);
  home.MakeFolder("elsewhere");
  Walk walk;
  // While the walk is in a/b (or a/c), that folder is moved out of the tree:
  // the way back up through it leads elsewhere, and the walk finds its place
  // again from the top.
  bool moved = false;
  // Fires once, when inside.txt in a/b is shown. a/b is then renamed into the sandbox's elsewhere
  // folder while the walk is inside it.
  walk.report.onObject = [&](const std::string& shown) {
    if (moved || shown.find("inside.txt") == std::string::npos) return;
    moved = true;
    ASSERT_EQ(::rename((root + "/a/b").c_str(), (home.path() + "elsewhere/b").c_str()), 0);
  };
  walk(root);
  ASSERT_TRUE(moved);
  std::vector<std::string> detected = walk.report.DetectedPaths();
  std::sort(detected.begin(), detected.end());
  // a/c and d must still be walked and their EICAR files detected. The sort removes sibling order,
  // which follows the file system.
  EXPECT_EQ(detected, (std::vector<std::string>{root + "/a/c/eicar.com", root + "/d/eicar.com"}))
      << "the folders after the moved one are still walked";
}

// A tree with a bit of everything a walk lists, for comparing walks.
std::string MixedTree(EngineSandbox& home) {
  const std::string root = home.MakeFolder("mixed");
  for (int d = 0; d < 6; ++d) {
    // Six folders, d0 to d5, with 25 files each; the odd-numbered folders keep theirs one level
    // deeper in sub. With top.jpg and the pipe, the walk counts 152 entries.
    const std::string dir = "mixed/d" + std::to_string(d) + (d % 2 ? "/sub/" : "/");
    for (int f = 0; f < 25; ++f) {
      const std::string name = dir + "f" + std::to_string(f) + (f % 3 ? ".txt" : ".bat");
      // Files 3, 10, 17 and 24 of each folder hold EICAR, and files 1, 6, 11, 16 and 21 hold a
      // batch line the script check flags. The rest hold clean text. Every third name, from 0,
      // ends in .bat.
      home.WriteFile(name, f % 7 == 3 ? kEicar : f % 5 == 1 ? "taskkill /f /im av.exe\r\n" : "clean " + name);
    }
  }
  // One more file sits in the root. The named pipe made next is counted but never opened, so it
  // shows as one inaccessible entry.
  home.WriteFile("mixed/top.jpg", "not a picture");
  ::mkfifo((root + "/pipe").c_str(), 0600);
  return root;
}

// Everything a report saw, in one text, in order.
std::string Transcript(const RecordingReport& r) {
  // Groups the report by kind, so two transcripts are equal only if each kind has the same entries
  // in the same order. Progress goes through ProgressText, so it is compared as it is shown.
  std::string t;
  for (const auto& o : r.objects) t += "object " + o + "\n";
  for (const auto& d : r.detections) t += "detected " + d.ThreatName + " " + d.Path + " " + d.Size + "\n";
  for (const auto& h : r.hidden) t += "hidden " + h.Path + "\n";
  for (auto c : r.scannedCounts) t += std::to_string(c) + " ";
  for (auto c : r.inaccessibleCounts) t += "i" + std::to_string(c) + " ";
  for (auto p : r.progress) t += mEngine::ProgressText(p) + " ";
  return t;
}

TEST(ScanFolder, EveryNumberOfJobsShowsTheSameWalk) {
  EngineSandbox home;
  const std::string root = MixedTree(home);
  std::string one;
  // Each job count must reproduce the single-job transcript exactly, including the order of
  // objects and of detections.
  for (int jobs : {1, 2, 8}) {
    engine::WalkOptions options;
    options.jobs = jobs;
    ScanState state;
    RecordingReport report;
    CountFiles(root, state, options);
    ScanFolder(root, home.Context(), state, report, options);
    EXPECT_EQ(state.TotalFileCount, 152) << jobs;
    EXPECT_EQ(state.InaccessibleCount, 1) << "the pipe, never opened";
    EXPECT_FALSE(report.detections.empty());
    if (jobs == 1) one = Transcript(report);
    EXPECT_EQ(Transcript(report), one) << "jobs " << jobs;

    // Stopped at the 40th file: the same 40 files, nothing after them.
    ScanState stopped;
    RecordingReport part;
    part.onObject = [&](const std::string&) {
      // Requests a stop when the 40th object is shown. For every job count the walk must stop
      // there, with nothing shown after it.
      if (part.objects.size() == 40) stopped.CancelRequested = true;
    };
    CountFiles(root, stopped, options);
    ScanFolder(root, home.Context(), stopped, part, options);
    EXPECT_EQ(part.objects.size(), 40u) << jobs;
    // The pipe counts as inaccessible, so scanned and inaccessible together make the 40.
    EXPECT_EQ(stopped.ScannedCount + stopped.InaccessibleCount, 40) << jobs;
    const std::string whole = Transcript(report);
    // The stopped run's detections must be the first ones of the full run, in the same order.
    for (size_t i = 0; i < part.detections.size(); ++i) {
      EXPECT_EQ(part.detections[i].Path, report.detections[i].Path) << jobs;
    }
    EXPECT_EQ(std::vector<std::string>(report.objects.begin(), report.objects.begin() + 40), part.objects) << jobs;
  }
}

TEST(ScanFolder, DotFoldersOffAndOn) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("home");
  home.WriteFile("home/.wine/drive_c/windows/virus.com", kEicar);
  home.WriteFile("home/.local/share/Trash/files/eicar.txt", kEicar);
  home.WriteFile("home/.bashrc", "alias ls='ls --color'");
  // The link to .wine lies inside the walk, so it is not followed even with dot folders on.
  // Following it would make the count 4.
  ASSERT_EQ(::symlink((root + "/.wine").c_str(), (root + "/.wine-link").c_str()), 0);
  for (bool on : {false, true}) {
    engine::WalkOptions options;
    options.dotFolders = on;
    ScanState state;
    RecordingReport report;
    CountFiles(root, state, options);
    ScanFolder(root, home.Context(), state, report, options);
    // With dot folders off only .bashrc counts, since dot files are still scanned. With them on,
    // the two dot-folder files are added, and both are detected.
    EXPECT_EQ(state.TotalFileCount, on ? 3 : 1) << on;
    EXPECT_EQ(report.detections.size(), on ? 2u : 0u) << on;
  }
}

TEST(ScanFolder, ExclusionsLeaveOutFilesAndFolders) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("ex");
  for (const char* f : {"ex/keep.txt", "ex/a.log", "ex/b.log/inside.txt", "ex/build/out.txt", "ex/src/build/deep.txt",
                        "ex/cache/x.txt", "ex/cache/sub/y.txt", "ex/skip me/z.txt"}) {
    // Every file holds EICAR, so the detected paths are exactly the scanned files.
    home.WriteFile(f, kEicar);
  }
  struct Case {
    const char* what;
    std::vector<std::string> files, folders;
    std::vector<std::string> scanned;  // relative to the root
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {"keep.txt", "a.log", "b.log/inside.txt", "build/out.txt", "src/build/deep.txt",
                           "cache/x.txt", "cache/sub/y.txt", "skip me/z.txt"}},
      {"a file pattern spares a folder of that name", {"*.log"}, {}, {"keep.txt", "b.log/inside.txt", "build/out.txt",
                                                                      "src/build/deep.txt", "cache/x.txt",
                                                                      "cache/sub/y.txt", "skip me/z.txt"}},
      {"a folder name, at any depth", {}, {"build"}, {"keep.txt", "a.log", "b.log/inside.txt", "cache/x.txt",
                                                       "cache/sub/y.txt", "skip me/z.txt"}},
      {"a path pattern takes a folder's files, not the folder", {root + "/cache/*"}, {},
       {"keep.txt", "a.log", "b.log/inside.txt", "build/out.txt", "src/build/deep.txt", "skip me/z.txt"}},
      {"a folder by its exact path", {}, {engine::ExactPattern(root + "/skip me/")},
       {"keep.txt", "a.log", "b.log/inside.txt", "build/out.txt", "src/build/deep.txt", "cache/x.txt",
        "cache/sub/y.txt"}},
      {"a nested folder by path", {}, {root + "/cache/sub"}, {"keep.txt", "a.log", "b.log/inside.txt",
                                                              "build/out.txt", "src/build/deep.txt", "cache/x.txt",
                                                              "skip me/z.txt"}},
  };
  for (const Case& c : cases) {
    engine::WalkOptions options;
    for (const auto& p : c.files) options.exclusions.ExcludeFiles(p);
    for (const auto& p : c.folders) options.exclusions.ExcludeFolders(p);
    ScanState state;
    RecordingReport report;
    CountFiles(root, state, options);
    ScanFolder(root, home.Context(), state, report, options);
    std::vector<std::string> scanned;
    for (const auto& d : report.DetectedPaths()) scanned.push_back(d.substr(root.size() + 1));
    std::sort(scanned.begin(), scanned.end());
    std::vector<std::string> expected = c.scanned;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(scanned, expected) << c.what;
    // The count must skip the same entries as the scan, so progress measured against
    // TotalFileCount can reach 100.
    EXPECT_EQ(state.TotalFileCount, static_cast<int32_t>(expected.size())) << c.what << ": counted alike";
  }
}

// The cases show '*' crossing '/', '?' taking exactly one character, bracket ranges with '!' for
// negation, backslash escapes, a lone '[' matching itself, and an empty pattern not matching "x".
// The five-star pattern against 60 'a's must come back false.
TEST(MatchesPattern, ShellStyle) {
  const std::string sixtyAs(60, 'a');
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*.log", "a.log", true},          {"*.log", "a.log.txt", false},   {"?.log", "ab.log", false},
      {"a[0-9].txt", "a7.txt", true},    {"a[!0-9].txt", "a7.txt", false}, {"[ab]*", "build", true},
      {"/home/*/.cache", "/home/u/.cache", true}, {"/home/*/.cache", "/home/u/x/.cache", true},
      {"*", "", true},                   {"", "x", false},                 {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},           {"[", "[", true},                 {"**a", "bbba", true},
      {"*a*a*a*a*b", sixtyAs.c_str(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::MatchesPattern(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  // ExactPattern escapes '[', '*' and '?', so the result matches the literal path and not a name
  // such as /a/x.txt.
  EXPECT_TRUE(engine::MatchesPattern(engine::ExactPattern("/a/[x]*?.txt"), "/a/[x]*?.txt"));
  EXPECT_FALSE(engine::MatchesPattern(engine::ExactPattern("/a/[x]*?.txt"), "/a/x.txt"));
}

TEST(ScanFolder, StopAtTheNextFile) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("many");
  for (int i = 0; i < 20; ++i) home.WriteFile("many/f" + std::to_string(i) + ".txt", "x");
  home.WriteFile("many/sub/g.txt", "x");
  Walk walk;
  walk.report.onObject = [&](const std::string&) {
    // Requests a stop when the fifth object is shown.
    if (walk.report.objects.size() == 5) walk.state.CancelRequested = true;
  };
  walk(root);
  EXPECT_EQ(walk.state.ScannedCount, 5);
  EXPECT_EQ(walk.report.objects.size(), 5u);
  // 20 files in the root and one in sub make 21. After 5 files, 5 / 21 × 100 = 23.809..., shown as
  // 23.8.
  EXPECT_EQ(walk.report.progress.back(), 23.8) << "5 of 21, to one decimal";

  ScanState counting;
  // A stop requested before counting leaves the total at 0.
  counting.CancelRequested = true;
  CountFiles(root, counting);
  EXPECT_EQ(counting.TotalFileCount, 0);
}

TEST(ScanFolder, AnUnreadableFolderIsPassedOver) {
  // Root is not held back by mode bits, so the test could not make a folder unreadable.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  EngineSandbox home;
  const std::string root = home.MakeFolder("t");
  home.WriteFile("t/a/x.txt", "x");
  home.WriteFile("t/b/y.txt", "y");
  ::chmod((root + "/a").c_str(), 0);
  Walk walk;
  walk(root);
  // The walk passes over folder a, whose mode is 0, and scans only b/y.txt. The mode is given back
  // afterwards.
  EXPECT_EQ(walk.state.ScannedCount, 1);
  ::chmod((root + "/a").c_str(), 0700);
}

TEST(ScanFolder, ProgressRoundsToOneDecimalHalvesToEven) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("p");
  for (int i = 0; i < 8; ++i) home.WriteFile("p/f" + std::to_string(i), "x");
  Walk walk;
  walk(root);
  // With 8 files each one adds 12.5, so progress reads 12.5, 25 and so on to 100, and the shown
  // count rises by one per file.
  EXPECT_EQ(walk.report.progress, (std::vector<double>{12.5, 25, 37.5, 50, 62.5, 75, 87.5, 100}));
  EXPECT_EQ(walk.report.scannedCounts, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Runs on an NTFS image, where DOS attribute bits can be set. Skips with the image's reason when
// no image can be made.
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
  // DOS attribute bits: 1 read-only, 2 hidden, 4 system, 32 archive. The trailing numbers add 16,
  // the folder bit. A hidden folder and a folder with all four bits are listed, while a folder
  // with only system and hidden is walked but not listed. Files with system and hidden are listed
  // as SuperHidden.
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
  // worm.txt has system, hidden and archive set (38) and holds EICAR. It must not appear in the
  // hidden list.
  EXPECT_EQ(walk.report.DetectedPaths(), std::vector<std::string>{root + "/worm.txt"})
      << "a detected hidden file is listed only as a detection";
  // clean.txt, worm.txt and hidden/inside.txt are the three files; the other two folders are
  // empty.
  EXPECT_EQ(walk.state.ScannedCount, 3);
}

TEST(ScanAutorunFiles, LauncherAndExecutorRows) {
  EngineSandbox home;
  const std::string usb = home.MakeFolder("usb") + "/";
  // The usb inf names a missing program for shell\open\Command and RECYCLER\run.exe for
  // shellexecute. Only the existing program is listed, with its backslashes turned into '/'.
  home.WriteFile("usb/AUTORUN.INF",
                 "; worm\r\n[AutoRun]\r\nshell\\open\\Command=missing.exe\r\nshellexecute=RECYCLER\\run.exe\r\n");
  // 1536 bytes are reported as size "1.5", which is 1536 / 1024.
  home.WriteFile("usb/RECYCLER/run.exe", std::string(1536, 'x'));
  const std::string quoted = home.MakeFolder("quoted") + "/";
  // Neither value names a file: "run.exe /s" carries an argument and the other is quoted. So this
  // folder gives only its inf.
  home.WriteFile("quoted/autorun.inf", "[autorun]\r\nshellexecute=run.exe /s\r\nshell\\explore\\command = \"run.exe\"\r\n");
  home.WriteFile("quoted/run.exe", "x");
  const std::string none = home.MakeFolder("none") + "/";
  // An autorun.inf that is a folder gives nothing, and neither does the root that does not exist.
  home.MakeFolder("none/autorun.inf");  // a folder, not a file
  ScanState state;
  RecordingReport report;
  ScanAutorunFiles({usb, quoted, none, home.path() + "missing/"}, state, report);
  // Three detections: the usb inf, its program, and the quoted inf.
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
  // Each value tries to climb off the stick. "..\\x" and "RECYCLER\\..\\..\\x" both resolve to
  // stick/x, which exists and is listed. "..\\stick\\..\\secret.exe" resolves to stick/secret.exe,
  // which does not exist, so only the inf is listed.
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
  // Sections match by name without case, after trimming the spaces inside and around the brackets.
  // Keys ignore case, and the first match wins. Lines starting with ';' are skipped. Trailing
  // spaces of a value are dropped.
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
  // The size counts the terminating zero, so 255 yields at most 254 characters.
  EXPECT_EQ(ReadIniValueFromText("autorun", "long", 255, text), std::string(254, 'L'));
  // A file that cannot be opened gives an empty string.
  EXPECT_EQ(mINFFileReader::ReadIniValue("autorun", "open", 255, "/nonexistent/autorun.inf"), "");
}

}  // namespace
}  // namespace mEngine
