/*
 * Tests the quarantine store: moving a file into a container in the quarantine folder, reading
 * container headers back, listing, restoring and deleting, plus the quarantine and scan
 * command-line tools built on it. Each test gets a private home (TempHome or EngineSandbox), and
 * some point QUELMAV_HOME at an NTFS image, skipping when no image can be made. A FixedClock and a
 * ScriptedRandom pin down container names, and Containers() inspects the folder directly.
 * DuringTheCopy hooks the message pump to change a source partway through a copy, and
 * WorkingFolder switches the process's working folder for a scope. Tool runs the quarantine
 * command in-process and captures its exit code and both streams.
 */
#include "quarantine/mQuarantine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cli/QuarantineTool.h"
#include "cli/ScanTool.h"
#include "fs/mLibrary.h"
#include "platform/Attributes.h"
#include "services/MessagePump.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/NtfsImage.h"
#include "tests/support/ScriptedServices.h"

namespace mQuarantine {
namespace {

namespace fs = std::filesystem;
using quelm::test::EngineSandbox;
using quelm::test::NtfsImage;
using quelm::test::ReadWholeFile;
using quelm::test::TempHome;

using quelm::test::FixedClock;
using quelm::test::ScriptedRandom;

// 27 June 2010, 15:30:45 local time.
std::time_t June27() {
  std::tm t{};
  // tm_year counts years from 1900 and tm_mon counts months from zero, so 110 and 5 mean 2010 and
  // June.
  t.tm_year = 110;
  t.tm_mon = 5;
  t.tm_mday = 27;
  t.tm_hour = 15;
  t.tm_min = 30;
  t.tm_sec = 45;
  // A negative tm_isdst lets mktime work out whether summer time applies on that date.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::tm LocalTimeForTest(std::time_t t) {
  std::tm tm{};
  // localtime_r fills this caller-owned struct; the header-length test below passes it to
  // ContainerHeader for the fixed clock's time.
  localtime_r(&t, &tm);
  return tm;
}

std::vector<std::string> Containers() {
  std::vector<std::string> names;
  // A quarantine folder that has not been made yet means no containers, not an iterator error.
  if (!fs::exists(QuarantineFolder())) return names;
  for (const auto& e : fs::directory_iterator(QuarantineFolder())) {
    // Only regular files directly in the folder count, so the .incoming subfolder is never
    // reported as a container.
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  return names;
}

TEST(QuarantineFile, TenBytesStayElevenMakeAContainer) {
  TempHome home;
  FixedClock clock;
  clock.now = June27();
  // The single scripted draw, 17/255 plus a tiny amount, sets the tail of the container name: the
  // expected 10062715304517 is the clock's 2010-06-27 15:30:45 as digits, followed by 17.
  ScriptedRandom random({17.0 / 255.0 + 1e-9});
  const std::string ten = home.WriteFile("ten.bin", "0123456789");
  // Ten bytes is the largest size refused; the refusal leaves the source in place and makes no
  // container.
  EXPECT_FALSE(QuarantineFile("T", "Worm", ten, clock, random).status.ok());
  EXPECT_TRUE(fs::exists(ten));
  EXPECT_TRUE(Containers().empty());

  const std::string eleven = home.WriteFile("eleven.bin", "0123456789A");
  const auto r = QuarantineFile("Threat.Name", "Worm", eleven, clock, random);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_EQ(r.path, QuarantineFolder() + "10062715304517.qlm");
  // Layout traced for the 11-byte body "0123456789A": threat name, type and date, each ending in
  // NUL (11+1+4+1+17+1 = 35 bytes), then the source path and two NULs; the body follows with its
  // last five bytes "6789A" ahead of its first six "012345".
  EXPECT_EQ(ReadWholeFile(r.path), std::string("Threat.Name\0Worm\0" "27/06/2010, 15:30\0", 35) + eleven +
                                       std::string(2, '\0') + "6789A" + "012345");
  EXPECT_FALSE(fs::exists(eleven));
  // Neither group nor others may have any access to the container.
  EXPECT_EQ(fs::status(r.path).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// Content fingerprint, used to compare a file before quarantine with the file after restore.
std::string Md5(const std::string& path) { return mLibrary::GetFileMD5(path); }

TEST(RestoreQuarantine, RoundTrips) {
  TempHome home;
  // Sizes run from 11 bytes, the smallest accepted, up to 100 MiB.
  for (size_t size : {size_t{11}, size_t{12}, size_t{1} << 20, size_t{100} << 20}) {
    std::string bytes(size, '\0');
    // Each byte comes from its index through a multiply and a shift, so the content is not uniform
    // and a misplaced block would change the MD5.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string path = home.WriteFile("data/file.bin", bytes);
    const std::string before = Md5(path);
    bytes.clear();
    const auto q = QuarantineFile("X", "Virus", path);
    ASSERT_TRUE(q.status.ok()) << size << ": " << q.status.message();
    ASSERT_FALSE(fs::exists(path));
    // The whole source folder is removed to check that restore rebuilds it from the stored path.
    fs::remove_all(home.path() + "data");  // restore recreates the folder
    const auto r = RestoreQuarantine(q.path, "");
    ASSERT_TRUE(r.status.ok()) << size << ": " << r.status.message();
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(Md5(path), before) << size;
    EXPECT_FALSE(fs::exists(q.path)) << "the container goes after the restore";
  }
}

TEST(RestoreQuarantine, IntoAnotherFolder) {
  TempHome home;
  const std::string path = home.WriteFile("gone/deep/report.doc", "quarterly figures");
  const auto q = QuarantineFile("X", "Virus", path);
  ASSERT_TRUE(q.status.ok());
  fs::remove_all(home.path() + "gone");
  const std::string elsewhere = home.MakeFolder("elsewhere");
  // Restoring into another folder keeps only the file name from the stored path, as the expected
  // elsewhere/report.doc shows.
  const auto r = RestoreQuarantine(q.path, elsewhere);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_EQ(r.path, elsewhere + "/report.doc");
  EXPECT_EQ(ReadWholeFile(r.path), "quarterly figures");
  EXPECT_TRUE(fs::is_directory(home.path() + "gone/deep")) << "the source folder is created as well";
}

TEST(ListQuarantine, OnlyReadableHeaders) {
  TempHome home;
  const auto q = QuarantineFile("EICAR-TestFile", "Script", home.WriteFile("a.com", "0123456789ABC"));
  ASSERT_TRUE(q.status.ok());
  EnsureQuarantineFolder();
  // Two thousand bytes with no double NUL contain no header, so this file is not listed.
  home.WriteFile("Quelm-Quarantine-Zone/no-header.qlm", std::string(2000, 'x'));
  // The double NUL sits at bytes 1023 and 1024, so it ends one byte past the header window and the
  // file is left out.
  home.WriteFile("Quelm-Quarantine-Zone/late-header.qlm", std::string(1023, 'x') + std::string(2, '\0'));
  // The .txt name does not matter: a double NUL near the start is enough to list the file.
  home.WriteFile("Quelm-Quarantine-Zone/other.txt", std::string("a\0b\0c\0d\0\0rest", 14));
  home.WriteFile("Quelm-Quarantine-Zone/empty.qlm", "");
  home.WriteFile("Quelm-Quarantine-Zone/one.qlm", "x");
  home.MakeFolder("Quelm-Quarantine-Zone/sub");
  const auto entries = ListQuarantine();
  std::vector<std::string> listed;
  for (const auto& e : entries) listed.push_back(fs::path(e.QuarantinePath).filename().string());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{fs::path(q.path).filename().string(), "empty.qlm", "one.qlm", "other.txt"}))
      << "any file with a double NUL early on, whatever its name; short files read as NULs";
  // Short files are listed but cannot be restored, and a failed restore leaves the container where
  // it was.
  for (const char* tiny : {"empty.qlm", "one.qlm"}) {
    EXPECT_FALSE(RestoreQuarantine(QuarantineFolder() + tiny, "").status.ok());
    EXPECT_TRUE(fs::exists(QuarantineFolder() + tiny));
  }
}

TEST(QuarantineFile, ANameClashDrawsAgain) {
  TempHome home;
  FixedClock clock;
  clock.now = June27();
  // Both quarantines use the same clock and the same first draw, so the second one first lands on
  // the name the first one already holds.
  ScriptedRandom same({0.5});
  const auto a = QuarantineFile("A", "Worm", home.WriteFile("a.bin", "first file!!"), clock, same);
  ScriptedRandom again({0.5, 0.5, 0.9});
  const auto b = QuarantineFile("B", "Worm", home.WriteFile("b.bin", "second file!"), clock, again);
  ASSERT_TRUE(a.status.ok() && b.status.ok());
  EXPECT_NE(a.path, b.path);
  // The first container still carries its own threat name, so it was not overwritten.
  EXPECT_EQ(ReadQuarantineHeader(a.path)->ThreatCode, "A") << "the first container was not replaced";
  // 0.9 × 255 = 229.5, and the expected name ends in 229, placed after the same time stamp.
  EXPECT_EQ(fs::path(b.path).filename(), "100627153045229.qlm");
}

TEST(QuarantineFolder, AttributesResetOnTheNextQuarantine) {
  NtfsImage ntfs;
  // DOS attributes need a file system that keeps them, so without an NTFS image the test is
  // skipped.
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  TempHome home;
  ::setenv("QUELMAV_HOME", (ntfs.root() + "state").c_str(), 1);
  // QuarantineFolder ends with a slash; dropping it gives the folder's own path for the attribute
  // calls.
  const std::string folder = QuarantineFolder().substr(0, QuarantineFolder().size() - 1);
  ASSERT_TRUE(QuarantineFile("X", "Worm", home.WriteFile("a.bin", "0123456789AB")).status.ok());
  EXPECT_EQ(platform::GetDosAttributes(folder), 16 | 2 | 4);
  // Overwrites the attributes so the next quarantine has to put them back; only 16 reads back
  // afterwards.
  ASSERT_TRUE(platform::SetDosAttributes(folder, 128));
  EXPECT_EQ(platform::GetDosAttributes(folder), 16);
  ASSERT_TRUE(QuarantineFile("X", "Worm", home.WriteFile("b.bin", "0123456789AB")).status.ok());
  EXPECT_EQ(platform::GetDosAttributes(folder), 16 | 2 | 4);
}

TEST(QuarantineFile, ResettingTheAttributesIsNoChangeOfTheSource) {
  NtfsImage ntfs;
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  TempHome home;
  // The source sits on the NTFS image so it can carry DOS attribute bits that a plain Unix file
  // cannot.
  const std::string stick = ntfs.root() + "autorun.exe";
  { std::ofstream(stick, std::ios::binary) << "MZ a worm on a stick"; }
  // Sets several attribute bits before the move; quarantine and restore must still succeed and
  // give back the same content.
  ASSERT_TRUE(platform::SetDosAttributes(stick, 1 | 2 | 4 | 32));
  const auto q = QuarantineFile("Worm.Stick", "Worm", stick);
  ASSERT_TRUE(q.status.ok()) << q.status.message();
  EXPECT_FALSE(fs::exists(stick));
  ASSERT_TRUE(RestoreQuarantine(q.path, "").status.ok());
  EXPECT_EQ(ReadWholeFile(stick), "MZ a worm on a stick");
}

TEST(QuarantineFile, AFullDiskLeavesTheSourceAndNoContainer) {
  NtfsImage ntfs(8);
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  TempHome home;
  // The 12 MiB source is written to the ordinary home before the state folder is moved onto the
  // small image.
  const std::string big = home.WriteFile("big.iso", std::string(12 << 20, 'b'));
  ::setenv("QUELMAV_HOME", (ntfs.root() + "state").c_str(), 1);
  // With the state on the small image, writing the container runs out of room.
  const auto r = QuarantineFile("X", "Worm", big);
  EXPECT_FALSE(r.status.ok());
  EXPECT_NE(r.status.message().find("cannot write the container"), std::string::npos) << r.status.message();
  EXPECT_EQ(fs::file_size(big), size_t{12} << 20) << "the source is untouched";
  EXPECT_TRUE(ListQuarantine().empty());
  // The store's .incoming subfolder must be empty after the failure.
  EXPECT_TRUE(fs::is_empty(QuarantineFolder() + ".incoming")) << "no partial file is left";
}

TEST(RestoreQuarantine, AReadOnlyDestinationKeepsTheContainer) {
  // A read-only image serves as the restore target.
  NtfsImage readOnly(8, true);
  if (!readOnly.ok()) GTEST_SKIP() << readOnly.why();
  TempHome home;
  const auto q = QuarantineFile("X", "Worm", home.WriteFile("a.bin", "0123456789AB"));
  ASSERT_TRUE(q.status.ok());
  const auto r = RestoreQuarantine(q.path, readOnly.root());
  EXPECT_FALSE(r.status.ok());
  // The failed restore leaves the container in place.
  EXPECT_TRUE(fs::exists(q.path));
  EXPECT_TRUE(RestoreQuarantine(q.path, "").status.ok()) << "and it can still be restored later";
}

// Exit code and both captured streams of one tool run.
struct ToolRun {
  int code;
  std::string out, err;
};
ToolRun Tool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // The quarantine command runs in this process with string streams for output, so no terminal or
  // child process is involved.
  const int code = cli::RunQuarantineTool(args, out, err);
  return {code, out.str(), err.str()};
}

// A file name is outside text: it must not drive the terminal, and its raw
// bytes reach a script even when they are not UTF-8.
TEST(QuarantineTool, ListShowsOutsideTextSafely) {
  TempHome home;
  // The file name carries an escape byte, a BEL byte and a lone 0xFF byte.
  const std::string file = home.WriteFile("x/evil\x1b]0;pwned\x07\xff.exe", "MZ suspicious body");
  ASSERT_EQ(Tool({"add", file}).code, 0);
  const ToolRun text = Tool({"list"});
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
  // In text output each such byte shows as \x followed by two upper-case hex digits.
  EXPECT_NE(text.out.find("evil\\x1B]0;pwned\\x07\\xFF.exe"), std::string::npos) << text.out;
  const ToolRun json = Tool({"list", "--json"});
  // The JSON output gives the raw name bytes in a separate source_bytes field.
  EXPECT_NE(json.out.find("\"source_bytes\":\""), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << json.out;
}

TEST(QuarantineTool, CommandsAndErrors) {
  TempHome home;
  const std::string file = home.WriteFile("x/suspect.exe", "MZ suspicious body");
  ToolRun add = Tool({"add", file});
  ASSERT_EQ(add.code, 0) << add.err;
  const auto entries = ListQuarantine();
  ASSERT_EQ(entries.size(), 1u);
  // A file the user adds by hand gets this fixed threat name and type.
  EXPECT_EQ(entries[0].ThreatCode, "Suspicious by USER");
  EXPECT_EQ(entries[0].ThreatType, "Suspected");
  const std::string name = fs::path(entries[0].QuarantinePath).filename().string();
  const ToolRun list = Tool({"list", "--json"});
  // The JSON entry starts with container, threat and type, in that order.
  EXPECT_NE(list.out.find("{\"container\":\"" + name + "\",\"threat\":\"Suspicious by USER\",\"type\":\"Suspected\""),
            std::string::npos)
      << list.out;
  struct Bad {
    std::vector<std::string> args;
    int code;
    const char* message;
  } bad[] = {
      {{}, 2, "a command is needed"},
      {{"frob"}, 2, "unknown command"},
      {{"add"}, 2, "add takes one file"},
      {{"add", home.path() + "none"}, 1, "no such file"},
      {{"add", home.WriteFile("tiny", "12345")}, 1, "10 bytes or less"},
      {{"restore", "nothing.qlm"}, 1, "not a quarantine container"},
      {{"restore", file}, 1, "not in the quarantine folder"},
      {{"restore", name, "--to", home.path() + "missing"}, 1, "no such folder"},
      {{"restore", name, "--to"}, 2, "restore takes a container and optionally --to FOLDER and --replace"},
      {{"restore", name, "--replace", "--replace"}, 2, "restore takes a container"},
      {{"restore"}, 2, "restore takes a container"},
      {{"delete", "/etc/hostname"}, 1, "not in the quarantine folder"},
      {{"list", "--xml"}, 2, "list takes only --json"},
  };
  // Code 2 marks a malformed command line and 1 a well-formed command that failed; each row's
  // message must appear in the error stream.
  for (const Bad& b : bad) {
    const ToolRun r = Tool(b.args);
    EXPECT_EQ(r.code, b.code) << b.message;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << b.message << " in: " << r.err;
  }
  // None of the failed restores in the table removed the container, so it still restores here.
  EXPECT_EQ(Tool({"restore", name, "--to", home.MakeFolder("back")}).code, 0);
  EXPECT_EQ(ReadWholeFile(home.path() + "back/suspect.exe"), "MZ suspicious body");
  ASSERT_EQ(Tool({"add", home.path() + "back/suspect.exe"}).code, 0);
  // The restore removed the earlier container, so the only entry left is the new one.
  const std::string second = fs::path(ListQuarantine()[0].QuarantinePath).filename().string();
  EXPECT_EQ(Tool({"delete", second}).code, 0);
  EXPECT_TRUE(ListQuarantine().empty());
}

TEST(ScanTool, QuarantinesWhatItFinds) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("t/eicar.com", quelm::test::kEicar);
  engine::ScanState state;
  std::ostringstream out, err;
  // Exit code 1 reports that something was found, even though it was quarantined.
  EXPECT_EQ(cli::RunScanTool({"--quarantine", home.path() + "t"}, state, {out, err, false}), 1);
  EXPECT_FALSE(fs::exists(eicar));
  const auto entries = ListQuarantine();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ThreatCode, "EICAR-TestFile");
  EXPECT_EQ(entries[0].ThreatType, "Script");
  // The stored origin is the path as it was scanned.
  EXPECT_EQ(entries[0].SourceOrigin, eicar);
  EXPECT_NE(err.str().find("quarantined " + eicar), std::string::npos);
}


// The faults below were found by attacking the store; each test is named
// after the fault it keeps away.

// Runs in `folder` for the life of the object.
class WorkingFolder {
 public:
  // Remembers the current folder before switching, and the destructor switches back, so later
  // tests see the original working folder.
  explicit WorkingFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Runs `step` once, at the first point where the store lets windows process
// their events (during the copy).
class DuringTheCopy {
 public:
  explicit DuringTheCopy(std::function<void()> step) {
    // The hook runs on every pump call; done_ lets only the first call run step. The lambda
    // captures this, so the object must stay where it was built.
    services::SetMessagePump([this, step] {
      if (!done_) step();
      done_ = true;
    });
  }
  // Clearing the hook keeps copies made in later tests free of the step.
  ~DuringTheCopy() { services::SetMessagePump(nullptr); }

