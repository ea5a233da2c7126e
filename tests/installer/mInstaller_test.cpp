/*
 * Runs the installer's install, upgrade and uninstall flows inside a TempHome sandbox, reopening
 * the registry store around each test. Each flow returns an Outcome: a proceed flag, the notices
 * to show, and for uninstall the path of a removal copy. FinishUninstall is the step that then
 * deletes the program folder. The tests also cover refusals for non-administrators and packaged
 * installations, CopyFileChunked on many sizes, blocked destinations and a destination that is
 * running, and how DesktopExec quotes arguments for a desktop entry's Exec line.
 */
#include "installer/mInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "fs/mUnicode.h"
#include "platform/Links.h"
#include "registry/mRegistry.h"
#include "settings/Settings.h"
#include "tests/support/TempHome.h"
#include "tests/support/WineSession.h"

namespace mInstaller {
namespace {

using quelm::test::ChildProcesses;
using quelm::test::ReadWholeFile;
using quelm::test::TempHome;
using quelm::test::UniqueSleeper;
using quelm::test::WaitProcessEnded;
namespace fsys = std::filesystem;

// A runnable script, so the installed copy can both be executed and compared byte for byte.
constexpr const char* kProgramBytes = "#!/bin/sh\nexit 0\n";

// A sandbox with a built program to install: "build/quelmav" and one
// command-line program beside it.
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // own_ is the source program handed to every InstallContext the tests build.
    own_ = home_.WriteFile("build/quelmav", kProgramBytes);
    home_.WriteFile("build/quelmav-scan", "scanner");
    // Paired with the reopening in TearDown, so each test runs between two reopenings of the
    // registry store.
    mRegistry::ReopenStore();
  }
  void TearDown() override { mRegistry::ReopenStore(); }

  // Tests pass false for the administrator flag to check that each flow refuses without changing
  // anything.
  InstallContext Context(bool administrator = true) const { return InstallContext{own_, "", administrator}; }
  std::string Path(const std::string& relative) const { return home_.path() + relative; }

  // Every file and link below the sandbox except the program being
  // installed, the registry store and the temporary folder.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& e : fsys::recursive_directory_iterator(home_.path())) {
      // The sandbox path ends in a separator, since Path appends to it directly, so rel has no
      // leading slash.
      const std::string rel = e.path().string().substr(home_.path().size());
      // Skips the build inputs, the temporary folder that holds the removal copy, and the registry
      // store files, leaving only what install and uninstall themselves create.
      if (rel.rfind("build", 0) == 0 || rel.rfind("tmp", 0) == 0 || rel.rfind("registry-", 0) == 0) continue;
      // Links are kept even when they point at folders, while plain folders are left out, so a
      // folder emptied by uninstall does not make the sets differ.
      if (!e.is_directory() || e.is_symlink()) files.insert(rel);
    }
    return files;
  }

  static std::optional<std::string> RunValue() {
    return mRegistry::ReadString(mRegistry::HKEY_LOCAL_MACHINE, kRunKey, kRunValueName);
  }
  static std::vector<std::string> SettingsValues() {
    std::vector<std::string> names;
    std::string name;
    uint32_t type = 0;
    // EnumValueName returns 0 while a value exists at index i, so the loop stops at the first
    // nonzero result.
    for (uint32_t i = 0; mRegistry::EnumValueName(settings::kSettingsHive, settings::SettingsKey, i, &name, &type) == 0;
         ++i) {
      names.push_back(name);
    }
    return names;
  }

  TempHome home_;
  std::string own_;
};

