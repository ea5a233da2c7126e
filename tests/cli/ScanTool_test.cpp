/*
 * Runs RunScanTool in process over files made inside an EngineSandbox home, checking its exit
 * status, text and JSON-lines output, and standard error. Scan wraps one run, with an optional
 * ScanState the caller keeps and a process filter that limits the memory phase to chosen PIDs.
 * Lines splits output for checks line by line. In these tests the exit status is 0 when nothing
 * was found, 1 when something was detected, and 2 for bad usage or a path or store that could not
 * be read.
 */
#include "cli/ScanTool.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "fs/mLibrary.h"
#include "platform/StateRoot.h"
#include "registry/mRegistry.h"
#include "platform/Attributes.h"
#include "settings/Settings.h"
#include "signatures/mInternalDatabase.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/NtfsImage.h"
#include "tests/support/TempHome.h"
#include "tests/support/WineSession.h"

namespace cli {
namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;
using quelm::test::ChildProcesses;
using quelm::test::WaitProcessEnded;
using quelm::test::WineSession;

struct ScanRun {
  int code = 0;
  std::string out;
  std::string err;
};

// preset lets a test keep the ScanState, for example with CancelRequested already set; without it
// a local state is used. processes is passed on to choose which processes the memory phase may act
// on.
ScanRun Scan(std::vector<std::string> args, engine::ScanState* preset = nullptr,
             mProcessLib::ProcessFilter processes = nullptr) {
  engine::ScanState own;
  std::ostringstream out, err;
  ScanRun r;
  r.code = RunScanTool(args, preset ? *preset : own, {out, err, false, std::move(processes)});
  r.out = out.str();
  r.err = err.str();
  return r;
}

// getline stops at the end of input, so a trailing newline adds no empty last element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ScanTool, JsonLinesForASmallTree) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("tree");
  home.WriteFile("tree/eicar.com", kEicar);
  home.WriteFile("tree/sub/photo.jpg.exe", std::string(2048, 'x'));
  home.WriteFile("tree/sub/clean.txt", "fine");
  // EICAR and the double-extension program are detected, the text file is clean, and the summary
  // comes last. size is text in whole kilobytes, so the 2048-byte file shows 2 and the short EICAR
  // file 0.
  const ScanRun r = Scan({"--json", root});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "{\"finding\":\"detection\",\"threat\":\"EICAR-TestFile\",\"type\":\"Script\",\"method\":"
                      "\"String Comparison Method\",\"path\":\"" + root + "/eicar.com\",\"size\":\"0\"}");
  EXPECT_EQ(lines[1], "{\"finding\":\"detection\",\"threat\":\"Heuristic.EXT\",\"type\":\"Suspected\",\"method\":"
                      "\"Heuristic Method\",\"path\":\"" + root + "/sub/photo.jpg.exe\",\"size\":\"2\"}");
  EXPECT_EQ(lines[2], "{\"summary\":{\"total\":3,\"scanned\":3,\"inaccessible\":0,\"detected\":2,\"processes\":0,"
                      "\"completed\":true}}");
}

TEST(ScanTool, FilesMissingPathsAndExitStatus) {
  EngineSandbox home;
  const std::string clean = home.WriteFile("clean.txt", "fine");
  const std::string eicar = home.WriteFile("eicar.txt", kEicar);
  EXPECT_EQ(Scan({clean}).code, 0);
  const ScanRun found = Scan({clean, eicar});
  EXPECT_EQ(found.code, 1);
  EXPECT_NE(found.out.find("DETECTED  EICAR-TestFile [Script]  " + eicar), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("  File Detected     : 1 File\n\n Scanning has been done completely."), std::string::npos) << found.out;
  // A missing path is reported on standard error and makes the exit 2 even though EICAR is
  // detected. The other path still gives one detection line plus the summary.
  const ScanRun missing = Scan({"--json", home.path() + "nope", eicar});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("nope: no such file or folder"), std::string::npos);
  EXPECT_EQ(Lines(missing.out).size(), 2u) << "the other paths are still scanned";
}

