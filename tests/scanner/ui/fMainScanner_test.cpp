// The main window driven offscreen, with the dialogs scripted.
#include "scanner/ui/fMainScanner.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "platform/Attributes.h"
#include "registry/mRegistry.h"
#include "tests/support/NtfsImage.h"

#include <fstream>
#include "scanner/ui/ScanRunner.h"
#include "scanner/ui/fReport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/ListView.h"

namespace {

using services::MessageAnswer;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;
using quelm::test::ScriptedDialogs;

// Shows the window on construction; the helpers find children by object name and dereference them
// directly.
struct Window {
  fMainScanner w;
  Window() { w.show(); }
  template <typename T>
  T* Find(const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
  }
  QString Text(const char* label) { return Find<QLabel>(label)->text(); }
  QTableWidget* List(const char* name) { return Find<QTableWidget>(name); }
  QToolButton* Button(const char* name) { return Find<QToolButton>(name); }
  // Types the path and presses Enter.
  void Type(const std::string& text) {
    Find<QLineEdit>("txtLocation")->setText(QString::fromStdString(text));
    // Return commits the text, which asks the start question only when the path is valid.
    QTest::keyClick(Find<QLineEdit>("txtLocation"), Qt::Key_Return);
  }
  // The same end condition as elsewhere: not scanning, and a "Scan Result" line shown.
  bool WaitForRunEnd() {
    return QTest::qWaitFor([&] { return !w.IsScanning() && Text("lblScan").startsWith(QStringLiteral("Scan Result")); },
                           20000);
  }
  std::vector<std::string> Questions(const ScriptedDialogs& d) {
    std::vector<std::string> texts;
    for (const auto& m : d.messages) texts.push_back(m.text);
    return texts;
  }
};

// A tree with two detections and one clean file.
std::string FixtureTree(const EngineSandbox& home) {
  // Three files, of which two are detected (EICAR and the batch file), with one clean file.
  const std::string root = home.MakeFolder("tree");
  home.WriteFile("tree/eicar.com", kEicar);
  home.WriteFile("tree/sub/kill.bat", "taskkill /f /im av.exe");
  home.WriteFile("tree/sub/clean.txt", "fine");
  return root;
}

TEST(fMainScanner, LocationValidation) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string folder = home.MakeFolder("folder");
  // The table pairs each typed text with whether it must be accepted: "/" and the folder pass,
  // while a trailing space, a trailing "/.", a relative path and a file path are refused.
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {{"/", true}, {folder, true}, {folder + " ", false}, {folder + "/.", false},
               {"relative", false}, {home.WriteFile("file.txt", "x"), false}};
  for (const Case& c : cases) {
    dialogs.messages.clear();
    dialogs.answers = {MessageAnswer::No};
    win.Type(c.text);
    // A refused path leaves the status on "Validating Path..." with Scan disabled and no question;
    // an accepted one shows "Ready To Scan" and asks once.
    EXPECT_EQ(win.Text("lblStatus"), c.valid ? QStringLiteral("Ready To Scan") : QStringLiteral("Validating Path..."))
        << c.text;
    EXPECT_EQ(win.Button("imgScan")->isEnabled(), c.valid) << c.text;
    ASSERT_EQ(dialogs.messages.size(), c.valid ? 1u : 0u) << c.text;
    if (c.valid) {
      EXPECT_EQ(dialogs.messages[0].text, "Do you want to start scanning now?");
      EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
      EXPECT_EQ(dialogs.messages[0].defaultAnswer, MessageAnswer::Yes);
    }
    EXPECT_FALSE(win.w.IsScanning()) << "No starts nothing";
  }
}