TEST_F(InstallerTest, InstallWritesTheRunEntryAndTheDesktopIntegration) {
  ASSERT_FALSE(IsInstalled());
  const Outcome outcome = InstallProgram(InstallMode::Install, Context());
  EXPECT_TRUE(outcome.notices.empty());
  EXPECT_TRUE(outcome.proceed);

  const std::string exe = Path("Program Files/Quelm Antivirus/quelmav");
  ASSERT_EQ(InstalledExe(), exe);
  EXPECT_EQ(ReadWholeFile(exe), kProgramBytes);
  EXPECT_EQ(fsys::status(exe).permissions() & fsys::perms::owner_exec, fsys::perms::owner_exec);
  EXPECT_EQ(ReadWholeFile(Path("Program Files/Quelm Antivirus/quelmav-scan")), "scanner");
  // The registry entry leaves the path with its space unquoted, while the desktop entries below
  // quote it.
  EXPECT_EQ(RunValue(), exe + " /g") << "the path, a space and /g, without quotes";
  EXPECT_EQ(mRegistry::ReadDWORD(settings::kSettingsHive, settings::SettingsKey, "RunAtStartup"), 1);
  EXPECT_TRUE(IsInstalled());

  const std::string autostart = ReadWholeFile(Path("autostart/quelmav-guard.desktop"));
  EXPECT_NE(autostart.find("\nExec=\"" + exe + "\" /g\n"), std::string::npos) << autostart;
  const std::string desktop = ReadWholeFile(Path("applications/quelmav.desktop"));
  EXPECT_NE(desktop.find("\nExec=\"" + exe + "\"\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nCategories=System;Security;\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=quelmav\n"), std::string::npos);
  // Bytes 1 to 3 of a PNG signature spell PNG.
  EXPECT_EQ(ReadWholeFile(Path("icons/hicolor/48x48/apps/quelmav.png")).substr(1, 3), "PNG");
  EXPECT_NE(ReadWholeFile(Path("icons/hicolor/scalable/apps/quelmav.svg")).find("<svg"), std::string::npos);
  EXPECT_EQ(platform::SymbolicLinkTarget(Path("bin/quelmav")), exe);
  EXPECT_EQ(platform::SymbolicLinkTarget(Path("bin/quelmav-scan")), Path("Program Files/Quelm Antivirus/quelmav-scan"));
  // Only programs found beside the source get a link, and the build folder holds no quelmav-reg.
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(Path("bin/quelmav-reg")))) << "not beside the installed program";
}

TEST_F(InstallerTest, UpgradeLeavesOnlyTheStartupFlag) {
  ASSERT_TRUE(InstallProgram(InstallMode::Install, Context()).proceed);
  settings::Settings record;
  settings::SaveSettings(false, record);
  // Saving a default record writes eight values, and upgrade is expected to cut them down to the
  // startup flag.
  ASSERT_EQ(SettingsValues().size(), 8u);
  // A changed exit status lets the upgrade test see that the new build was copied over the old
  // one.
  home_.WriteFile("build/quelmav", "#!/bin/sh\nexit 1\n");

  const Outcome outcome = InstallProgram(InstallMode::Upgrade, Context());
  EXPECT_TRUE(outcome.notices.empty());
  EXPECT_TRUE(outcome.proceed);
  EXPECT_EQ(SettingsValues(), std::vector<std::string>{"RunAtStartup"});
  EXPECT_EQ(RunValue(), InstalledExe() + " /g");
  EXPECT_EQ(ReadWholeFile(InstalledExe()), "#!/bin/sh\nexit 1\n");
  EXPECT_TRUE(fsys::exists(Path("autostart/quelmav-guard.desktop")));
}

TEST_F(InstallerTest, UninstallRemovesWhatInstallMadeAndTheRemovalCopyTheRest) {
  // Someone else's program where install would put a link stays untouched.
  home_.WriteFile("bin/quelmav-scan", "another program");
  const std::set<std::string> before = Files();
  ASSERT_TRUE(InstallProgram(InstallMode::Install, Context()).proceed);
  EXPECT_EQ(ReadWholeFile(Path("bin/quelmav-scan")), "another program");

  const Outcome outcome = UninstallProgram(Context());
  EXPECT_TRUE(outcome.notices.empty());
  ASSERT_TRUE(outcome.proceed);
  EXPECT_FALSE(RunValue());
  EXPECT_FALSE(mRegistry::KeyExists(settings::kSettingsHive, settings::SettingsKey));
  EXPECT_FALSE(IsInstalled());
  // The uninstall flow clears the registry and links but leaves the program itself for the removal
  // copy to delete.
  EXPECT_TRUE(mUnicode::FileExists(InstalledExe())) << "the program goes only when the removal copy runs";

  // The copy sits in a fresh private folder of the temporary folder.
  const std::string copy = outcome.removalCopy;
  EXPECT_EQ(copy.rfind(Path("tmp/quelmav-uninstall-"), 0), 0u) << copy;
  EXPECT_EQ(ReadWholeFile(copy), kProgramBytes);
  // The copy's folder grants rights to its owner only.
  EXPECT_EQ(fsys::status(fsys::path(copy).parent_path()).permissions(), fsys::perms::owner_all);
  EXPECT_EQ(RemovalCommand(copy), (std::vector<std::string>{copy, "/f"}));

  FinishUninstall("");
  EXPECT_FALSE(fsys::exists(Path("Program Files/Quelm Antivirus")));
  // Everything install made is gone, while the foreign quelmav-scan written before install is
  // still present.
  EXPECT_EQ(Files(), before);
}

