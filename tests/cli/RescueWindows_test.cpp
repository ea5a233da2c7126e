// quelmav-scan on an attached Windows installation (--windows-root,
// --windows-user) and the registry repair (--repair), over fixture
// installations with real hive files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <sstream>

#include "cli/ScanTool.h"
#include "registry/RegFile.h"
#include "registry/mRegistry.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/NtfsImage.h"
#include "tests/support/ReadOnlyView.h"
#include "tests/support/WindowsFixture.h"

namespace cli {
namespace {

using json = nlohmann::json;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;
using quelm::test::ReadWholeFile;
using quelm::test::WindowsFixture;

// Exit code, each line of standard output parsed as JSON, and standard error of one scan run.
struct Outcome {
  int code = 0;
  std::vector<json> lines;
  std::string err;
};

// json::parse throws on any line that is not JSON, so runs whose output is read pass --json.
Outcome Scan(const std::vector<std::string>& args) {
  engine::ScanState state;
  std::ostringstream out, err;
  Outcome r;
  r.code = RunScanTool(args, state, {out, err, false});
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) r.lines.push_back(json::parse(line));
  r.err = err.str();
  return r;
}

// "finding" of each line but the summary, with the entry and profile.
std::vector<std::string> Findings(const Outcome& r) {
  // Builds finding plus entry, or threat when entry is absent, plus the profile in parentheses,
  // with a null profile shown as machine. For example,
  // {"finding":"registry","entry":"svc","profile":null} gives "registry svc (machine)". Lines
  // without a profile field get no suffix, and the summary line, having no finding, is skipped.
  std::vector<std::string> shown;
  for (const json& j : r.lines) {
    if (!j.contains("finding")) continue;
    std::string text = j["finding"].get<std::string>() + " " + j.value("entry", j.value("threat", ""));
    if (j.contains("profile")) {
      text += j["profile"].is_null() ? " (machine)" : " (" + j["profile"].get<std::string>() + ")";
    }
    shown.push_back(text);
  }
  return shown;
}

const std::string kRun = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Two profiles; a start-up entry for the machine, policies for both users.
WindowsFixture Infected() {
  // An EICAR copy under Windows/Temp is named by a machine Run value, and each user's hive gets
  // one policy DWORD, so a full scan reports three registry findings.
  WindowsFixture w({"alice", "bob"});
  w.File("Windows/Temp/SVC.EXE", kEicar)
      .Text(kRun, "svc", "C:\\windows\\temp\\svc.exe")
      .Dword("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "DisableTaskMgr", 1, "alice")
      .Dword("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "NoFolderOptions", 1, "bob");
  return w;
}

TEST(RescueWindows, CleanInstallationHasNothingToReport) {
  EngineSandbox home;
  const std::string mount = home.path() + "windows";
  ASSERT_TRUE(WindowsFixture({"alice", "bob"}).WriteTo(mount));
  // An installation with nothing in it gives just the summary line and exit 0.
  const Outcome r = Scan({"--windows-root", mount, "--json", "--memory"});
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0]["summary"]["processes"], 0) << "the installation's programs do not run here";
}

TEST(RescueWindows, ScanEachProfileRepairAndScanAgain) {
  EngineSandbox home;
  const std::string mount = home.path() + "windows";
  ASSERT_TRUE(Infected().WriteTo(mount));

  const Outcome scan = Scan({"--windows-root=" + mount, "--json"});
  EXPECT_EQ(scan.code, 1);
  // Machine findings come first, then the profiles in order.
  EXPECT_EQ(Findings(scan), (std::vector<std::string>{"registry svc (machine)", "registry DisableTaskMgr (alice)",
                                                      "registry NoFolderOptions (bob)"}));
  // nlohmann::json dumps object keys sorted by name. key_path is the full hive name and path with
  // the value name appended, and profile is null for a machine hive.
  EXPECT_EQ(scan.lines[0].dump(),
            "{\"default\":\"N/A\",\"entry\":\"svc\",\"finding\":\"registry\",\"key_path\":\"HKEY_LOCAL_MACHINE\\\\"
            "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run\\\\svc\",\"kind\":\"Infected Startup\","
            "\"profile\":null}");

  // --windows-user narrows the profile hives to bob, while the machine finding stays.
  const Outcome bob = Scan({"--windows-root", mount, "--windows-user", "bob", "--json"});
  EXPECT_EQ(Findings(bob), (std::vector<std::string>{"registry svc (machine)", "registry NoFolderOptions (bob)"}));

  // --repair lists every finding first, then one repaired line for each in the same order. It
  // still exits 1 because threats were found.
  const Outcome repair = Scan({"--windows-root", mount, "--json", "--repair"});
  EXPECT_EQ(repair.code, 1);
  EXPECT_EQ(Findings(repair),
            (std::vector<std::string>{"registry svc (machine)", "registry DisableTaskMgr (alice)",
                                      "registry NoFolderOptions (bob)", "repaired svc (machine)",
                                      "repaired DisableTaskMgr (alice)", "repaired NoFolderOptions (bob)"}));
  EXPECT_TRUE(repair.lines.back().contains("summary")) << "the summary stays last";
  // Each changed hive must have exactly one backup beside it whose name starts with the hive's
  // path plus .quelmav-. rfind from position 0 is a prefix test.
  for (const std::string& hive : {WindowsFixture::Software(mount), WindowsFixture::NtUser(mount, "alice"),
                                  WindowsFixture::NtUser(mount, "bob")}) {
    size_t backups = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(hive).parent_path())) {
      backups += e.path().string().rfind(hive + ".quelmav-", 0) == 0;
    }
    EXPECT_EQ(backups, 1u) << hive;
  }

  const Outcome again = Scan({"--windows-root", mount, "--json"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Findings(again), std::vector<std::string>{});
}