TEST(fMainScanner, AFullScanRun) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string root = FixtureTree(home);
  dialogs.answers = {MessageAnswer::Yes};
  win.Type(root);
  ASSERT_TRUE(win.WaitForRunEnd());
  QTableWidget* found = win.List("lvwVirFound");
  ASSERT_EQ(found->rowCount(), 2);
  // The order of the rows is not asserted, so the names are sorted before the comparison.
  QStringList names = {found->item(0, 0)->text(), found->item(1, 0)->text()};
  names.sort();
  EXPECT_EQ(names, (QStringList{QStringLiteral("EICAR-TestFile"), QStringLiteral("Heuristic.BAT(2)")}));
  EXPECT_EQ(win.Text("lblScanCount"), QStringLiteral("3 File(s)"));
  EXPECT_EQ(win.Text("lblDetectedCount"), QStringLiteral("2 File(s)"));
  // "-" is shown when no file was inaccessible.
  EXPECT_EQ(win.Text("lblInaccessibleCount"), QStringLiteral("-"));
  EXPECT_EQ(win.Text("lblScan"), QStringLiteral("Scan Result: BAD. Becareful!"));
  EXPECT_EQ(win.Text("lblStatus"), QStringLiteral("Scanning 100% Complete"));
  EXPECT_EQ(win.Find<QProgressBar>("prgScan")->value(), 100);
  EXPECT_FALSE(win.Button("imgStop")->isVisible());
  EXPECT_TRUE(win.Button("imgReport")->isEnabled());
  auto* report = win.w.findChild<fReport*>(QStringLiteral("fReport"));
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  EXPECT_TRUE(report->ReportText().contains(QStringLiteral(" Scanning Location  : ") + QString::fromStdString(root)));
  EXPECT_TRUE(report->ReportText().contains(QStringLiteral("  File Scanned      : 3 Files\n")));
  EXPECT_TRUE(report->ReportText().endsWith(QStringLiteral(" Scanning has been done completely.")));

  // A second run asks first; No leaves everything as it was.
  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::No};
  // A second run over a listed result asks to clear it first, with No as the default answer.
  win.w.StartScanRun();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "The last scan result will be cleared.\r\nDo you want to continue?");
  EXPECT_EQ(dialogs.messages[0].defaultAnswer, MessageAnswer::No);
  EXPECT_FALSE(win.w.IsScanning());
  EXPECT_EQ(found->rowCount(), 2);
  EXPECT_EQ(win.Text("lblScanCount"), QStringLiteral("3 File(s)"));
}

TEST(fMainScanner, StopAtAKnownPoint) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string root = home.MakeFolder("many");
  for (int i = 0; i < 8; ++i) home.WriteFile("many/f" + std::to_string(i), "x");
  bool stopped = false;
  int shownWhenAsked = -1;  // the bar as the user saw it
  // The hook runs on a thread other than the window's; BlockingQueuedConnection runs the lambda on
  // the window's thread and waits, so the walk is held while the stop question is asked.
  win.w.Runner().SetProgressHook([&](double percent) {
    // Fires once, at the first report of 37% or more; later reports return at once.
    if (percent < 37 || stopped) return;
    stopped = true;
    QMetaObject::invokeMethod(
        &win.w,
        [&] {
          shownWhenAsked = win.Find<QProgressBar>("prgScan")->value();
          win.w.RequestStop();
        },
        Qt::BlockingQueuedConnection);
  });
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::Yes};  // start, then stop
  win.Type(root);
  ASSERT_TRUE(win.WaitForRunEnd());
  EXPECT_EQ(dialogs.messages.back().text, "Are you sure you want to stop scan progress?");
  EXPECT_EQ(dialogs.messages.back().defaultAnswer, MessageAnswer::No);
  // The status reports the bar value read just before RequestStop, so the percentage the user saw
  // is the one recorded.
  EXPECT_EQ(win.Text("lblStatus"), QStringLiteral("Scanning Canceled at %1%").arg(shownWhenAsked));
  EXPECT_EQ(win.Find<QProgressBar>("prgScan")->value(), shownWhenAsked);
  auto* report = win.w.findChild<fReport*>(QStringLiteral("fReport"));
  EXPECT_TRUE(report->ReportText().endsWith(QStringLiteral(" Scanning was not completed.")));
}

