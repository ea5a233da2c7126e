/*
 * Tests the command-line dispatcher inside a TempHome, using a FakeHost that records which windows
 * and titles the dispatcher asks for instead of showing them. The cases cover mode choice from the
 * first characters of the line, the random caption of the main scanner, splash or guard by the
 * HideSplash setting, and the install and uninstall questions answered through ScriptedDialogs,
 * with the install Handovers replaced by counters. They also check that an express scan ends
 * silently on anything but a removable root, that finishing an uninstall deletes the installed
 * program, and that Main computes its own checksum and loads the tables.
 */
#include "app/mMain.h"

#include <gtest/gtest.h>

#include <deque>

#include "settings/Settings.h"
#include "services/mForm.h"
#include "fs/mLibrary.h"
#include "platform/SystemInfo.h"
#include "signatures/mInternalDatabase.h"
#include "fs/mUnicode.h"
#include "installer/mInstaller.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempHome.h"

namespace mMain {
namespace {

using services::MessageAnswer;
using quelm::test::ScriptedDialogs;
using quelm::test::TempHome;

// Each window request is appended to `calls` as a tag, with the caption or root after a colon, and
// every request reports success.
class FakeHost final : public ModeHost {
 public:
  void SetTaskVisible(bool visible) override { taskVisible = visible; }
  void SetApplicationTitle(const std::string& title) override { appTitle = title; }
  void ShowMainScanner(const std::string& caption) override { calls.push_back("main:" + caption); }
  bool ShowSplash() override {
    calls.push_back("splash");
    return true;
  }
  bool StartGuard() override {
    calls.push_back("guard");
    return true;
  }
  bool ShowExpressScanner(const std::string& root) override {
    calls.push_back("express:" + root);
    return true;
  }

  bool taskVisible = true;
  std::string appTitle;
  std::vector<std::string> calls;
};

// A leading space or a missing slash gives the main scanner, the letter is case-insensitive, and
// anything after "/g" is ignored.
TEST(ChooseMode, OnlyTheFirstTwoCharactersCount) {
  struct Case {
    const char* line;
    Mode mode;
  } cases[] = {
      {"", Mode::MainScanner},       {"/x", Mode::MainScanner}, {"g", Mode::MainScanner},
      {" /g", Mode::MainScanner},    {"/g", Mode::Guard},       {"/G", Mode::Guard},
      {"/guard", Mode::Guard},       {"/gx", Mode::Guard},      {"/I", Mode::Install},
      {"/r", Mode::Uninstall},       {"/F", Mode::FinishUninstall}, {"/e /media/usb/", Mode::ExpressScan},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseMode(c.line), c.mode) << '"' << c.line << '"';
}

TEST(Dispatch, MainScannerIsShownWithARandomCaption) {
  TempHome home;
  FakeHost host;
  EXPECT_EQ(Main("/x", host), Outcome::Running);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].substr(0, 5), "main:");
  // "main:" is 5 characters and the caption 8, giving 13 in all; the title set for the application
  // is also 8 characters.
  EXPECT_EQ(host.calls[0].size(), 5u + 8u);
  EXPECT_TRUE(host.taskVisible);
  EXPECT_EQ(host.appTitle.size(), 8u);
}

TEST(Dispatch, GuardShowsTheSplashUnlessHideSplashIsNonZero) {
  struct Case {
    std::optional<int32_t> hideSplash;
    const char* expected;
  } cases[] = {{std::nullopt, "splash"}, {0, "splash"}, {1, "guard"}, {7, "guard"}};
  for (const Case& c : cases) {
    // A fresh TempHome for each case keeps the value written by one case out of the next.
    TempHome home;
    if (c.hideSplash) {
      mRegistry::WriteDWORD(mRegistry::HKEY_CURRENT_USER, settings::SettingsKey, "HideSplash", *c.hideSplash);
    }
    FakeHost host;
    EXPECT_EQ(DispatchCommandLine("/g", host), Outcome::Running);
    EXPECT_EQ(host.calls, std::vector<std::string>{c.expected});
    EXPECT_FALSE(host.taskVisible);
  }
}