TEST_F(InstallerTest, ANonAdministratorChangesNothing) {
  ASSERT_TRUE(InstallProgram(InstallMode::Install, Context()).proceed);
  const std::set<std::string> files = Files();
  const std::string administratorText =
      "\r\n\r\nYour current account doesn't has administrator rights.\r\nPlease change your account to administrator!";
  struct Case {
    std::function<Outcome()> run;
    std::string text;
  } cases[] = {
      {[&] { return InstallProgram(InstallMode::Install, Context(false)); }, "Install Failed!" + administratorText},
      {[&] { return InstallProgram(InstallMode::Upgrade, Context(false)); }, "Upgrade Failed!" + administratorText},
      {[&] { return UninstallProgram(Context(false)); }, "Uninstall Failed!" + administratorText},
  };
  for (const Case& c : cases) {
    const Outcome outcome = c.run();
    EXPECT_FALSE(outcome.proceed);
    ASSERT_EQ(outcome.notices.size(), 1u);
    EXPECT_EQ(outcome.notices[0].text, c.text);
    EXPECT_EQ(outcome.notices[0].title, "Confirmation");
    EXPECT_EQ(outcome.notices[0].icon, services::MessageIcon::Information);
    // Each refusal leaves the files, the Run entry and the startup flag exactly as the earlier
    // install left them.
    EXPECT_EQ(Files(), files) << c.text;
    EXPECT_EQ(RunValue(), InstalledExe() + " /g");
    EXPECT_EQ(SettingsValues(), std::vector<std::string>{"RunAtStartup"});
  }
  // A refused uninstall never makes a removal copy, so the temporary folder is never created.
  EXPECT_FALSE(fsys::exists(Path("tmp"))) << "no removal copy";
}

TEST_F(InstallerTest, AFailedCopyIsReportedAfterTheOldEntriesAreGone) {
  ASSERT_TRUE(InstallProgram(InstallMode::Install, Context()).proceed);
  // A folder in the program's place cannot be deleted by the copy.
  fsys::remove(InstalledExe());
  // A non-empty folder where the program should be makes the overwrite fail.
  home_.WriteFile("Program Files/Quelm Antivirus/quelmav/keep", "x");

  const Outcome outcome = InstallProgram(InstallMode::Upgrade, Context());
  EXPECT_FALSE(outcome.proceed);
  ASSERT_EQ(outcome.notices.size(), 2u);
  EXPECT_EQ(outcome.notices[0].text, "Cannot overwrite the destination file!\r\nAccess was blocked.");
  EXPECT_EQ(outcome.notices[0].title, "Error");
  EXPECT_EQ(outcome.notices[1].text, "Quelm Antivirus failed upgrading itself!\r\nAccess was blocked.");
  EXPECT_EQ(outcome.notices[1].icon, services::MessageIcon::Critical);
  // The old Run entry, settings and autostart file are removed before the copy is attempted, and a
  // failed copy does not restore them. The copy's own notice comes first, followed by the overall
  // failure.
  EXPECT_FALSE(RunValue()) << "not put back";
  EXPECT_FALSE(mRegistry::KeyExists(settings::kSettingsHive, settings::SettingsKey));
  EXPECT_FALSE(fsys::exists(Path("autostart/quelmav-guard.desktop")));
}

TEST_F(InstallerTest, APackagedInstallationIsLeftToThePackageManager) {
  // IsInstalled reports true from this package marker alone, with no Run entry present.
  home_.WriteFile("package", "quelmav\n");
  EXPECT_TRUE(IsInstalled());
  const std::set<std::string> files = Files();
  const Outcome removal = UninstallProgram(Context());
  ASSERT_EQ(removal.notices.size(), 1u);
  EXPECT_EQ(removal.notices[0].text,
            "Quelm Antivirus was installed by the system's package manager.\r\n"
            "Remove it with the package manager (for example: sudo apt remove quelmav).");
  const Outcome upgrade = InstallProgram(InstallMode::Upgrade, Context());
  ASSERT_EQ(upgrade.notices.size(), 1u);
  EXPECT_NE(upgrade.notices[0].text.find("Upgrade it with the package manager"), std::string::npos);
  EXPECT_FALSE(removal.proceed || upgrade.proceed);
  EXPECT_EQ(Files(), files);
  EXPECT_FALSE(RunValue());
}

