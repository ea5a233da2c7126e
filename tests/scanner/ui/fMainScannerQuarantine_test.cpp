// The main window's Quarantine action and the menu entries that open the
// quarantine window, the database editor and the About window.
#include "scanner/ui/fMainScanner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include "quarantine/mQuarantine.h"
#include "quarantine/ui/fQuarantineZone.h"
#include "signatures/ui/fAboutInformation.h"
#include "signatures/ui/fExternalUpdater.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

namespace fs = std::filesystem;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;
using quelm::test::ScriptedDialogs;
using services::MessageAnswer;

// The same caption names the Scan menu item and is the Quarantine button's tooltip; MenuItem finds
// items by caption.
const QString kQuarantineItem = QStringLiteral("Quarantine Selected Main Detection(s)");

// Shows the window on construction; the helpers find its children by object name.
struct Window {
  fMainScanner w;
  Window() { w.show(); }
  QTableWidget* Found() { return w.findChild<QTableWidget*>(QStringLiteral("lvwVirFound")); }
  QToolButton* Button(const char* name) { return w.findChild<QToolButton*>(QString::fromLatin1(name)); }
  QString Status() { return w.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(); }
  // Needs a queued answer for the start question that Return asks; it then waits for the same end
  // condition as the other tests.
  void ScanAndWait(const std::string& folder) {
    w.findChild<QLineEdit*>(QStringLiteral("txtLocation"))->setText(QString::fromStdString(folder));
    QTest::keyClick(w.findChild<QLineEdit*>(QStringLiteral("txtLocation")), Qt::Key_Return);
    QLabel* result = w.findChild<QLabel*>(QStringLiteral("lblScan"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w.IsScanning() && result->text().startsWith(QStringLiteral("Scan Result")); }, 20000));
  }
  // Matches the location column exactly; returns -1 when no row holds the path.
  int RowOf(const std::string& path) {
    for (int r = 0; r < Found()->rowCount(); ++r) {
      if (Found()->item(r, 2)->text().toStdString() == path) return r;
    }
    return -1;
  }
};

TEST(fMainScanner, QuarantineMovesTheCheckedDetections) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string root = home.MakeFolder("tree");
  const std::string eicar = home.WriteFile("tree/eicar.com", kEicar);
  // The two batch files with taskkill lines are detected next to EICAR, which gives the three rows
  // asserted below.
  const std::string bat = home.WriteFile("tree/sub/kill.bat", "taskkill /f /im av.exe");
  const std::string other = home.WriteFile("tree/other.bat", "taskkill /f /im fw.exe");
  dialogs.answers = {MessageAnswer::Yes};
  win.ScanAndWait(root);
  ASSERT_EQ(win.Found()->rowCount(), 3);
  // Disabled until a detection row is checked.
  EXPECT_FALSE(win.Button("imgQuarantine")->isEnabled());
  EXPECT_EQ(win.Button("imgQuarantine")->toolTip(), kQuarantineItem);
  win.Found()->item(win.RowOf(eicar), 0)->setCheckState(Qt::Checked);
  win.Found()->item(win.RowOf(bat), 0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(win.Button("imgQuarantine")->isEnabled()) << "the same rule as Delete";
  // One of them can no longer be moved: it shrank to a few bytes.
  { std::ofstream(bat, std::ios::trunc) << "tiny"; }

  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::No};
  win.Button("imgQuarantine")->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to quarantine selected threat(s)?");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_EQ(dialogs.messages[0].defaultAnswer, MessageAnswer::Yes);
  // With No, no file is moved and every row stays.
  EXPECT_EQ(win.Found()->rowCount(), 3) << "No changes nothing";

  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::Yes};
  win.Button("imgQuarantine")->click();
  // Yes moves eicar.com; kill.bat fails and other.bat was never checked, so two rows remain.
  EXPECT_EQ(win.Found()->rowCount(), 2);
  EXPECT_EQ(win.RowOf(eicar), -1);
  EXPECT_FALSE(fs::exists(eicar));
  EXPECT_EQ(win.Status(), QStringLiteral("2 Threat(s) Left"));
  ASSERT_GE(win.RowOf(bat), 0);
  EXPECT_EQ(win.Found()->item(win.RowOf(bat), 0)->checkState(), Qt::Unchecked) << "a row that stays is unchecked";
  ASSERT_EQ(dialogs.messages.size(), 2u);
  // The failure message lists each path that failed with its reason, after a fixed first line.
  EXPECT_EQ(dialogs.messages[1].text,
            "Couldn't quarantine selected threat(s)!\r\n" + bat + ": the file has 10 bytes or less");
  // Only eicar.com reached the quarantine, with its threat name, type and original path.
  const auto entries = mQuarantine::ListQuarantine();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ThreatCode, "EICAR-TestFile");
  EXPECT_EQ(entries[0].ThreatType, "Script");
  EXPECT_EQ(entries[0].SourceOrigin, eicar);
  EXPECT_FALSE(win.Button("imgQuarantine")->isEnabled()) << "no checked row is left";
  EXPECT_TRUE(win.Button("imgBrowse")->isEnabled());

  // The Scan menu item acts like the button, and is greyed with it.
  QAction* item = win.w.MenuItem(kQuarantineItem);
  ASSERT_NE(item, nullptr);
  auto* menu = qobject_cast<QMenu*>(item->parent());
  // The item's enabled state is checked after aboutToShow, so the signal is emitted by hand before
  // each check.
  emit menu->aboutToShow();
  EXPECT_FALSE(item->isEnabled());
  win.Found()->item(win.RowOf(other), 0)->setCheckState(Qt::Checked);
  emit menu->aboutToShow();
  EXPECT_TRUE(item->isEnabled());
  dialogs.answers = {MessageAnswer::Yes};
  // Yes quarantines other.bat through the menu item, which leaves one row.
  item->trigger();
  EXPECT_EQ(win.Found()->rowCount(), 1);
  EXPECT_EQ(win.Status(), QStringLiteral("1 Threat(s) Left"));
  EXPECT_FALSE(fs::exists(other));
}