TEST(fMainScanner, DeleteNormalizeAndCheckAll) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  // Check All over empty lists leaves Delete disabled; the second click unticks the box again.
  win.w.findChild<QCheckBox*>(QStringLiteral("chkCheckAll"))->click();
  EXPECT_FALSE(win.Button("imgDelete")->isEnabled()) << "Check All with empty lists";
  win.w.findChild<QCheckBox*>(QStringLiteral("chkCheckAll"))->click();

  const std::string root = FixtureTree(home);
  dialogs.answers = {MessageAnswer::Yes};
  win.Type(root);
  ASSERT_TRUE(win.WaitForRunEnd());
  QTableWidget* found = win.List("lvwVirFound");
  // The location column's width after the run, kept for the check after the list empties.
  const int locationWidth = found->columnWidth(2);
  EXPECT_GE(locationWidth, ui::ScaledWidth(found, 2145)) << "the location takes the width left over";
  found->setColumnWidth(2, locationWidth + 200);  // the user widened a column
  EXPECT_FALSE(win.Button("imgDelete")->isEnabled());
  found->item(0, 0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(win.Button("imgDelete")->isEnabled()) << "a checked row activates Delete";

  auto* checkAll = win.w.findChild<QCheckBox*>(QStringLiteral("chkCheckAll"));
  // Check All checks every row of the list, including the second.
  checkAll->click();
  EXPECT_EQ(found->item(1, 0)->checkState(), Qt::Checked);
  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::Yes};
  win.w.DeleteSelected();
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to delete selected threat(s)?");
  EXPECT_EQ(found->rowCount(), 0);
  EXPECT_EQ(win.Text("lblStatus"), QStringLiteral("0 Threat(s) Left"));
  EXPECT_FALSE(std::filesystem::exists(root + "/eicar.com"));
  // Emptying the list puts the widths back to their defaults, undoing the user's widening.
  EXPECT_EQ(found->columnWidth(2), locationWidth) << "widths restored when the list empties";
  EXPECT_EQ(found->columnWidth(0), ui::ScaledWidth(found, 1800));
  EXPECT_FALSE(win.Button("imgDelete")->isEnabled());
}

TEST(fMainScanner, NormalizeHiddenObjects) {
  quelm::test::NtfsImage ntfs;
  // The test needs the NTFS image; when it cannot be set up, the reason is reported and the test
  // is skipped.
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string stick = ntfs.root() + "stick";
  std::filesystem::create_directories(stick + "/RECYCLER");
  { std::ofstream(stick + "/Thumbs.db") << "thumbnails"; }
  // The attribute values set here and the values expected after Normalize are compared as plain
  // numbers.
  ASSERT_TRUE(platform::SetDosAttributes(stick + "/RECYCLER", 39));
  ASSERT_TRUE(platform::SetDosAttributes(stick + "/Thumbs.db", 38));
  dialogs.answers = {MessageAnswer::Yes};
  win.Type(stick);
  ASSERT_TRUE(win.WaitForRunEnd());
  QTableWidget* hidden = win.List("lvwHidFound");
  // The folder and the file are both listed as hidden objects.
  ASSERT_EQ(hidden->rowCount(), 2);
  win.w.findChild<QCheckBox*>(QStringLiteral("chkCheckAll"))->click();
  EXPECT_TRUE(win.Button("imgNormalize")->isEnabled());
  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::Yes};
  win.w.NormalizeSelected();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to normalize selected hidden(s)?");
  EXPECT_EQ(hidden->rowCount(), 0);
  EXPECT_EQ(platform::GetDosAttributes(stick + "/RECYCLER"), 16);
  EXPECT_EQ(platform::GetDosAttributes(stick + "/Thumbs.db"), 128);
  EXPECT_EQ(hidden->columnWidth(1), ui::ScaledWidth(hidden, 1570));
}

TEST(fMainScanner, RepairAndItsRestartQuestion) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  // The policy value is written before the scan, so the registry check finds it.
  mRegistry::WriteDWORD(mRegistry::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
                        "NoRun", 1);
  dialogs.answers = {MessageAnswer::Yes};
  // An empty folder gives no file detections; only the registry row is expected.
  win.Type(home.MakeFolder("empty"));
  ASSERT_TRUE(win.WaitForRunEnd());
  QTableWidget* registry = win.List("lvwRegFound");
  ASSERT_EQ(registry->rowCount(), 1);
  EXPECT_EQ(registry->item(0, 1)->text(), QStringLiteral("Forbidden DWORD"));
  registry->item(0, 0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(win.Button("imgRepair")->isEnabled());
  dialogs.messages.clear();
  // Yes answers the repair question and No the restart question, so the explorer is not restarted.
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::No};
  win.w.RepairSelected();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to repair selected registry value(s)?");
  EXPECT_EQ(dialogs.messages[1].text,
            "It's recommended to restart the explorer after repairing the registry.\r\nDo you want to restart the "
            "explorer now?");
  EXPECT_EQ(registry->rowCount(), 0);
  // After the repair the value no longer exists.
  EXPECT_FALSE(mRegistry::ReadDWORD(mRegistry::HKEY_CURRENT_USER,
                                           "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "NoRun").has_value());
}

}  // namespace
