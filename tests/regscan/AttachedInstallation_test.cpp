// The registry scan and repair over the hives of an attached Windows
// installation (fixtures with real hive files).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "hives/HiveStore.h"
#include "registry/mRegistry.h"
#include "regscan/mEngineREG.h"
#include "services/Utf16.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ReadOnlyView.h"
#include "tests/support/RecordingReport.h"
#include "tests/support/WindowsFixture.h"

namespace mEngineREG {
namespace {

using engine::RegistryRow;
using quelm::test::EngineSandbox;
using quelm::test::HiveChanges;
using quelm::test::HiveContents;
using quelm::test::kEicar;
using quelm::test::ReadWholeFile;
using quelm::test::WindowsFixture;

// The fixture's key names use short hive forms, while the findings below report full hive names.
const std::string kRun = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kWowRun = "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kUserRun = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A 64-bit installation with two profiles and what a worm leaves: start-up
// entries to its file (in the 64-bit and 32-bit views, for the machine and
// for alice), policies that lock the user out, a hijacked program command
// (the machine's, and bob's own), an extra program in Userinit and USB
// drives made read-only (in SYSTEM's current control set).
WindowsFixture Infected() {
  WindowsFixture w({"alice", "bob"});
  // The file names differ in case from the commands that point at them (SVCHOST.EXE against
  // svchost.exe, and Notepad.exe), so the lookups must ignore case. Notes points to a clean file
  // and bob's exefile default is Application; neither is among the expected findings, and neither
  // is the Wow6432Node Shell value Explorer.exe.
  w.File("ProgramData/Upd/SVCHOST.EXE", kEicar)
      .File("Users/alice/AppData/evil.exe", kEicar)
      .File("Windows/notepad.exe", "a clean program")
      .Text(kRun, "Updater", "\"C:\\ProgramData\\upd\\svchost.exe\" /run")
      .Text(kRun, "Notes", "C:\\WINDOWS\\Notepad.exe")
      .Text(kWowRun, "Wow", "C:\\ProgramData\\Upd\\svchost.exe")
      .Dword("HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "DisableTaskMgr", 1)
      .Text("HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "Shell", "Explorer.exe")
      .Dword("HKLM\\SYSTEM\\CurrentControlSet\\Control\\StorageDevicePolicies", "WriteProtect", 1)
      .Text("HKCR\\exefile\\shell\\open\\command", "", "C:\\ProgramData\\upd\\svchost.exe \"%1\" %*")
      .Text("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "Userinit",
            "C:\\Windows\\system32\\userinit.exe,C:\\ProgramData\\upd\\svchost.exe,")
      .Text(kUserRun, "Evil", "C:\\Users\\alice\\AppData\\evil.exe", "alice")
      .Dword("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "DisableTaskMgr", 1, "alice")
      .Dword("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "NoFolderOptions", 1, "bob")
      .UserClassText("bob", "exefile\\shell\\open\\command", "", "evil.exe %1")
      .UserClassText("bob", "exefile", "", "Application");
  return w;
}

// Holds the mount folder and the installation opened on it. windows stays null if Open fails,
// which is why each test asserts on it before use.
struct Attached {
  std::string mount;
  std::shared_ptr<hives::WindowsInstallation> windows;
};

// Writes the fixture into folder under the home and opens it with an empty profile argument, which
// in these tests scans every profile (compare the opening with bob below). It uses EXPECT rather
// than ASSERT because gtest's ASSERT cannot be used in a function that returns a value; the
// caller's ASSERT_TRUE on windows stops the test instead.
Attached Attach(const EngineSandbox& home, const WindowsFixture& fixture, const std::string& folder = "mnt/windows") {
  Attached a{home.path() + folder, nullptr};
  EXPECT_TRUE(fixture.WriteTo(a.mount));
  std::string error;
  a.windows = hives::WindowsInstallation::Open(a.mount, "", &error);
  EXPECT_TRUE(a.windows) << error;
  return a;
}

// Runs the registry scan with the installation set on the context, so the installation's hives are
// read instead of the process's store. Returns the rows the report recorded, in their order.
std::vector<RegistryRow> Scan(const EngineSandbox& home, const Attached& a) {
  engine::ScanContext ctx = home.Context();
  ctx.SetWindows(a.windows);
  quelm::test::RecordingReport report;
  ScanRegistry(ctx, report);
  return report.registry;
}

// The key paths of findings, with their profiles: what a failed check shows.
std::vector<std::string> Shown(const std::vector<RegistryRow>& rows) {
  std::vector<std::string> shown;
  for (const RegistryRow& r : rows) shown.push_back(r.KeyPath + " [" + r.Profile + "]");
  return shown;
}

// Treats every row as checked. RepairRegistryFindings calls Remove for the rows it repaired, so
// Count is zero after a full success. Each erase shifts the later rows up by one.
class Rows final : public FindingRows {
 public:
  explicit Rows(std::vector<RegistryRow> rows) : rows_(std::move(rows)) {}
  int Count() const override { return static_cast<int>(rows_.size()); }
  bool IsChecked(int) const override { return true; }
  RegistryRow Row(int row) const override { return rows_[static_cast<size_t>(row)]; }
  void Remove(int row) override { rows_.erase(rows_.begin() + row); }

 private:
  std::vector<RegistryRow> rows_;
};

// The hive files of the fixture, by a short name.
std::map<std::string, std::string> HiveFiles(const std::string& mount) {
  // alice's classes hive is listed even though nothing is planted there, so the tests also show
  // that it stays unchanged.
  return {{"SOFTWARE", WindowsFixture::Software(mount)},
          {"SYSTEM", WindowsFixture::System(mount)},
          {"alice", WindowsFixture::NtUser(mount, "alice")},
          {"alice classes", WindowsFixture::UsrClass(mount, "alice")},
          {"bob", WindowsFixture::NtUser(mount, "bob")},
          {"bob classes", WindowsFixture::UsrClass(mount, "bob")}};
}

// Names in the hive files' folders besides the hives themselves.
std::set<std::string> Extras(const std::string& mount) {
  // Only regular files count. A folder holding several hives is listed once for each of them, and
  // the set keeps each extra file only once.
  std::set<std::string> hives, extras;
  for (const auto& [name, file] : HiveFiles(mount)) hives.insert(file);
  for (const auto& [name, file] : HiveFiles(mount)) {
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
      if (e.is_regular_file() && !hives.count(e.path().string())) extras.insert(e.path().string());
    }
  }
  return extras;
}

TEST(AttachedInstallation, ACleanInstallationHasNoFindings) {
  EngineSandbox home;
  const Attached a = Attach(home, WindowsFixture({"alice", "bob"}));
  ASSERT_TRUE(a.windows);
  EXPECT_EQ(Shown(Scan(home, a)), std::vector<std::string>{});
  // A scan with no findings must still restore the process's store, so that registry reads made
  // after it reach this machine again.
  EXPECT_EQ(mRegistry::StoreFor(mRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE"), mRegistry::Store())
      << "the process's store is back in place";

  // Without any profile the user's part is not read at all (it is not lost).
  const Attached none = Attach(home, WindowsFixture(std::vector<std::string>{}), "mnt/no-profiles");
  ASSERT_TRUE(none.windows);
  EXPECT_EQ(none.windows->ScanProfiles(), std::vector<std::string>{});
  EXPECT_EQ(Shown(Scan(home, none)), std::vector<std::string>{});
}

TEST(AttachedInstallation, FindsWhatWasPlantedInPlanOrderNamingHiveKeyValueAndProfile) {
  EngineSandbox home;
  // A start-up entry of this machine's kind (a Linux path to a threat) means
  // nothing to Windows: it is not looked up.
  const std::string linuxThreat = home.WriteFile("linux-threat", kEicar);
  WindowsFixture fixture = Infected();
  // The added Run value names a real kEicar file by a path on this machine. It is missing from
  // want, so the count stays at 10.
  fixture.Text(kRun, "Linux", linuxThreat);
  const Attached a = Attach(home, fixture);
  ASSERT_TRUE(a.windows);
  // Records each hive's exact bytes before the scan, to show afterwards that the scan wrote
  // nothing to them.
  std::map<std::string, std::string> bytes;
  for (const auto& [name, file] : HiveFiles(a.mount)) bytes[name] = ReadWholeFile(file);
  // The expected order is the machine's findings first, in plan order, then alice's, then bob's.
  // For an Invalid String, DefaultText is the text repair writes: the hijacked command keeps only
  // its arguments, and Userinit loses the extra program. Rows that repair deletes show N/A.
  struct Want {
    const char* entry;
    const char* kind;
    const char* keyPath;
    const char* defaultText;
    const char* profile;
  } want[] = {
      {"Updater", "Infected Startup", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater",
       "N/A", ""},
      {"Wow", "Infected Startup",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\Wow", "N/A", ""},
      {"DisableTaskMgr", "Forbidden DWORD",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\policies\\System\\"
       "DisableTaskMgr",
       "N/A", ""},
      {"WriteProtect", "Forbidden DWORD",
       "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\StorageDevicePolicies\\WriteProtect", "N/A", ""},
      {"(Default)", "Invalid String", "HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command\\(Default)", "\"%1\" %*", ""},
      {"Userinit", "Invalid String",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Userinit",
       "C:\\Windows\\system32\\userinit.exe,", ""},
      {"Evil", "Infected Startup", "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Evil", "N/A",
       "alice"},
      {"DisableTaskMgr", "Forbidden DWORD",
       "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\DisableTaskMgr", "N/A",
       "alice"},
      {"NoFolderOptions", "Forbidden DWORD",
       "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\NoFolderOptions", "N/A",
       "bob"},
      {"(Default)", "Invalid String", "HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command\\(Default)", "\"%1\" %*",
       "bob"},
  };
  const std::vector<RegistryRow> found = Scan(home, a);
  ASSERT_EQ(found.size(), std::size(want));
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].EntryName, want[i].entry) << i;
    EXPECT_EQ(found[i].Kind, want[i].kind) << i;
    EXPECT_EQ(found[i].KeyPath, want[i].keyPath) << i;
    EXPECT_EQ(found[i].DefaultText, want[i].defaultText) << i;
    EXPECT_EQ(found[i].Profile, want[i].profile) << i;
  }
  for (const auto& [name, file] : HiveFiles(a.mount)) EXPECT_EQ(ReadWholeFile(file), bytes[name]) << "read only";
  // No file appears beside the hives, so the scan leaves nothing behind in their folders.
  EXPECT_EQ(Extras(a.mount), std::set<std::string>{});

  // One profile chosen: the machine's findings and that profile's.
  const Attached bobOnly{a.mount, hives::WindowsInstallation::Open(a.mount, "bob", nullptr)};
  ASSERT_TRUE(bobOnly.windows);
  std::vector<std::string> profiles;
  for (const RegistryRow& r : Scan(home, bobOnly)) profiles.push_back(r.Profile);
  EXPECT_EQ(profiles, (std::vector<std::string>{"", "", "", "", "", "", "bob", "bob"}));
}

TEST(AttachedInstallation, RepairChangesExactlyTheFoundValuesKeepsBackupsAndTheNextScanIsClean) {
  EngineSandbox home;
  const Attached a = Attach(home, Infected());
  ASSERT_TRUE(a.windows);
  std::map<std::string, std::map<std::string, std::string>> before;
  std::map<std::string, std::string> bytes;
  // Records each hive's values and raw bytes before the repair, for the change list and for the
  // backup check.
  for (const auto& [name, file] : HiveFiles(a.mount)) {
    before[name] = HiveContents(file);
    bytes[name] = ReadWholeFile(file);
  }

  Rows rows(Scan(home, a));
  ASSERT_EQ(rows.Count(), 10);
  // The installation is passed so that repair writes to its hive files.
  const std::vector<RepairOutcome> outcomes = RepairRegistryFindings(rows, a.windows.get());
  ASSERT_EQ(outcomes.size(), 10u);
  for (const RepairOutcome& o : outcomes) EXPECT_EQ(o.failure, "") << o.row.KeyPath;
  // All ten rows were removed as repaired.
  EXPECT_EQ(rows.Count(), 0);

  // Reopened with libhivex: exactly those values changed, nothing else (in
  // the order of their names).
  std::map<std::string, std::vector<std::string>> want = {
      {"SOFTWARE",
       {"~Classes\\exefile\\shell\\open\\command|",
        "~Microsoft\\Windows NT\\CurrentVersion\\Winlogon|Userinit",
        "-Microsoft\\Windows\\CurrentVersion\\Run|Updater",
        "-Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\System|DisableTaskMgr",
        "-Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run|Wow"}},
      {"SYSTEM", {"-ControlSet001\\Control\\StorageDevicePolicies|WriteProtect"}},
      {"alice",
       {"-Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System|DisableTaskMgr",
        "-Software\\Microsoft\\Windows\\CurrentVersion\\Run|Evil"}},
      {"alice classes", {}},
      {"bob", {"-Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer|NoFolderOptions"}},
      {"bob classes", {"~exefile\\shell\\open\\command|"}},
  };
  // In want, a leading - marks a deleted value and ~ a changed one, and the text after | is the
  // value name, empty for the default. The machine's HKCR finding is changed in SOFTWARE's Classes
  // key and bob's at the root of his classes hive. The CurrentControlSet finding lands in
  // ControlSet001.
  std::set<std::string> backups;
  for (const auto& [name, file] : HiveFiles(a.mount)) {
    const auto after = HiveContents(file);
    EXPECT_EQ(HiveChanges(before[name], after), want[name]) << name;
    // Only hives with a change are expected to get a backup.
    if (!want[name].empty()) backups.insert(file);
  }
  // HiveContents shows a value as its type, a colon and its bytes. The repaired texts are written
  // as type 1 in UTF-16LE and equal the rows' DefaultText.
  EXPECT_EQ(HiveContents(WindowsFixture::Software(a.mount))["Classes\\exefile\\shell\\open\\command|"],
            "1:" + services::Utf8ToUtf16Le("\"%1\" %*"));
  EXPECT_EQ(HiveContents(WindowsFixture::Software(a.mount))["Microsoft\\Windows NT\\CurrentVersion\\Winlogon|Userinit"],
            "1:" + services::Utf8ToUtf16Le("C:\\Windows\\system32\\userinit.exe,"));

  // One backup beside each changed hive, holding the hive as it was.
  const std::set<std::string> extras = Extras(a.mount);
  EXPECT_EQ(extras.size(), backups.size());
  for (const std::string& extra : extras) {
    bool matches = false;
    for (const auto& [name, file] : HiveFiles(a.mount)) {
      if (extra.rfind(file + ".quelmav-", 0) == 0 && extra.size() > 4 && extra.substr(extra.size() - 4) == ".bak") {
        EXPECT_EQ(ReadWholeFile(extra), bytes[name]) << extra;
        matches = backups.count(file) == 1;
      }
    }
    EXPECT_TRUE(matches) << extra;
  }
  EXPECT_EQ(ReadWholeFile(a.mount + "/ProgramData/Upd/SVCHOST.EXE"), kEicar) << "the files are not touched";

  // A second session over the repaired hives finds nothing.
  const Attached again{a.mount, hives::WindowsInstallation::Open(a.mount, "", nullptr)};
  ASSERT_TRUE(again.windows);
  EXPECT_EQ(Shown(Scan(home, again)), std::vector<std::string>{});
}

// ReadOnlyView shows source's files under ro, mounted read-only. The test is skipped where that
// mount cannot be made.
TEST(AttachedInstallation, RepairOnAReadOnlyMountRefusesAndChangesNothing) {
  EngineSandbox home;
  const std::string source = home.path() + "source";
  ASSERT_TRUE(Infected().WriteTo(source));
  quelm::test::ReadOnlyView view(source, home.path() + "ro");
  if (!view.ok()) GTEST_SKIP() << "cannot mount a read-only view here (needs root or CAP_SYS_ADMIN)";
  std::map<std::string, std::string> bytes;
  for (const auto& [name, file] : HiveFiles(source)) bytes[name] = ReadWholeFile(file);
  const Attached a{home.path() + "ro", hives::WindowsInstallation::Open(home.path() + "ro", "", nullptr)};
  ASSERT_TRUE(a.windows);
  Rows rows(Scan(home, a));
  ASSERT_EQ(rows.Count(), 10) << "reading works as ever";
  // Each repair must fail with a message that names the read-only mount.
  for (const RepairOutcome& o : RepairRegistryFindings(rows, a.windows.get())) {
    EXPECT_NE(o.failure.find("mounted read-only"), std::string::npos) << o.row.KeyPath << ": " << o.failure;
  }
  // The checks run on source, the files behind the view, so any write or backup made through the
  // view would show here.
  for (const auto& [name, file] : HiveFiles(source)) EXPECT_EQ(ReadWholeFile(file), bytes[name]) << name;
  EXPECT_EQ(Extras(source), std::set<std::string>{});
}

// Given the installation's paths, ExtractCommandFile turns a Windows command into the file under
// the mount. Drive C: maps to the mount, names match ignoring case and come back in their real
// case, and the arguments are dropped.
TEST(AttachedInstallation, StartupCommandsAreWindowsPathsOfTheInstallation) {
  EngineSandbox home;
  WindowsFixture fixture;
  fixture.File("Program Files/My App/App.EXE", "x").File("Windows/System32/rundll32.exe", "y");
  const Attached a = Attach(home, fixture);
  ASSERT_TRUE(a.windows);
  const hives::WindowsPaths& paths = a.windows->Paths();
  EXPECT_EQ(ExtractCommandFile("\"C:\\program files\\my app\\app.exe\" --start", &paths),
            a.mount + "/Program Files/My App/App.EXE");
  // %SystemRoot% is expanded to the installation's Windows folder.
  EXPECT_EQ(ExtractCommandFile("%SystemRoot%\\system32\\RUNDLL32.EXE shell32.dll,Control_RunDLL", &paths),
            a.mount + "/Windows/System32/rundll32.exe");
  EXPECT_EQ(ExtractCommandFile("D:\\Program Files\\My App\\app.exe", &paths), "") << "another drive";
  EXPECT_EQ(ExtractCommandFile(a.mount + "/Windows/notepad.exe", &paths), "") << "a path of this machine";
  // Dropping the mount's leading slash lets the path after the .. parts spell the mount from the
  // host's root; even so, the result cannot leave the mount.
  EXPECT_EQ(ExtractCommandFile("C:\\..\\..\\..\\" + a.mount.substr(1) + "/Windows/System32/rundll32.exe", &paths), "")
      << "nothing above the mount";
}

}  // namespace
}  // namespace mEngineREG
