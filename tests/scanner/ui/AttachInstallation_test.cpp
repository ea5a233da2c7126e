// The main window with a Windows installation attached: the File menu's
// entries, the status line, Scan Installation, the repair and the tools'
// registry door, offscreen with the dialogs scripted.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include "registry/mRegistry.h"
#include "scanner/ui/fMainScanner.h"
#include "services/Utf16.h"
#include "settings/Settings.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/WindowsFixture.h"

namespace {

using quelm::test::EngineSandbox;
using quelm::test::HiveContents;
using quelm::test::kEicar;
using quelm::test::ScriptedDialogs;
using quelm::test::WindowsFixture;
using services::MessageAnswer;

// Menu items are found by their exact text, so this one needs the real ellipsis character rather
// than three dots.
const QString kAttach = QString::fromUtf8("Attach Windows Installation\u2026");
const QString kDetach = QStringLiteral("Detach Windows Installation");
const QString kScanInstallation = QStringLiteral("Scan Installation");

// The window is shown on creation, because the status bar can only report itself visible inside a
// shown window.
struct Window {
  fMainScanner w;
  Window() { w.show(); }
  QString Installation() { return w.findChild<QLabel*>(QStringLiteral("lblInstallation"))->text(); }
  QTableWidget* Registry() { return w.findChild<QTableWidget*>(QStringLiteral("lvwRegFound")); }
  // Polls for up to 20000 ms until the run has stopped and lblScan shows a Scan Result line,
  // returning false on timeout.
  bool WaitForRunEnd() {
    return QTest::qWaitFor(
        [&] {
          return !w.IsScanning() &&
                 w.findChild<QLabel*>(QStringLiteral("lblScan"))->text().startsWith(QStringLiteral("Scan Result"));
        },
        20000);
  }
};

// Two profiles, one file with the kEicar content, a machine Run value that launches it, and a
// policy value written into bob's hive only, so the scan must find one file and two registry
// values.
WindowsFixture Infected() {
  WindowsFixture w({"alice", "bob"});
  w.File("Windows/Temp/SVC.EXE", kEicar)
      .Text("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "svc", "C:\\windows\\temp\\svc.exe")
      .Dword("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "NoFolderOptions", 1, "bob");
  return w;
}

TEST(AttachInstallation, ScanRepairAndDetach) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string mount = home.path() + "windows";
  ASSERT_TRUE(Infected().WriteTo(mount));
  // Before any attach there is no status bar, and Detach and Scan Installation are disabled.
  EXPECT_FALSE(win.w.statusBar()->isVisible());
  EXPECT_FALSE(win.w.MenuItem(kDetach)->isEnabled());
  EXPECT_FALSE(win.w.MenuItem(kScanInstallation)->isEnabled());

  // The scripted picker answers the next folder dialog with the mount, and the attach then lists
  // the profiles it found.
  dialogs.picks = {mount};
  win.w.MenuItem(kAttach)->trigger();
  EXPECT_EQ(dialogs.pickerTitles,
            std::vector<std::string>{"Select the folder where a Windows installation is mounted!"});
  EXPECT_TRUE(win.w.statusBar()->isVisible());
  EXPECT_EQ(win.Installation(),
            QStringLiteral("Attached Windows installation: ") + QString::fromStdString(mount) +
                QStringLiteral(" (profiles: alice, bob)"));
  EXPECT_TRUE(win.w.MenuItem(kDetach)->isEnabled());

  // Scan Installation puts the mount in the location; the usual question starts the run.
  dialogs.answers = {MessageAnswer::Yes};
  win.w.MenuItem(kScanInstallation)->trigger();
  EXPECT_EQ(win.w.findChild<QLineEdit*>(QStringLiteral("txtLocation"))->text(), QString::fromStdString(mount));
  ASSERT_TRUE(win.WaitForRunEnd());
  EXPECT_EQ(dialogs.messages.back().text, "Do you want to start scanning now?");
  QTableWidget* found = win.w.findChild<QTableWidget*>(QStringLiteral("lvwVirFound"));
  ASSERT_EQ(found->rowCount(), 1);
  EXPECT_EQ(found->item(0, 2)->text(), QString::fromStdString(mount + "/Windows/Temp/SVC.EXE"));
  QTableWidget* registry = win.Registry();
  ASSERT_EQ(registry->rowCount(), 2);
  EXPECT_EQ(registry->item(0, 0)->text(), QStringLiteral("svc"));
  EXPECT_EQ(registry->item(0, 2)->toolTip(), registry->item(0, 2)->text()) << "the whole text";
  EXPECT_EQ(registry->item(1, 0)->text(), QStringLiteral("NoFolderOptions"));
  // A value from a user hive carries its profile name in the tooltip; a machine value's tooltip is
  // just its text.
  EXPECT_EQ(registry->item(1, 2)->toolTip(), registry->item(1, 2)->text() + QStringLiteral("\nProfile: bob"));

  // The repair changes the installation's hives; its explorer is not this machine's.
  for (int r = 0; r < registry->rowCount(); ++r) registry->item(r, 0)->setCheckState(Qt::Checked);
  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::Yes};
  // One Yes answer to the confirmation is enough; the repaired rows leave the list, and their
  // values are gone from the installation's own hive files.
  win.w.RepairSelected();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to repair selected registry value(s)?");
  EXPECT_EQ(registry->rowCount(), 0);
  EXPECT_EQ(HiveContents(WindowsFixture::Software(mount)).count("Microsoft\\Windows\\CurrentVersion\\Run|svc"), 0u);
  EXPECT_EQ(HiveContents(WindowsFixture::NtUser(mount, "bob"))
                .count("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer|NoFolderOptions"),
            0u);

  // The tools reach the installation's SOFTWARE hive through the same door;
  // the program's own options stay this machine's.
  settings::Settings record;
  record.ScriptBlocker = true;
  record.Heuristic = 0;
  settings::SaveSettings(true, record);
  mRegistry::WriteString(mRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "RegisteredOwner", "Rescued");
  const auto software = HiveContents(WindowsFixture::Software(mount));
  // Both values land in the attached hive; the string is stored in UTF-16LE form.
  EXPECT_EQ(software.at("Microsoft\\Windows Script Host\\Settings|Enabled"), std::string("4:\0\0\0\0", 6));
  EXPECT_EQ(software.at("Microsoft\\Windows NT\\CurrentVersion|RegisteredOwner"),
            "1:" + services::Utf8ToUtf16Le("Rescued"));
  platform::RegValue v;
  // The program's own settings stay in this machine's store, which returns 0 for Heuristic but has
  // no script host value.
  EXPECT_EQ(mRegistry::Store()->QueryValue(mRegistry::HKEY_CURRENT_USER, settings::SettingsKey, "Heuristic", &v), 0);
  EXPECT_EQ(mRegistry::Store()->QueryValue(mRegistry::HKEY_LOCAL_MACHINE, settings::kScriptHostKey, "Enabled", &v),
            platform::kErrorFileNotFound);

  win.w.MenuItem(kDetach)->trigger();
  EXPECT_FALSE(win.w.statusBar()->isVisible());
  EXPECT_FALSE(win.w.MenuItem(kScanInstallation)->isEnabled());
  // After Detach, the SOFTWARE lookup leads back to this machine's store.
  EXPECT_EQ(mRegistry::StoreFor(mRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE"), mRegistry::Store());
}

// A folder lacking the SOFTWARE and SYSTEM hive files is refused with an Information message and
// leaves everything detached.
TEST(AttachInstallation, AFolderWithoutAnInstallationIsNotAttached) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string folder = home.MakeFolder("not-windows");
  dialogs.picks = {folder};
  win.w.MenuItem(kAttach)->trigger();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "No Windows installation was found at " + folder +
                                          ": its registry files Windows\\System32\\config\\SOFTWARE and SYSTEM are "
                                          "missing.");
  EXPECT_EQ(dialogs.messages[0].title, "Information");
  EXPECT_FALSE(win.w.statusBar()->isVisible());
  EXPECT_FALSE(win.w.MenuItem(kDetach)->isEnabled());

  dialogs.messages.clear();
  win.w.MenuItem(kAttach)->trigger();  // the picker cancelled
  EXPECT_TRUE(dialogs.messages.empty());
  // Neither the refused folder nor the cancelled picker redirects the registry lookups.
  EXPECT_EQ(mRegistry::StoreFor(mRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE"), mRegistry::Store());
}

}  // namespace