TEST(RescueWindows, RepairOnAnNtfsVolume) {
  // The NTFS image is built only where the host allows it; otherwise the test is skipped.
  quelm::test::NtfsImage volume(16);
  if (!volume.ok()) GTEST_SKIP() << volume.why();
  EngineSandbox home;
  const std::string mount = volume.root() + "windows";
  ASSERT_TRUE(Infected().WriteTo(mount));
  EXPECT_EQ(Scan({"--windows-root", mount, "--json", "--repair"}).code, 1);
  const Outcome again = Scan({"--windows-root", mount, "--json"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Findings(again), std::vector<std::string>{});
}

TEST(RescueWindows, AHiveThatCannotBeReadIsNamedAndLeftAsItIs) {
  EngineSandbox home;
  const std::string mount = home.path() + "windows";
  ASSERT_TRUE(Infected().WriteTo(mount));
  const std::string software = WindowsFixture::Software(mount);
  const std::string good = ReadWholeFile(software);
  const std::string truncated = good.substr(0, good.size() / 2);
  // SOFTWARE is cut to half its size. The run must stop before scanning anything, exit 2, name the
  // file and leave its bytes as they are, even with --repair.
  std::filesystem::resize_file(software, truncated.size());

  const Outcome r = Scan({"--windows-root", mount, "--json", "--repair", mount});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.lines.empty()) << "nothing was scanned";
  EXPECT_NE(r.err.find(software), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(software), truncated);

  // A profile's damaged hive leaves that profile out; the rest is scanned.
  std::filesystem::resize_file(software, 0);
  // Truncating to zero and then writing the saved bytes restores SOFTWARE.
  std::ofstream(software, std::ios::binary) << good;
  const std::string bob = WindowsFixture::NtUser(mount, "bob");
  // Only bob's hive is cut. bob is left out with a message, alice and the machine are scanned and
  // repaired, the exit is 2, and bob's file keeps its bytes.
  std::filesystem::resize_file(bob, 4096);
  const std::string bobBytes = ReadWholeFile(bob);
  const Outcome partial = Scan({"--windows-root", mount, "--json", "--repair"});
  EXPECT_EQ(partial.code, 2);
  EXPECT_NE(partial.err.find(bob), std::string::npos) << partial.err;
  EXPECT_NE(partial.err.find("\"bob\" is left out"), std::string::npos) << partial.err;
  EXPECT_EQ(Findings(partial), (std::vector<std::string>{"registry svc (machine)", "registry DisableTaskMgr (alice)",
                                                         "repaired svc (machine)", "repaired DisableTaskMgr (alice)"}));
  EXPECT_EQ(ReadWholeFile(bob), bobBytes);

  // Choosing only the damaged profile also fails with 2 and names its hive.
  const Outcome chosen = Scan({"--windows-root", mount, "--windows-user", "bob"});
  EXPECT_EQ(chosen.code, 2);
  EXPECT_NE(chosen.err.find(bob), std::string::npos) << chosen.err;
}