// Every path is counted before the walk, a file argument as 1, so a
// completed run's total is what it scanned plus what it could not open.
TEST(ScanTool, FileArgumentsAreCounted) {
  EngineSandbox home;
  const std::string a = home.WriteFile("a.txt", "fine");
  const std::string b = home.WriteFile("b.txt", "fine too");
  const std::string tree = home.MakeFolder("tree");
  home.WriteFile("tree/one.txt", "x");
  home.WriteFile("tree/sub/two.txt", "y");
  struct Case {
    std::vector<std::string> paths;
    int total;
  } cases[] = {{{a}, 1}, {{a, b}, 2}, {{a, tree}, 3}, {{tree, b}, 3}, {{tree, home.path() + "gone", a}, 3}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const ScanRun r = Scan(args);
    const auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty()) << r.err;
    const auto summary = nlohmann::json::parse(lines.back())["summary"];
    EXPECT_EQ(summary["total"], c.total) << c.paths.size() << " paths, first " << c.paths[0];
    EXPECT_EQ(summary["scanned"].get<int>() + summary["inaccessible"].get<int>(), c.total) << c.paths[0];
  }
}

// Thumbs.db and desktop.ini that Windows leaves in a photo folder are listed
// as hidden objects, but a scan that lists only those has found nothing.
TEST(ScanTool, HiddenObjectsAloneExitZero) {
  // The hidden-object check reads DOS attributes, so the files are made on an NTFS image, and the
  // test is skipped without one.
  quelm::test::NtfsImage ntfs;
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  EngineSandbox home;
  const std::string photos = ntfs.root() + "Photos";
  std::filesystem::create_directories(photos);
  { std::ofstream(photos + "/Thumbs.db") << "thumbnails"; }
  { std::ofstream(photos + "/desktop.ini") << "[.ShellClassInfo]\r\n"; }
  { std::ofstream(photos + "/holiday.jpg") << "jpeg"; }
  ASSERT_TRUE(platform::SetDosAttributes(photos + "/Thumbs.db", 38));
  ASSERT_TRUE(platform::SetDosAttributes(photos + "/desktop.ini", 6));
  const ScanRun clean = Scan({photos});
  EXPECT_EQ(clean.code, 0) << clean.out;
  EXPECT_NE(clean.out.find("HIDDEN    Thumbs.db"), std::string::npos) << clean.out;
  EXPECT_NE(clean.out.find("HIDDEN    desktop.ini"), std::string::npos) << clean.out;
  { std::ofstream(photos + "/eicar.com") << kEicar; }
  EXPECT_EQ(Scan({photos}).code, 1) << "a detection beside them fails the scan";
}

TEST(ScanTool, BadUsage) {
  // Each list is bad usage and must exit 2 with a message. The lists cover no arguments, an
  // unknown option, a --set it rejects or without a value, and a --jobs that is zero, not a
  // number, too large or missing. They also cover an exclusion that is missing or empty, and
  // --trust without files.
  EngineSandbox home;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--bogus", "x"}, {"--set"}, {"--set", "Heuristic=5", "."}, {"--set", "HideSplash=1", "."},
           {"--set=Nothing", "."}, {"--jobs", "0", "."}, {"--jobs=x", "."}, {"--jobs", "999", "."}, {"--jobs"},
           {"--exclude"}, {"--exclude-dir=", "."}, {"--trust"}}) {
    const ScanRun r = Scan(args);
    EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(Scan({"--help"}).code, 0);
}

// A tree of a few hundred files with detections spread through it.
std::string SpreadTree(EngineSandbox& home) {
  const std::string root = home.MakeFolder("spread");
  for (int d = 0; d < 8; ++d) {
    for (int f = 0; f < 40; ++f) {
      // Folders whose index is not a multiple of 3 put their files under x/. Every fourth file is
      // .cmd. Files with f % 9 == 2 get EICAR, and files with f % 11 == 5 get a taskkill line,
      // except f = 38, which the first test already claims.
      const std::string name = "spread/d" + std::to_string(d) + (d % 3 ? "/x/" : "/") + "f" + std::to_string(f);
      home.WriteFile(name + (f % 4 ? ".txt" : ".cmd"),
                     f % 9 == 2 ? kEicar : f % 11 == 5 ? "taskkill /f /im x.exe\r\n" : "plain " + name);
    }
  }
  return root;
}

