/*
 * Tests for the setup wizard, the progress window and the main window's menus. Each test first
 * builds a Sandbox. It holds a temporary home with a shell script as the program to install; the
 * script writes its arguments to a "started" file, so a test can see whether the guard ("/g") or
 * the removal copy ("/f") was launched. ScriptedDialogs answers message boxes from the queued
 * `answers` and records every message, so the answers must be set before each click. fInstall is
 * stepped by calling Tick directly with a zero tick interval.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/mMain.h"
#include "app/ui/GuiModeHost.h"
#include "installer/mInstaller.h"
#include "installer/ui/Installer.h"
#include "installer/ui/fInstall.h"
#include "installer/ui/fSetup.h"
#include "registry/mRegistry.h"
#include "scanner/ui/fMainScanner.h"
#include "settings/Settings.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempHome.h"

namespace {

using quelm::test::ReadWholeFile;
using quelm::test::ScriptedDialogs;
using quelm::test::TempHome;
using services::MessageAnswer;

// The program to install: it notes how it was started, so the test sees
// the resident guard (or the removal copy) really start.
constexpr const char* kProgram = "#!/bin/sh\necho \"$@\" > \"$QUELMAV_HOME/started\"\n";

// The registry store is reopened once the temporary home exists and again on destruction, and the
// options are reset, so no test starts with another test's registry or settings.
struct Sandbox {
  Sandbox() {
    own = home.WriteFile("build/quelmav", kProgram);
    mRegistry::ReopenStore();
    settings::CurrentSettings().ResetOptions();
  }
  ~Sandbox() { mRegistry::ReopenStore(); }
  // The third field is the administrator flag. The non-administrator test clears it to reach the
  // refusal message.
  mInstaller::InstallContext Context() const { return {own, "", true}; }
  // What the started program wrote, once it has run.
  std::string Started() const {
    // Polls 300 times at 10 ms, about three seconds, because the installed program runs in its own
    // process. It returns an empty string if nothing was written, so the comparing EXPECT fails
    // instead of hanging.
    for (int i = 0; i < 300; ++i) {
      const std::string s = ReadWholeFile(home.path() + "started");
      if (!s.empty()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  TempHome home;
  std::string own;
};

// Enumerates indexes from 0 until EnumValueName returns nonzero, so the first failing index is the
// count. A key with no values gives 0.
size_t SettingsValueCount() {
  std::string name;
  uint32_t type = 0, i = 0;
  while (mRegistry::EnumValueName(settings::kSettingsHive, settings::SettingsKey, i, &name, &type) == 0) ++i;
  return i;
}

// Accepts the modal windows of an operation as they come up: the test's
// thread runs their event loops.
installer::ProgressSetup FastProgress() { return installer::ProgressSetup{1, nullptr}; }

// The action button stays disabled until the agreement box is ticked and disables again when it is
// unticked.
TEST(fSetup, TheButtonWaitsForSayaSetuju) {
  Sandbox box;
  fSetup setup(nullptr, box.Context(), {});
  EXPECT_EQ(setup.windowTitle(), QStringLiteral("Quelm Antivirus - Setup Wizard"));
  auto* agree = setup.findChild<QCheckBox*>(QStringLiteral("chkAgree"));
  auto* patch = setup.findChild<QPushButton*>(QStringLiteral("cmdPatch"));
  ASSERT_TRUE(agree && patch);
  EXPECT_EQ(agree->text(), QStringLiteral("Saya setuju"));
  EXPECT_EQ(patch->text(), QStringLiteral("Install"));
  EXPECT_EQ(setup.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(patch->isEnabled());
  agree->click();
  EXPECT_TRUE(patch->isEnabled());
  agree->click();
  EXPECT_FALSE(patch->isEnabled());

  // With a "package" file in the home, a second wizard treats the program as installed and
  // relabels the same button.
  box.home.WriteFile("package", "quelmav\n");
  fSetup installed(nullptr, box.Context(), {});
  EXPECT_EQ(installed.findChild<QPushButton*>(QStringLiteral("cmdPatch"))->text(), QStringLiteral("Uninstall"));
}

TEST(fSetup, InstallThenUninstall) {
  Sandbox box;
  ScriptedDialogs dialogs;
  std::vector<std::string> events;
  installer::MainWindowHooks hooks;
  hooks.SetBusy = [&](bool busy) { events.push_back(busy ? "busy" : "idle"); };
  hooks.ShowInstalled = [&](bool installed) { events.push_back(installed ? "installed" : "not installed"); };

  {
    fSetup setup(nullptr, box.Context(), hooks, FastProgress());
    setup.findChild<QCheckBox*>(QStringLiteral("chkAgree"))->click();
    // The first click is declined with No, which must leave nothing installed. The second click,
    // answered Yes, installs and accepts the dialog.
    dialogs.answers = {MessageAnswer::No};
    setup.findChild<QPushButton*>(QStringLiteral("cmdPatch"))->click();
    EXPECT_FALSE(mInstaller::IsInstalled()) << "No leaves everything as it was";
    dialogs.answers = {MessageAnswer::Yes};
    setup.findChild<QPushButton*>(QStringLiteral("cmdPatch"))->click();
    EXPECT_EQ(setup.result(), QDialog::Accepted);
  }
  // Two messages were recorded, the declined question and the accepted one. Only the second is
  // checked, and its default button is Yes.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, "Do you want to install Quelm Antivirus now?");
  EXPECT_EQ(dialogs.messages[1].defaultAnswer, MessageAnswer::Yes);
  EXPECT_TRUE(mInstaller::IsInstalled());
  EXPECT_EQ(mRegistry::ReadString(mRegistry::HKEY_LOCAL_MACHINE, mInstaller::kRunKey, mInstaller::kRunValueName),
            mInstaller::InstalledExe() + " /g");
  EXPECT_EQ(SettingsValueCount(), 8u) << "RunAtStartup and the seven options";
  EXPECT_EQ(box.Started(), "/g\n") << "the installed guard was started";
  // The main window hooks fire in this order: busy before the work, then the installed state, then
  // idle.
  EXPECT_EQ(events, (std::vector<std::string>{"busy", "installed", "idle"}));

  // Removing the install's "started" file makes Started() wait for the removal copy's own write
  // instead of returning the earlier "/g".
  std::filesystem::remove(box.home.path() + "started");
  {
    fSetup setup(nullptr, box.Context(), hooks, FastProgress());
    setup.findChild<QCheckBox*>(QStringLiteral("chkAgree"))->click();
    dialogs.answers = {MessageAnswer::Yes};
    setup.findChild<QPushButton*>(QStringLiteral("cmdPatch"))->click();
  }
  // Uninstalling asks one more question, and unlike the install question its default answer is No.
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_EQ(dialogs.messages[2].text,
            "Do you want to uninstall Quelm Antivirus now?\r\nYour system will be unprotected from viruses!");
  EXPECT_EQ(dialogs.messages[2].defaultAnswer, MessageAnswer::No);
  EXPECT_EQ(box.Started(), "/f\n") << "the removal copy was started";
  EXPECT_FALSE(mInstaller::IsInstalled());
}

TEST(fInstall, TextsOfEachMode) {
  const struct {
    mInstaller::InstallMode mode;
    const char* caption;
    const char* working;
    std::string command;
  } cases[] = {
      {mInstaller::InstallMode::Install, "ZURI Install ", "Installing..., please wait a minute!", "/g"},
      {mInstaller::InstallMode::Upgrade, "ZURI Upgrade ", "Upgrading..., please wait a minute!", "/g"},
      {mInstaller::InstallMode::Remove, "ZURI Remove ", "Removing..., please wait a minute!", "/f"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    std::vector<std::string> launched;
    bool finished = false;
    fInstall::Setup setup;
    setup.mode = c.mode;
    setup.removalCopy = "/tmp/x/Uninstall";
    setup.tickMilliseconds = 0;
    setup.launch = [&](const std::vector<std::string>& command) { launched = command; };
    setup.finished = [&] { finished = true; };
    fInstall window(nullptr, setup);
    auto* label = window.findChild<QLabel*>(QStringLiteral("lblMain"));
    EXPECT_EQ(window.windowTitle().toStdString(), c.caption);
    EXPECT_EQ(label->text(), QStringLiteral("Initializing..."));
    std::vector<QString> cycle;
    // The label cycles through "Initializing" with zero to three dots, one step per tick. Tick 1
    // shows no dots, tick 4 shows three, and tick 5 starts over. The bar stays at 0 for these ten
    // ticks.
    for (int i = 0; i < 10; ++i) {
      window.Tick();
      cycle.push_back(label->text());
    }
    EXPECT_EQ(cycle[0], QStringLiteral("Initializing"));
    EXPECT_EQ(cycle[3], QStringLiteral("Initializing..."));
    EXPECT_EQ(cycle[4], QStringLiteral("Initializing"));
    EXPECT_EQ(window.Value(), 0);
    // Ticks 11 to 19 each add one, which gives 9. Tick 20 shows the working text, 90 more ticks
    // reach 100, and tick 111 completes.
    for (int i = 0; i < 9; ++i) window.Tick();
    EXPECT_EQ(window.Value(), 9);
    EXPECT_EQ(SettingsValueCount(), 0u);
    window.Tick();
    EXPECT_EQ(label->text().toStdString(), c.working);
    // Only Install writes the seven option values, and only when the working text appears. Upgrade
    // and Remove write none.
    EXPECT_EQ(SettingsValueCount(), c.mode == mInstaller::InstallMode::Install ? 7u : 0u) << c.caption;
    for (int i = 0; i < 90; ++i) window.Tick();
    EXPECT_EQ(window.Value(), 100);
    // Nothing is launched at 100. The launch waits for the next tick, which shows "Completed!",
    // calls `finished` and accepts the window.
    EXPECT_TRUE(launched.empty());
    window.Tick();
    EXPECT_EQ(label->text(), QStringLiteral("Completed!"));
    EXPECT_TRUE(finished);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[1], c.command);
    // "/g" launches the installed program, while "/f" launches the removal copy path given in the
    // setup.
    EXPECT_EQ(launched[0], c.command == "/g" ? mInstaller::InstalledExe() : "/tmp/x/Uninstall");
    EXPECT_EQ(window.result(), QDialog::Accepted);
  }
}

TEST(fInstall, EscapeDoesNotCloseIt) {
  Sandbox box;
  std::vector<std::string> launched;
  fInstall::Setup setup;
  setup.tickMilliseconds = 0;
  setup.launch = [&](const std::vector<std::string>& command) { launched = command; };
  fInstall window(nullptr, setup);
  window.show();
  // Escape is ignored, and the window closes only after the same 111 ticks. With the default setup
  // it then launches the guard command.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());
  for (int i = 0; i < 111; ++i) window.Tick();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(launched, mInstaller::GuardCommand()) << "the guard starts only when the bar is full";
}

TEST(Installer, ANonAdministratorSeesTheMessageAndNoProgress) {
  Sandbox box;
  ScriptedDialogs dialogs;
  mInstaller::InstallContext context = box.Context();
  context.administrator = false;
  // With the administrator flag cleared, the program shows one message with the title
  // "Confirmation", installs nothing and starts nothing.
  installer::InstallProgram(mInstaller::InstallMode::Install, context, {}, nullptr, FastProgress());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            "Install Failed!\r\n\r\nYour current account doesn't has administrator rights.\r\n"
            "Please change your account to administrator!");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_FALSE(mInstaller::IsInstalled());
  EXPECT_EQ(ReadWholeFile(box.home.path() + "started"), "");
}

// The main window's Help and Tools items open the setup window and the
// three system tools.
TEST(MainWindowMenus, OpenTheSetupWindowAndTheTools) {
  Sandbox box;
  app::GuiModeHost host;
  // Nothing is installed yet, so the Help menu offers Install and hides Uninstall.
  ASSERT_EQ(mMain::Main("", host), mMain::Outcome::Running);
  fMainScanner* w = host.MainScanner();
  EXPECT_TRUE(w->MenuItem(QStringLiteral("Install"))->isVisible());
  EXPECT_FALSE(w->MenuItem(QStringLiteral("Uninstall"))->isVisible());
  const struct {
    const char* item;
    const char* window;
  } cases[] = {{"Install", "fSetup"},
               {"Security Tweaker", "fSecurityTweaker"},
               {"Change Registered Owner", "fRegisteredOwner"},
               {"Change Registered Organization", "fRegisteredOrganization"}};
  for (const auto& c : cases) {
    QString opened;
    // The single-shot timer is queued before trigger(), so it runs inside the modal dialog's own
    // event loop. It records the dialog's object name, checks that its parent is the main window,
    // and rejects it so that trigger() returns. If no modal dialog opened, `opened` stays empty
    // and the expectation fails.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      opened = dialog->objectName();
      EXPECT_TRUE(dialog->parentWidget() == w) << c.window;
      qobject_cast<QDialog*>(dialog)->reject();
    });
    w->MenuItem(QString::fromUtf8(c.item))->trigger();
    EXPECT_EQ(opened.toStdString(), c.window) << c.item;
  }
  w->close();
}

}  // namespace