TEST_F(InstallerTest, CopyFileChunkedCopiesEverySize) {
  // Covers empty, a single byte, sizes just below, at and just above 31744, and a larger size
  // spanning several multiples of it.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{31743}, size_t{31744}, size_t{31745}, size_t{100000}}) {
    std::string bytes(size, '\0');
    // The byte pattern shifts every 251 bytes, so a block written at the wrong offset would not
    // match.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string source = home_.WriteFile("source.bin", bytes);
    const std::string destination = Path("copy.bin");
    // The destination starts with older content, so the empty and one-byte cases show that it is
    // replaced whole rather than overwritten in place.
    home_.WriteFile("copy.bin", "an older copy");
    EXPECT_FALSE(CopyFileChunked(source, destination, "")) << size;
    EXPECT_EQ(ReadWholeFile(destination), bytes) << size;
  }
}

TEST_F(InstallerTest, CopyFileChunkedEndsTheProgramRunningAtTheDestination) {
  ChildProcesses children;
  const std::string destination = UniqueSleeper(home_.path(), "guard");
  const pid_t pid = children.Start({destination, "30"});
  ASSERT_GT(pid, 0);
  // Waits up to 200 times 5 ms, until the child's /proc exe link shows it is running the
  // destination file.
  for (int i = 0; i < 200 && fsys::read_symlink("/proc/" + std::to_string(pid) + "/exe") != destination; ++i) {
    ::usleep(5000);
  }
  // The copy ends the process running from the destination before replacing the file, so the child
  // exits well before its 30-second sleep ends.
  EXPECT_FALSE(CopyFileChunked(own_, destination, ""));
  EXPECT_TRUE(WaitProcessEnded(pid, std::chrono::seconds(5)));
  EXPECT_EQ(ReadWholeFile(destination), kProgramBytes);
}

TEST_F(InstallerTest, CopyFileChunkedRefusals) {
  const std::string folder = home_.MakeFolder("busy") + "/";
  home_.WriteFile("busy/keep", "x");
  struct Case {
    std::string source, destination, text, title;
  } cases[] = {
      {Path("missing"), Path("copy"), "Cannot read the source file!\r\nThe source path is inaccessible", "Error"},
      {own_, Path("busy"), "Cannot overwrite the destination file!\r\nAccess was blocked.", "Error"},
      // Copying a file onto itself would delete the only copy.
      {own_, own_, "Cannot overwrite the destination file!\r\nAccess was blocked.", "Error"},
  };
  for (const Case& c : cases) {
    const auto notice = CopyFileChunked(c.source, c.destination, "");
    ASSERT_TRUE(notice) << c.destination;
    EXPECT_EQ(notice->text, c.text);
    EXPECT_EQ(notice->title, c.title);
    EXPECT_EQ(notice->icon, services::MessageIcon::Critical);
  }
  // None of the refusals touches the source or the blocking folder, and a missing source creates
  // no destination.
  EXPECT_EQ(ReadWholeFile(own_), kProgramBytes);
  EXPECT_EQ(ReadWholeFile(folder + "keep"), "x");
  EXPECT_FALSE(fsys::exists(Path("copy")));
}

TEST(DesktopExec, QuotesAndEscapes) {
  const struct {
    std::vector<std::string> arguments;
    std::string exec;
  } cases[] = {
      {{"/usr/bin/quelmav", "/g"}, "/usr/bin/quelmav /g"},
      {{"/opt/Quelm Antivirus/quelmav", "/g"}, "\"/opt/Quelm Antivirus/quelmav\" /g"},
      {{"/home/a$b/100%/q\"x"}, "\"/home/a\\\\$b/100%%/q\\\\\"x\""},
      {{"/a\\b"}, "\"/a\\\\\\\\b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExec(c.arguments), c.exec) << c.arguments[0];
}

}  // namespace
}  // namespace mInstaller