// Output that sets the scan's stop request once `lines` lines were written,
// as a Ctrl-C at that moment would.
class StopAfterLines : public std::stringbuf {
 public:
  StopAfterLines(engine::ScanState& state, int lines) : state_(state), left_(lines) {}

 protected:
  // Counts newline bytes written through xsputn and sets CancelRequested when the count reaches
  // lines. The text is still stored, so the test reads it with str().
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) {
      if (s[i] == '\n' && --left_ == 0) state_.CancelRequested = true;
    }
    return std::stringbuf::xsputn(s, n);
  }

 private:
  engine::ScanState& state_;
  int left_;
};

TEST(ScanTool, EveryNumberOfJobsGivesTheSameJson) {
  EngineSandbox home;
  const std::string root = SpreadTree(home);
  const std::string one = Scan({"--json", "--jobs", "1", root}).out;
  const auto oneLines = Lines(one);
  ASSERT_GT(oneLines.size(), 20u);
  std::string stoppedOne;
  // For 1, 2 and 8 jobs, the full output must equal the one-job output. A run stopped after its
  // fifth line must print those same five lines and a summary marked incomplete, identical for
  // every job count, and exit 1.
  for (const char* jobs : {"1", "2", "8"}) {
    EXPECT_EQ(Scan({"--json", "--jobs", jobs, root}).out, one) << jobs;
    engine::ScanState state;
    StopAfterLines buffer(state, 5);
    std::ostream out(&buffer);
    std::ostringstream err;
    EXPECT_EQ(RunScanTool({"--json", "--jobs=" + std::string(jobs), root}, state, {out, err, false, nullptr}), 1);
    const std::string stopped = buffer.str();
    if (stoppedOne.empty()) stoppedOne = stopped;
    EXPECT_EQ(stopped, stoppedOne) << jobs << ": the same findings up to the stop, and the same counters";
    const auto lines = Lines(stopped);
    ASSERT_EQ(lines.size(), 6u) << stopped;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              std::vector<std::string>(oneLines.begin(), oneLines.begin() + 5));
    EXPECT_NE(lines[5].find("\"completed\":false"), std::string::npos);
  }
}

TEST(ScanTool, ExclusionsAndDotFolders) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("ex");
  home.WriteFile("ex/a.txt", kEicar);
  home.WriteFile("ex/b.log", kEicar);
  home.WriteFile("ex/node_modules/c.txt", kEicar);
  home.WriteFile("ex/.wine/drive_c/d.txt", kEicar);
  // Returns the number of lines minus the summary, which is the detection count here since every
  // file is EICAR, together with the summary total.
  auto detected = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    args.push_back(root);
    const ScanRun r = Scan(args);
    const auto lines = Lines(r.out);
    return std::make_pair(static_cast<int>(lines.size()) - 1, nlohmann::json::parse(lines.back())["summary"]["total"].get<int>());
  };
  // By default the dot folder .wine is skipped, giving 3 of 4; --all-folders includes it.
  EXPECT_EQ(detected({}), std::make_pair(3, 3));
  EXPECT_EQ(detected({"--all-folders"}), std::make_pair(4, 4));
  EXPECT_EQ(detected({"--exclude", "*.log"}), std::make_pair(2, 2));
  EXPECT_EQ(detected({"--exclude-dir=node_modules", "--exclude=" + root + "/a.*"}), std::make_pair(1, 1));
  // A file pattern that names a folder does not exclude the folder, so all three detections stay.
  EXPECT_EQ(detected({"--exclude", "node_modules"}), std::make_pair(3, 3)) << "a file pattern spares folders";

  // The stored list applies too: a folder by its path.
  ASSERT_TRUE(settings::SaveExclusions({{settings::Exclusion::Kind::Folder, root + "/node_modules"}}));
  EXPECT_EQ(detected({}), std::make_pair(2, 2));
  // An excluded path given on the command line is left out, not missing.
  const ScanRun r = Scan({"--exclude-dir", "ex", root});
  // Excluding by folder name also covers a command-line path with that name. It is neither scanned
  // nor reported missing, so the exit is 0 and standard error is empty.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(ScanTool, ALinkGivenAsAPathIsFollowed) {
  EngineSandbox home;
  const std::string target = home.WriteFile("real/eicar.txt", kEicar);
  const std::string fileLink = home.path() + "file-link.txt";
  const std::string folderLink = home.path() + "folder-link";
  ASSERT_EQ(::symlink(target.c_str(), fileLink.c_str()), 0);
  ASSERT_EQ(::symlink((home.path() + "real").c_str(), folderLink.c_str()), 0);
  // Links given on the command line are followed, and the reported paths keep the link path, with
  // the file's name appended under the folder link.
  const ScanRun r = Scan({"--json", fileLink, folderLink});
  EXPECT_EQ(r.code, 1);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_NE(lines[0].find("\"path\":\"" + fileLink + "\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"path\":\"" + folderLink + "/eicar.txt\""), std::string::npos);
}