TEST(fMainScanner, TrustListsTheCheckedFilesAndTheNextScanPassesThemOver) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string root = home.MakeFolder("tree");
  // The EICAR content lies under a subfolder, so this detection is the one to trust.
  const std::string mine = home.WriteFile("tree/checkout/eicar-test.txt", kEicar);
  const std::string bat = home.WriteFile("tree/kill.bat", "taskkill /f /im av.exe");
  dialogs.answers = {MessageAnswer::Yes};
  win.ScanAndWait(root);
  ASSERT_EQ(win.Found()->rowCount(), 2);
  const QString trustCaption = QStringLiteral("Trust Selected Main Detection(s)");
  QAction* item = win.w.MenuItem(trustCaption);
  ASSERT_NE(item, nullptr);
  auto* menu = qobject_cast<QMenu*>(item->parent());
  emit menu->aboutToShow();
  EXPECT_FALSE(item->isEnabled()) << "no row is checked";
  win.Found()->item(win.RowOf(mine), 0)->setCheckState(Qt::Checked);
  emit menu->aboutToShow();
  ASSERT_TRUE(item->isEnabled());

  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::No};
  item->trigger();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            "Are you sure you want to trust selected file(s)?\r\nQuelm Antivirus will not report them again.");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_EQ(dialogs.messages[0].defaultAnswer, MessageAnswer::Yes);
  EXPECT_EQ(win.Found()->rowCount(), 2) << "No changes nothing";

  dialogs.answers = {MessageAnswer::Yes};
  item->trigger();
  EXPECT_EQ(win.Found()->rowCount(), 1);
  EXPECT_EQ(win.RowOf(mine), -1);
  EXPECT_TRUE(fs::exists(mine)) << "the file stays where it is";
  EXPECT_EQ(win.Status(), QStringLiteral("1 Threat(s) Left"));
  // Trusting wrote one line to Trusted.xvd in the sandbox home: the content's MD5, "|", the path,
  // then CRLF.
  EXPECT_EQ(quelm::test::ReadWholeFile(home.path() + "Trusted.xvd"), quelm::test::Md5Of(kEicar) + "|" + mine + "\r\n");

  // The first Yes answers the start question; the second answers the question about clearing the
  // previous result, which is still shown.
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::Yes};  // start, and clear the last result
  win.ScanAndWait(root);
  ASSERT_EQ(win.Found()->rowCount(), 1);
  // The trusted file is passed over, and only the batch file is reported.
  EXPECT_EQ(win.Found()->item(0, 2)->text().toStdString(), bat);
}

// Opens the window of a menu item and returns what was shown, closing it.
template <typename W>
QString OpenedBy(fMainScanner& main, const QString& caption) {
  QString title;
  bool seen = false;
  // Queued before the trigger, so it runs once the modal window's event loop starts. A window of
  // type W has its title read and is rejected; any other modal window is closed so the trigger
  // returns, and seen stays false.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* w = qobject_cast<W*>(modal)) {
      seen = true;
      title = w->windowTitle();
      w->reject();
    } else if (modal) {
      modal->close();
    }
  });
  main.MenuItem(caption)->trigger();
  EXPECT_TRUE(seen) << caption.toStdString();
  return title;
}

TEST(fMainScanner, MenuEntriesOpenTheirWindows) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  // Two of the three windows carry a title different from the menu caption that opens them.
  EXPECT_EQ(OpenedBy<fQuarantineZone>(win.w, QStringLiteral("Quarantine Zone")), QStringLiteral("Quarantine Zone"));
  EXPECT_EQ(OpenedBy<fExternalUpdater>(win.w, QStringLiteral("Add File(s) As Virus")),
            QStringLiteral("External Updater"));
  EXPECT_EQ(OpenedBy<fAboutInformation>(win.w, QStringLiteral("About Quelm Antivirus")),
            QStringLiteral("About QuelmAV"));
}

}  // namespace