TEST(RescueWindows, RepairOnAReadOnlyMountSaysWhyAndChangesNothing) {
  EngineSandbox home;
  const std::string source = home.path() + "source";
  ASSERT_TRUE(Infected().WriteTo(source));
  // The view shows source read-only at ro. Every repair then gives a repair_failed line whose
  // reason names the read-only mount, and the exit stays 1 for the findings.
  quelm::test::ReadOnlyView view(source, home.path() + "ro");
  if (!view.ok()) GTEST_SKIP() << "cannot mount a read-only view here (needs root or CAP_SYS_ADMIN)";
  const std::string software = ReadWholeFile(WindowsFixture::Software(source));
  const Outcome r = Scan({"--windows-root", home.path() + "ro", "--json", "--repair"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Findings(r), (std::vector<std::string>{"registry svc (machine)", "registry DisableTaskMgr (alice)",
                                                   "registry NoFolderOptions (bob)", "repair_failed svc (machine)",
                                                   "repair_failed DisableTaskMgr (alice)",
                                                   "repair_failed NoFolderOptions (bob)"}));
  for (const json& j : r.lines) {
    if (j.value("finding", "") != "repair_failed") continue;
    EXPECT_NE(j["reason"].get<std::string>().find("mounted read-only"), std::string::npos) << j.dump();
  }
  EXPECT_EQ(ReadWholeFile(WindowsFixture::Software(source)), software);
  // The folder of SOFTWARE still holds only its two hives, so no backup was written before the
  // failed repair.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(WindowsFixture::Software(source))
                                                                  .parent_path()),
                          std::filesystem::directory_iterator()),
            2) << "SOFTWARE and SYSTEM, no backup";
}

TEST(RescueWindows, FilesOfTheInstallationAreItsOwn) {
  EngineSandbox home;
  const std::string mount = home.path() + "windows";
  WindowsFixture fixture;
  // The shortcut's target and the autorun entry use a drive letter and a different case. They must
  // resolve to the files inside the mount, as the message below requires.
  fixture.File("ProgramData/Cache/PAYLOAD.EXE", kEicar)
      .File("Users/alice/Desktop/Photos.lnk", quelm::test::ShortcutBytes("C:\\programdata\\cache\\payload.exe"))
      .File("autorun.inf", "[autorun]\r\nshellexecute=SeTuP.exe\r\n")
      .File("setup.exe", "a program");
  ASSERT_TRUE(fixture.WriteTo(mount));
  const Outcome r = Scan({"--windows-root", mount, "--json", "--autorun", mount});
  std::vector<std::string> detections;
  for (const json& j : r.lines) {
    if (j.value("finding", "") != "detection") continue;
    detections.push_back(j["threat"].get<std::string>() + " " + j["path"].get<std::string>());
  }
  // The autorun file and the program it names come first, then the two files the walk found.
  ASSERT_EQ(detections.size(), 4u);
  EXPECT_EQ(detections[0], "Launcher " + mount + "/autorun.inf");
  EXPECT_EQ(detections[1], "Executor " + mount + "/setup.exe") << "found as that Windows finds it";
  // The walk's order is the file system's.
  EXPECT_EQ(std::set<std::string>(detections.begin() + 2, detections.end()),
            (std::set<std::string>{"EICAR-TestFile " + mount + "/ProgramData/Cache/PAYLOAD.EXE",
                                   "Shortcut(Infected) " + mount + "/Users/alice/Desktop/Photos.lnk"}));
}

TEST(RescueWindows, RepairActsOnThisMachinesStoreToo) {
  EngineSandbox home;
  std::vector<platform::RegEdit> edits;
  registry::ParseError error;
  // Without --windows-root the repair acts on this machine's store, and its lines carry no profile
  // field.
  ASSERT_TRUE(registry::ParseRegFile("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\"
                                     "Explorer]\r\n\"NoRun\"=dword:00000001\r\n",
                                     &edits, &error));
  ASSERT_EQ(mRegistry::Store()->Apply(edits), 0);
  const Outcome r = Scan({"--repair", "--json"});
  EXPECT_EQ(Findings(r), (std::vector<std::string>{"registry NoRun", "repaired NoRun"}));
  EXPECT_FALSE(r.lines[0].contains("profile")) << "no installation, no profiles";
  // After the repair, a registry scan of the same store finds nothing and exits 0.
  EXPECT_EQ(Scan({"--registry", "--json"}).code, 0);
}

TEST(RescueWindows, BadUsage) {
  EngineSandbox home;
  // The cases are a user without a root, a root without a value, a root that is not a folder and a
  // folder with no installation in it. Each must exit 2 with its message.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--windows-user", "bob", "--registry"}, "--windows-user needs --windows-root"},
      {{"--windows-root"}, "--windows-root needs a value"},
      {{"--windows-root", home.path() + "missing"}, "is not a folder"},
      {{"--windows-root", home.path()}, "No Windows installation was found"},
  };
  for (const Case& c : cases) {
    const Outcome r = Scan(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace cli