TEST(ScanTool, TrustAddsFilesThatAreNeverReportedAgain) {
  EngineSandbox home;
  const std::string mine = home.WriteFile("mine/checkout/eicar-test.txt", kEicar);
  const std::string theirs = home.WriteFile("theirs.txt", kEicar + "\r\n");
  // Trust writes each readable file to Trusted.xvd in the home as md5|path and CRLF, and prints
  // one line per file. It exits 2 because one path is missing. Trusting the same file again prints
  // "already trusted".
  const ScanRun added = Scan({"--trust", mine, home.path() + "missing"});
  EXPECT_EQ(added.code, 2) << "a missing file is an error; the others are added";
  const std::string md5 = mLibrary::GetFileMD5(mine);
  EXPECT_EQ(added.out, "trusted  " + md5 + "  " + mine + "\n");
  EXPECT_EQ(quelm::test::ReadWholeFile(home.path() + "Trusted.xvd"), md5 + "|" + mine + "\r\n");
  EXPECT_EQ(Scan({"--trust", mine}).out, "already trusted  " + md5 + "  " + mine + "\n");

  // After the databases are unloaded, the trusted file passes. theirs.txt, whose trailing CRLF
  // gives it another MD5, is still reported.
  mInternalDatabase::UnloadDatabases();
  EXPECT_EQ(Scan({mine}).code, 0) << "trusted";
  const ScanRun both = Scan({"--json", home.path()});
  EXPECT_EQ(Lines(both.out).size(), 2u) << both.out;
  EXPECT_NE(both.out.find(theirs), std::string::npos);
}

TEST(ScanTool, SetOverridesASettingForTheRun) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("eicar.txt", kEicar);
  // --set takes the separate and the = form. With StringComparison off, EICAR passes.
  EXPECT_EQ(Scan({"--set", "StringComparison=0", eicar}).code, 0);
  EXPECT_EQ(Scan({"--set=StringComparison=1", eicar}).code, 1);
}