 private:
  bool done_ = false;
};

struct stat StatOf(const std::string& path) {
  // lstat describes a link itself rather than its target; if the call fails, the zeroed struct is
  // returned.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

TEST(QuarantineFile, RelativePathRestoredFromAnotherFolder) {
  TempHome home;
  const std::string folder = home.MakeFolder("work");
  home.WriteFile("work/doc.txt", "the minutes of the meeting");
  std::string name;
  {
    WorkingFolder here(folder);
    // A relative path, as a user would type it on the command line.
    const ToolRun add = Tool({"add", "doc.txt"});
    ASSERT_EQ(add.code, 0) << add.err;
    ASSERT_EQ(ListQuarantine().size(), 1u);
    EXPECT_EQ(ListQuarantine()[0].SourceOrigin, folder + "/doc.txt") << "stored as a full path";
    name = fs::path(ListQuarantine()[0].QuarantinePath).filename().string();
  }
  // From another working folder, the restore still goes to the stored full path, not to a path
  // relative to here.
  WorkingFolder elsewhere(home.MakeFolder("elsewhere"));
  const ToolRun restore = Tool({"restore", name});
  ASSERT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(ReadWholeFile(folder + "/doc.txt"), "the minutes of the meeting");
  EXPECT_FALSE(fs::exists(home.path() + "elsewhere/doc.txt"));
}

TEST(QuarantineFile, HeadersThatWouldNotReadBackAreRefused) {
  TempHome home;
  FixedClock clock;
  clock.now = June27();
  // A path whose header just fits, and one byte more: the double NUL must
  // end within the first 1024 bytes.
  const std::string base = home.MakeFolder("deep");
  // Length of the header with an empty path, built for the same clock time, so the lengths below
  // are exactly the room left in kHeaderWindow.
  const size_t fixed = ContainerHeader("Long", "Worm", LocalTimeForTest(clock.now), "").size();
  auto pathOfLength = [&](size_t n) {
    std::string path = base;
    while (path.size() + 201 < n) path += "/" + std::string(200, 'd');
    fs::create_directories(path);
    // Trace with a 40-character base and n = 1200: folders bring the path to 241, 442, 643, 844
    // and 1045; 1045 + 201 ≥ 1200 stops the loop, and the file name takes 1200 − 1045 − 1 = 154
    // characters.
    return path + "/" + std::string(n - path.size() - 1, 'f');
  };
  const std::string fits = pathOfLength(kHeaderWindow - fixed);
  const std::string tooLong = pathOfLength(kHeaderWindow - fixed + 1);
  struct Case {
    const char* fault;
    std::string code, type, path;
    const char* message;  // empty: accepted
  } cases[] = {
      {"a header that just fits", "Long", "Worm", fits, ""},
      {"a path one byte too long", "Long", "Worm", tooLong, "too long for the quarantine"},
      {"a 1,200-byte path", "Long", "Worm", pathOfLength(1200), "too long for the quarantine"},
      {"a NUL in the threat name", std::string("Bad\0Name", 8), "Worm", home.path() + "nul.bin",
       "the threat name holds a NUL character"},
      {"a NUL in the threat type", "Bad", std::string("Wo\0rm", 5), home.path() + "nul2.bin",
       "the threat type holds a NUL character"},
      {"an empty threat type", "Bad", "", home.path() + "empty-type.bin", "the threat type is empty"},
  };
  for (const Case& c : cases) {
    { std::ofstream(c.path, std::ios::binary) << "content of the file"; }
    ASSERT_TRUE(fs::exists(c.path)) << c.fault;
    // DefaultRandom is enough here because these cases do not check the container name.
    const auto r = QuarantineFile(c.code, c.type, c.path, clock, services::DefaultRandom());
    if (*c.message == '\0') {
      ASSERT_TRUE(r.status.ok()) << c.fault << ": " << r.status.message();
      // In the case that fits, the header must give back the full path.
      EXPECT_EQ(ReadQuarantineHeader(r.path)->SourceOrigin, c.path) << c.fault;
      ASSERT_TRUE(RestoreQuarantine(r.path, "").status.ok()) << c.fault;
      EXPECT_EQ(ReadWholeFile(c.path), "content of the file") << c.fault;
      continue;
    }
    EXPECT_FALSE(r.status.ok()) << c.fault;
    EXPECT_NE(r.status.message().find(c.message), std::string::npos) << c.fault << ": " << r.status.message();
    // A refused case leaves the source intact and no container behind.
    EXPECT_EQ(ReadWholeFile(c.path), "content of the file") << c.fault << ": the source stays";
    EXPECT_TRUE(Containers().empty()) << c.fault;
  }
}

TEST(QuarantineFile, SourceChangedDuringTheCopyStays) {
  TempHome home;
  // A 3 MiB source; each change is made from the pump hook, which runs during the copy.
  const std::string content(3 << 20, 'x');
  struct Case {
    const char* fault;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"appended to", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more log lines"; }},
      {"rewritten in place",
       [](const std::string& p) {
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(10);
         f << "y";
         f.close();
         // The rewrite keeps the size, and the modification time moves forward five seconds, so
         // the change shows in the time as well as in one byte.
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
       }},
      {"replaced by another file",
       [](const std::string& p) {
         // A new file of the same size and content is renamed over the source, so only the file
         // itself, not its bytes, differs.
         std::ofstream(p + ".new", std::ios::binary) << std::string(3 << 20, 'x');
         fs::rename(p + ".new", p);
       }},
  };
  for (const Case& c : cases) {
    const std::string path = home.WriteFile("growing.log", content);
    // The change runs inside the first pump call, in the middle of the copy.
    DuringTheCopy during([&] { c.change(path); });
    const auto r = QuarantineFile("X", "Worm", path);
    EXPECT_FALSE(r.status.ok()) << c.fault;
    EXPECT_NE(r.status.message().find("changed while it was being copied"), std::string::npos)
        << c.fault << ": " << r.status.message();
    EXPECT_TRUE(fs::exists(path)) << c.fault << ": the source stays";
    EXPECT_TRUE(Containers().empty()) << c.fault << ": no container is left";
    // Nothing partial is left in .incoming.
    EXPECT_TRUE(fs::is_empty(QuarantineFolder() + ".incoming")) << c.fault;
  }
}

TEST(QuarantineFile, ASourceThatCannotBeDeletedLeavesNoContainer) {
  TempHome home;
  const std::string path = home.WriteFile("locked.bin", "locked content, not deleted");
  const int fd = ::open(path.c_str(), O_RDONLY);
  // FS_IMMUTABLE_FL makes the kernel refuse to delete or change the file; setting it needs
  // privileges and a file system that keeps the flag.
  int flags = FS_IMMUTABLE_FL;
  const bool immutable = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (!immutable) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "cannot make a file immutable here (needs root and a file system that keeps the flag)";
  }
  const auto r = QuarantineFile("X", "Worm", path);
  // The flag is cleared before any check, so the home folder can be removed whatever the checks
  // find.
  flags = 0;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_FALSE(r.status.ok());
  EXPECT_NE(r.status.message().find("cannot be deleted, so it stays where it was"), std::string::npos)
      << r.status.message();
  // No container path is returned after the refusal.
  EXPECT_TRUE(r.path.empty());
  EXPECT_EQ(ReadWholeFile(path), "locked content, not deleted");
  EXPECT_TRUE(Containers().empty()) << "the file is never in two places";
}

TEST(QuarantineFile, APathThroughALinkIsRefused) {
  TempHome home;
  const std::string real = home.MakeFolder("real");
  const std::string file = home.WriteFile("real/evil.com", "a detected program");
  // One path runs through a linked folder; the other is itself a link to the file.
  fs::create_directory_symlink(real, home.path() + "link");
  fs::create_symlink(file, home.path() + "direct.com");
  for (const std::string& path : {home.path() + "link/evil.com", home.path() + "direct.com"}) {
    const auto r = QuarantineFile("X", "Worm", path);
    EXPECT_FALSE(r.status.ok()) << path;
    EXPECT_NE(r.status.message().find("is a symbolic link"), std::string::npos) << r.status.message();
  }
  EXPECT_EQ(ReadWholeFile(file), "a detected program");
  // The link is left as it was, not replaced or followed.
  EXPECT_TRUE(fs::is_symlink(home.path() + "direct.com"));
  EXPECT_TRUE(Containers().empty());
}

TEST(ScanTool, AFailedMoveIsReportedAsAFailure) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("real/evil.com", quelm::test::kEicar);
  fs::create_directory_symlink(home.path() + "real", home.path() + "link");
  engine::ScanState state;
  std::ostringstream out, err;
  const std::string through = home.path() + "link/evil.com";
  // A failed move makes the run exit with 1 and print an error line, with no "quarantined" line.
  EXPECT_EQ(cli::RunScanTool({"--quarantine", through}, state, {out, err, false}), 1);
  EXPECT_NE(err.str().find("could not quarantine " + through + ": "), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("quarantined " + through), std::string::npos) << err.str();
  EXPECT_TRUE(fs::exists(eicar));
  EXPECT_TRUE(ListQuarantine().empty());
}

TEST(RestoreQuarantine, NeverThroughAFolderSwappedForALink) {
  TempHome home;
  struct Case {
    const char* fault;
    std::string relative;  // the quarantined file, below the home folder
    bool intoTarget;       // restore into home/target (itself made a link)
  } cases[] = {
      {"the source folder swapped for a link", "docs/report.txt", false},
      {"a missing folder below a link", "docs/sub/report.txt", false},
      {"a target folder that is a link", "docs/report.txt", true},
  };
  for (const Case& c : cases) {
    const std::string path = home.WriteFile(c.relative, "quarterly figures");
    const auto q = QuarantineFile("X", "Virus", path);
    ASSERT_TRUE(q.status.ok()) << c.fault << ": " << q.status.message();
    const std::string outside = home.MakeFolder("outside");
    if (c.intoTarget) {
      // For a restore into target, target is a link to outside.
      fs::create_directory_symlink(outside, home.path() + "target");
    } else {
      fs::remove_all(home.path() + "docs");
      // In the other cases docs is replaced by a link to outside after the quarantine, so the
      // stored path now runs through a link.
      fs::create_directory_symlink(outside, home.path() + "docs");
    }
    const auto r = RestoreQuarantine(q.path, c.intoTarget ? home.path() + "target" : "");
    EXPECT_FALSE(r.status.ok()) << c.fault;
    EXPECT_NE(r.status.message().find("is a symbolic link"), std::string::npos) << c.fault << ": " << r.status.message();
    EXPECT_TRUE(fs::is_empty(outside)) << c.fault << ": nothing was written or made through the link";
    EXPECT_TRUE(fs::exists(q.path)) << c.fault << ": the container stays";
    // Removes the link first, then any real docs folder and the outside folder, so the next case
    // starts fresh; the container goes through the store.
    fs::remove(home.path() + (c.intoTarget ? "target" : "docs"));
    fs::remove_all(home.path() + "docs");
    fs::remove_all(outside);
    ASSERT_TRUE(DeleteQuarantine(q.path).ok());
  }
}

TEST(RestoreQuarantine, AnExistingDestinationIsReplacedOnlyWhenAsked) {
  TempHome home;
  const std::string path = home.WriteFile("notes.txt", "the quarantined notes");
  const auto q = QuarantineFile("X", "Virus", path);
  ASSERT_TRUE(q.status.ok());
  // A newer file now sits at the stored path.
  home.WriteFile("notes.txt", "newer notes written since");
  const auto refused = RestoreQuarantine(q.path, "");
  // The refusal carries the Exists code, and its path names the file that is in the way.
  EXPECT_EQ(refused.status.code(), services::Status::Code::Exists);
  EXPECT_EQ(refused.path, path);
  EXPECT_EQ(ReadWholeFile(path), "newer notes written since");
  EXPECT_TRUE(fs::exists(q.path));

  const std::string name = fs::path(q.path).filename().string();
  const ToolRun cli = Tool({"restore", name});
  EXPECT_EQ(cli.code, 1);
  // The CLI reports the container, the file in the way and the --replace hint in one line.
  EXPECT_EQ(cli.err, "quelmav-quarantine: " + name + " was not restored: " + path +
                         " already exists (--replace replaces it)\n");
  EXPECT_EQ(ReadWholeFile(path), "newer notes written since");
  // With --replace the newer file is overwritten and the container removed.
  const ToolRun replaced = Tool({"restore", name, "--replace"});
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  EXPECT_EQ(ReadWholeFile(path), "the quarantined notes");
  EXPECT_FALSE(fs::exists(q.path));
}

TEST(RestoreQuarantine, KeyFileComesBackOwnerOnly) {
  TempHome home;
  // Under umask 022 a plainly created file could not get 0664's group-write bit, so that case
  // checks that restore sets the exact mode.
  const mode_t previousMask = ::umask(022);
  struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"id_ed25519", 0600}, {"script.sh", 0751}, {"shared.txt", 0664}};
  // A modification time 400 days in the past, so a restore that stamped the current time would
  // show.
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const Case& c : cases) {
    const std::string path = home.WriteFile(std::string("keys/") + c.name, "-----BEGIN KEY----- secret");
    ::chmod(path.c_str(), c.mode);
    fs::last_write_time(path, past);
    const bool root = ::geteuid() == 0;
    // Only root can give the file another owner, so the owner is checked only then.
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    }
    const struct stat before = StatOf(path);
    const auto q = QuarantineFile("X", "Spyware", path);
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    ASSERT_TRUE(RestoreQuarantine(q.path, "").status.ok());
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.name;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
    if (root) {
      EXPECT_EQ(after.st_uid, 4321u) << c.name;
    }
  }
  // A container whose attributes were lost restores owner-only.
  const std::string path = home.WriteFile("plain.txt", "world-readable before");
  ::chmod(path.c_str(), 0644);
  const auto q = QuarantineFile("X", "Spyware", path);
  ASSERT_TRUE(q.status.ok());
  char mode[8] = {};
  // The mode is kept in an extended attribute as four octal digits of text.
  EXPECT_EQ(::getxattr(q.path.c_str(), kModeAttribute, mode, sizeof mode - 1), 4);
  EXPECT_STREQ(mode, "0644");
  // Removing the mode, owner and time attributes leaves the container nothing to restore them
  // from.
  for (const char* a : {kModeAttribute, kOwnerAttribute, kTimeAttribute}) ::removexattr(q.path.c_str(), a);
  ASSERT_TRUE(RestoreQuarantine(q.path, "").status.ok());
  // With no stored mode, the restored file gets 0600 instead of its old 0644.
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
  ::umask(previousMask);
}

}  // namespace
}  // namespace mQuarantine
