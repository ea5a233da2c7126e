#include "quarantine/mQuarantine.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <deque>
#include <filesystem>
#include <sstream>

#include "cli/QuarantineTool.h"
#include "cli/ScanTool.h"
#include "fs/mLibrary.h"
#include "platform/Attributes.h"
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
  t.tm_year = 110;
  t.tm_mon = 5;
  t.tm_mday = 27;
  t.tm_hour = 15;
  t.tm_min = 30;
  t.tm_sec = 45;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::vector<std::string> Containers() {
  std::vector<std::string> names;
  if (!fs::exists(QuarantineFolder())) return names;
  for (const auto& e : fs::directory_iterator(QuarantineFolder())) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  return names;
}

TEST(QuarantineFile, TenBytesStayElevenMakeAContainer) {
  TempHome home;
  FixedClock clock;
  clock.now = June27();
  ScriptedRandom random({17.0 / 255.0 + 1e-9});
  const std::string ten = home.WriteFile("ten.bin", "0123456789");
  EXPECT_FALSE(QuarantineFile("T", "Worm", ten, clock, random).status.ok());
  EXPECT_TRUE(fs::exists(ten));
  EXPECT_TRUE(Containers().empty());

  const std::string eleven = home.WriteFile("eleven.bin", "0123456789A");
  const auto r = QuarantineFile("Threat.Name", "Worm", eleven, clock, random);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_EQ(r.path, QuarantineFolder() + "10062715304517.qlm");
  EXPECT_EQ(ReadWholeFile(r.path), std::string("Threat.Name\0Worm\0" "27/06/2010, 15:30\0", 35) + eleven +
                                       std::string(2, '\0') + "6789A" + "012345");
  EXPECT_FALSE(fs::exists(eleven));
  EXPECT_EQ(fs::status(r.path).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

std::string Md5(const std::string& path) { return mLibrary::GetFileMD5(path); }

TEST(RestoreQuarantine, RoundTrips) {
  TempHome home;
  for (size_t size : {size_t{11}, size_t{12}, size_t{1} << 20, size_t{100} << 20}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string path = home.WriteFile("data/file.bin", bytes);
    const std::string before = Md5(path);
    bytes.clear();
    const auto q = QuarantineFile("X", "Virus", path);
    ASSERT_TRUE(q.status.ok()) << size << ": " << q.status.message();
    ASSERT_FALSE(fs::exists(path));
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
  home.WriteFile("Quelm-Quarantine-Zone/no-header.qlm", std::string(2000, 'x'));
  home.WriteFile("Quelm-Quarantine-Zone/late-header.qlm", std::string(1023, 'x') + std::string(2, '\0'));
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
  for (const char* tiny : {"empty.qlm", "one.qlm"}) {
    EXPECT_FALSE(RestoreQuarantine(QuarantineFolder() + tiny, "").status.ok());
    EXPECT_TRUE(fs::exists(QuarantineFolder() + tiny));
  }
}

TEST(QuarantineFile, ANameClashDrawsAgain) {
  TempHome home;
  FixedClock clock;
  clock.now = June27();
  ScriptedRandom same({0.5});
  const auto a = QuarantineFile("A", "Worm", home.WriteFile("a.bin", "first file!!"), clock, same);
  ScriptedRandom again({0.5, 0.5, 0.9});
  const auto b = QuarantineFile("B", "Worm", home.WriteFile("b.bin", "second file!"), clock, again);
  ASSERT_TRUE(a.status.ok() && b.status.ok());
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(ReadQuarantineHeader(a.path)->ThreatCode, "A") << "the first container was not replaced";
  EXPECT_EQ(fs::path(b.path).filename(), "100627153045229.qlm");
}

TEST(QuarantineFolder, AttributesResetOnTheNextQuarantine) {
  NtfsImage ntfs;
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  TempHome home;
  ::setenv("QUELMAV_HOME", (ntfs.root() + "state").c_str(), 1);
  const std::string folder = QuarantineFolder().substr(0, QuarantineFolder().size() - 1);
  ASSERT_TRUE(QuarantineFile("X", "Worm", home.WriteFile("a.bin", "0123456789AB")).status.ok());
  EXPECT_EQ(platform::GetDosAttributes(folder), 16 | 2 | 4);
  ASSERT_TRUE(platform::SetDosAttributes(folder, 128));
  EXPECT_EQ(platform::GetDosAttributes(folder), 16);
  ASSERT_TRUE(QuarantineFile("X", "Worm", home.WriteFile("b.bin", "0123456789AB")).status.ok());
  EXPECT_EQ(platform::GetDosAttributes(folder), 16 | 2 | 4);
}

TEST(QuarantineFile, AFullDiskLeavesTheSourceAndNoContainer) {
  NtfsImage ntfs(8);
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  TempHome home;
  const std::string big = home.WriteFile("big.iso", std::string(12 << 20, 'b'));
  ::setenv("QUELMAV_HOME", (ntfs.root() + "state").c_str(), 1);
  const auto r = QuarantineFile("X", "Worm", big);
  EXPECT_FALSE(r.status.ok());
  EXPECT_NE(r.status.message().find("cannot write the container"), std::string::npos) << r.status.message();
  EXPECT_EQ(fs::file_size(big), size_t{12} << 20) << "the source is untouched";
  EXPECT_TRUE(ListQuarantine().empty());
  EXPECT_TRUE(fs::is_empty(QuarantineFolder() + ".incoming")) << "no partial file is left";
}

TEST(RestoreQuarantine, AReadOnlyDestinationKeepsTheContainer) {
  NtfsImage readOnly(8, true);
  if (!readOnly.ok()) GTEST_SKIP() << readOnly.why();
  TempHome home;
  const auto q = QuarantineFile("X", "Worm", home.WriteFile("a.bin", "0123456789AB"));
  ASSERT_TRUE(q.status.ok());
  const auto r = RestoreQuarantine(q.path, readOnly.root());
  EXPECT_FALSE(r.status.ok());
  EXPECT_TRUE(fs::exists(q.path));
  EXPECT_TRUE(RestoreQuarantine(q.path, "").status.ok()) << "and it can still be restored later";
}

struct ToolRun {
  int code;
  std::string out, err;
};
ToolRun Tool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = cli::RunQuarantineTool(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(QuarantineTool, CommandsAndErrors) {
  TempHome home;
  const std::string file = home.WriteFile("x/suspect.exe", "MZ suspicious body");
  ToolRun add = Tool({"add", file});
  ASSERT_EQ(add.code, 0) << add.err;
  const auto entries = ListQuarantine();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ThreatCode, "Suspicious by USER");
  EXPECT_EQ(entries[0].ThreatType, "Suspected");
  const std::string name = fs::path(entries[0].QuarantinePath).filename().string();
  const ToolRun list = Tool({"list", "--json"});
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
      {{"delete", "/etc/hostname"}, 1, "not in the quarantine folder"},
      {{"list", "--xml"}, 2, "list takes only --json"},
  };
  for (const Bad& b : bad) {
    const ToolRun r = Tool(b.args);
    EXPECT_EQ(r.code, b.code) << b.message;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << b.message << " in: " << r.err;
  }
  EXPECT_EQ(Tool({"restore", name, "--to", home.MakeFolder("back")}).code, 0);
  EXPECT_EQ(ReadWholeFile(home.path() + "back/suspect.exe"), "MZ suspicious body");
  ASSERT_EQ(Tool({"add", home.path() + "back/suspect.exe"}).code, 0);
  const std::string second = fs::path(ListQuarantine()[0].QuarantinePath).filename().string();
  EXPECT_EQ(Tool({"delete", second}).code, 0);
  EXPECT_TRUE(ListQuarantine().empty());
}

TEST(ScanTool, QuarantinesWhatItFinds) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("t/eicar.com", quelm::test::kEicar);
  engine::ScanState state;
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunScanTool({"--quarantine", home.path() + "t"}, state, {out, err, false}), 1);
  EXPECT_FALSE(fs::exists(eicar));
  const auto entries = ListQuarantine();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ThreatCode, "EICAR-TestFile");
  EXPECT_EQ(entries[0].ThreatType, "Script");
  EXPECT_EQ(entries[0].SourceOrigin, eicar);
  EXPECT_NE(err.str().find("quarantined " + eicar), std::string::npos);
}

}  // namespace
}  // namespace mQuarantine