TEST(ScanTool, PathsThatAreNotUtf8GiveValidJson) {
  EngineSandbox home;
  const std::string odd = home.WriteFile(std::string("bad\xff\xfe-name.txt"), kEicar);
  const ScanRun r = Scan({"--json", odd});
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  const auto finding = nlohmann::json::parse(lines[0]);  // throws on invalid JSON
  EXPECT_EQ(finding["threat"], "EICAR-TestFile");
  // The raw bytes, so a script can act on the file.
  const std::string raw = odd;
  // Standard Base64 of the raw path bytes: each 3-byte group becomes 24 bits, k <= n writes n + 1
  // digits, and the rest of the four are =. A last group of one byte therefore gives two digits
  // and ==.
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (size_t i = 0; i < raw.size(); i += 3) {
    const size_t n = std::min<size_t>(3, raw.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(raw[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) base64 += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  EXPECT_EQ(finding["path_bytes"], base64);

  const ScanRun plain = Scan({"--json", home.WriteFile("plain-ü.txt", kEicar)});
  // path_bytes appears only when the path is not valid UTF-8.
  EXPECT_FALSE(nlohmann::json::parse(Lines(plain.out).at(0)).contains("path_bytes")) << "only when not UTF-8";
}

TEST(ScanTool, TextOutputEscapesControlCharacters) {
  EngineSandbox home;
  const std::string named = home.WriteFile("esc\x1b[2J\x9b" "c.txt", kEicar);
  // The missing path is 300 m plus an escape sequence. Its error echo is cut, so standard error
  // shows m characters followed by "..." and no escape byte.
  const ScanRun r = Scan({named, home.path() + std::string(300, 'm') + "\x1b[31m"});
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("esc\\x1B[2J\\x9Bc.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(std::string(20, 'm') + "...: no such file or folder"), std::string::npos) << r.err;
}

// A registry store that cannot be read stops the registry phase: no finding
// is made up from it, the run is not complete, and the exit status is 2.
TEST(ScanTool, AnUnreadableRegistryStoreIsNoEmptyRegistry) {
  // Each case spoils the user store file in its own way: filled with one byte, cut to 100 bytes,
  // or replaced by a folder.
  struct Case {
    const char* what;
    std::function<void(const std::string& store)> spoil;
  } cases[] = {
      {"garbage", [](const std::string& f) { std::ofstream(f, std::ios::binary) << std::string(4096, 'Z'); }},
      {"truncated",
       [](const std::string& f) { std::filesystem::resize_file(f, 100); }},
      {"a folder",
       [](const std::string& f) {
         std::filesystem::remove(f);
         std::filesystem::create_directory(f);
       }},
  };
  for (const Case& c : cases) {
    EngineSandbox home;
    // Each run is bracketed by ReopenStore so that it opens the file as it is on disk.
    ASSERT_EQ(Scan({"--registry", home.WriteFile("a.txt", "x")}).code, 0);  // the store exists
    mRegistry::ReopenStore();
    c.spoil(platform::UserRegistryFile());
    const ScanRun r = Scan({"--json", "--registry", home.WriteFile("b.txt", "x")});
    mRegistry::ReopenStore();
    EXPECT_EQ(r.code, 2) << c.what;
    EXPECT_NE(r.err.find("the registry was not scanned"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.out.find("\"finding\":\"registry\""), std::string::npos) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find("\"completed\":false"), std::string::npos) << c.what << ": " << r.out;
  }
  // In text mode the same failure appears in the output as "Registry not scanned" and an
  // incomplete run.
  EngineSandbox home;
  ASSERT_EQ(Scan({"--registry", home.WriteFile("a.txt", "x")}).code, 0);
  mRegistry::ReopenStore();
  std::ofstream(platform::UserRegistryFile(), std::ios::binary) << std::string(4096, 'Z');
  const ScanRun text = Scan({"--registry", home.WriteFile("b.txt", "x")});
  mRegistry::ReopenStore();
  EXPECT_NE(text.out.find("  Registry not scanned: The registry store "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" Scanning was not completed."), std::string::npos) << text.out;
}

TEST(ScanTool, AStoppedRunStillSummarises) {
  EngineSandbox home;
  home.WriteFile("t/a.txt", kEicar);
  engine::ScanState state;
  state.CancelRequested = true;  // as a Ctrl-C before the first file
  const ScanRun r = Scan({"--json", home.path() + "t"}, &state);
  const auto lines = Lines(r.out);
  // Only the summary line, marked incomplete, since no file was scanned.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"completed\":false"), std::string::npos);
}

TEST(ScanTool, TheRegistryPhaseOnACleanStore) {
  EngineSandbox home;
  const ScanRun r = Scan({"--registry", home.WriteFile("a.txt", "x")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

// A process filter that admits one PID, so the memory phase acts on that child alone.
mProcessLib::ProcessFilter Only(pid_t wanted) {
  return [wanted](int pid) { return pid == wanted; };
}

// The "process" line that --memory --json prints for a program it found
// running (size in whole KB, as in a detection line).
std::string ProcessLine(const std::string& threat, const std::string& type, const std::string& path, pid_t pid) {
  // size is file_size / 1024 rounded down; a 3000-byte program shows "2".
  return "{\"finding\":\"process\",\"threat\":\"" + threat + "\",\"type\":\"" + type +
         "\",\"method\":\"Database Method\",\"path\":\"" + path + "\",\"size\":\"" +
         std::to_string(std::filesystem::file_size(path) / 1024) + "\",\"pid\":" + std::to_string(pid) +
         ",\"ended\":true}";
}

// The memory phase lists nothing, but the command line tells what it ended.
TEST(ScanTool, MemoryPrintsTheProcessesItEnds) {
  EngineSandbox scratch;
  // Two programs with their own contents. Their MD5s go into the sandbox database as a Trojan
  // named Test.A and a Worm named Test.B.
  const std::string json = quelm::test::UniqueSleeper(scratch.path(), "infected-a");
  const std::string text = quelm::test::UniqueSleeper(scratch.path(), "infected-b");
  EngineSandbox home(mLibrary::GetFileMD5(json) + "|Trojan|Test.A\r\n" + mLibrary::GetFileMD5(text) + "|Worm|Test.B\r\n");
  ChildProcesses children;  // posix_spawn returns once they run their programs
  const pid_t a = children.Start({json, "30"});
  const pid_t b = children.Start({text, "30"});
  // Only a is admitted, so b keeps running until the text-mode run admits it.
  const ScanRun r = Scan({"--memory", "--json"}, nullptr, Only(a));
  EXPECT_EQ(r.code, 1) << "a found process counts as found";
  EXPECT_TRUE(WaitProcessEnded(a, std::chrono::seconds(10)));
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], ProcessLine("Test.A", "Trojan", json, a));
  // total and scanned stay 0 because no files were given; processes counts the one that was ended.
  EXPECT_EQ(lines[1], "{\"summary\":{\"total\":0,\"scanned\":0,\"inaccessible\":0,\"detected\":0,\"processes\":1,"
                      "\"completed\":true}}");
  const ScanRun t = Scan({"--memory"}, nullptr, Only(b));
  EXPECT_NE(t.out.find("PROCESS   Test.B [Worm]  " + text + "  (process " + std::to_string(b) + " ended, Database Method)\n"),
            std::string::npos)
      << t.out;
  EXPECT_TRUE(WaitProcessEnded(b, std::chrono::seconds(10)));
}

// A Windows program under Wine is found as its .exe.
TEST(ScanTool, MemoryShowsAWindowsProgramByItsExePath) {
  WineSession& wine = WineSession::Shared();
  if (!wine.skip().empty()) GTEST_SKIP() << wine.skip();
  const std::string exe = wine.UniqueProgram("Infected.exe");
  // The Wine program is matched by its sampled checksum, given as the second EngineSandbox
  // argument.
  EngineSandbox home("", mLibrary::GetSampledChecksum(exe) + "|Worm|Test.Wine\r\n");
  const pid_t pid = wine.Run({exe});
  // Waits until the process has the .exe mapped so that the memory phase can find it.
  ASSERT_TRUE(WineSession::WaitMapped(pid, {exe}, std::chrono::seconds(60))) << wine.LogTail();
  const ScanRun r = Scan({"--memory", "--json"}, nullptr, Only(pid));
  EXPECT_EQ(r.code, 1);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], ProcessLine("Test.Wine", "Worm", exe, pid));
  EXPECT_TRUE(WaitProcessEnded(pid, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace cli