TEST(Dispatch, InstallAndUninstallQuestions) {
  TempHome home;
  ScriptedDialogs dialogs;
  FakeHost host;
  int installs = 0, uninstalls = 0;
  bool installed = false;
  auto& h = GetHandovers();
  // GetHandovers returns shared state, so the real handlers are copied here and restored at the
  // end of the test.
  const Handovers saved = h;
  h.IsInstalled = [&] { return installed; };
  h.InstallProgram = [&] { ++installs; };
  h.UninstallProgram = [&] { ++uninstalls; };

  // Each question takes the next scripted answer, so a single No declines this install.
  dialogs.answers = {MessageAnswer::No};
  EXPECT_EQ(DispatchCommandLine("/i", host), Outcome::Ended);
  EXPECT_EQ(installs, 0);
  dialogs.answers = {MessageAnswer::Yes};
  DispatchCommandLine("/I", host);
  EXPECT_EQ(installs, 1);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].text, "Do you want to install Quelm Antivirus now?");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_EQ(dialogs.messages[0].icon, services::MessageIcon::Question);
  EXPECT_EQ(dialogs.messages[0].buttons, services::MessageButtons::YesNo);

  // Not installed, so uninstall only informs and asks nothing; it is the third message.
  DispatchCommandLine("/r", host);
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_EQ(dialogs.messages[2].text, "Quelm Antivirus is not installed on your machine!");
  EXPECT_EQ(dialogs.messages[2].title, "Confirmation");
  EXPECT_EQ(dialogs.messages[2].icon, services::MessageIcon::Information);

  installed = true;
  dialogs.answers = {MessageAnswer::No};
  // Once installed, install asks about an upgrade instead, which is the fourth message.
  DispatchCommandLine("/i", host);
  EXPECT_EQ(dialogs.messages[3].text,
            "Quelm Antivirus has been already installed!\r\nDo you want to upgrade Quelm Antivirus now?");
  dialogs.answers = {MessageAnswer::Yes};
  DispatchCommandLine("/r", host);
  EXPECT_EQ(dialogs.messages[4].text, "Do you want to uninstall Quelm Antivirus now?");
  EXPECT_EQ(uninstalls, 1);
  EXPECT_TRUE(host.calls.empty()) << "these modes open no window";
  h = saved;
}

TEST(Dispatch, ExpressScanOfAPathThatIsNoRemovableRootEndsSilently) {
  TempHome home;
  ScriptedDialogs dialogs;
  // The cases are the filesystem root, /proc/, a file under a mount point, no path and a word:
  // every one ends without a window or a message.
  for (const char* line : {"/e /", "/e " "/proc/", "/e /media/usb/folder/file.txt", "/e", "/e nothing"}) {
    FakeHost host;
    EXPECT_EQ(DispatchCommandLine(line, host), Outcome::Ended) << line;
    EXPECT_TRUE(host.calls.empty());
  }
  EXPECT_TRUE(dialogs.messages.empty());
  // Run once more with a throwaway host only to read what Startup() kept from the line.
  DispatchCommandLine("/e /media/usb/folder/file.txt", *std::make_unique<FakeHost>());
  EXPECT_EQ(Startup().ExpressScanPath, "/media/usb/folder/") << "the folder part is kept";
}

TEST(Dispatch, FinishUninstallRemovesTheInstalledProgram) {
  TempHome home;
  const std::string exe = mInstaller::InstalledExe();
  // TempHome puts the install folder under its own path, so the removal touches only the sandbox.
  ASSERT_EQ(exe, home.path() + "Program Files/Quelm Antivirus/quelmav");
  home.WriteFile("Program Files/Quelm Antivirus/quelmav", "binary");
  // No process runs the sandbox's file, so the forced kill ends nothing.
  FakeHost host;
  EXPECT_EQ(DispatchCommandLine("/f", host), Outcome::Ended);
  EXPECT_EQ(host.appTitle, "KT-QLM-TRAY-0 ");
  EXPECT_FALSE(mUnicode::FileExists(exe));
  EXPECT_FALSE(mUnicode::FolderExists(mInstaller::InstallFolder()));
}

TEST(Main, ComputesTheOwnChecksumAndLoadsTheTables) {
  TempHome home;
  FakeHost host;
  Main("", host);
  // The sampled checksum must match one computed again from the running executable.
  EXPECT_FALSE(Startup().OwnChecksum.empty()) << "the test program is larger than 10000 bytes";
  EXPECT_EQ(Startup().OwnChecksum, mLibrary::GetSampledChecksum(platform::OwnExecutablePath()));
  EXPECT_TRUE(mInternalDatabase::DatabaseLoaded());
}

}  // namespace
}  // namespace mMain
