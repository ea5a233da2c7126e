// The alert window, the tray, the splash and the main scanner's guard
// images, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "app/mMain.h"
#include "app/ui/GuiModeHost.h"
#include "app/ui/fSplashScreen.h"
#include "guard/GuardRunner.h"
#include "guard/ui/GuardHost.h"
#include "guard/ui/fGuard.h"
#include "guard/ui/fPopUpMenu.h"
#include "quarantine/mQuarantine.h"
#include "registry/mRegistry.h"
#include "scanner/ui/fMainScanner.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

using namespace std::chrono_literals;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;

// Finds the named child anywhere below root and returns what it shows: a label's or line edit's
// text, a button's caption (check boxes included, being QAbstractButtons), or a group box's title.
// Any other or absent widget yields "<missing name>", so a failed comparison names the widget that
// was not found instead of comparing against an empty string.
QString Text(QWidget* root, const char* name) {
  QWidget* w = root->findChild<QWidget*>(QString::fromLatin1(name));
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* box = qobject_cast<QLineEdit*>(w)) return box->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  return QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// Three detected files in a folder, the alert window answering for the guard.
class AlertWindow : public ::testing::Test {
 protected:
  // Writes three copies of the detected test content into the open folder and records their full
  // paths, then hands the engine to the alert window and turns the guard on. The folder keeps its
  // trailing slash, so cutting folder.size() characters off a detected path leaves just the file
  // name, as the first test checks.
  void SetUp() override {
    folder = sandbox.MakeFolder("open") + "/";
    for (const char* name : {"a.com", "b.com", "c.com"}) files.insert(sandbox.WriteFile(std::string("open/") + name, kEicar));
    alert.SetEngine(&runner.Engine());
    runner.Engine().ActivateGuard();
  }
  // Waits for the next alert to show.
  bool NextAlert() { return alert.isVisible() || QSignalSpy(&alert, &fGuard::alertShown).wait(10000); }
  // Polls the runner for up to 500 rounds of 10 ms, about five seconds, until its scan is done,
  // then flushes queued events so that hides and signals caused by the last answer have landed
  // before the test asserts.
  void Finish() {
    for (int i = 0; i < 500 && !runner.Idle(); ++i) QTest::qWait(10);
    ASSERT_TRUE(runner.Idle());
    QApplication::processEvents();
  }
  // Counts how many of the written files still exist, each exists() result adding 0 or 1; deleted
  // and quarantined files both stop counting.
  size_t Remaining() {
    size_t n = 0;
    for (const auto& f : files) n += std::filesystem::exists(f);
    return n;
  }
  // Buttons and the check box are looked up by object name; a name that is not found gives null.
  QAbstractButton* Button(const char* name) { return alert.findChild<QAbstractButton*>(QString::fromLatin1(name)); }

  // Declaration order matters: members are built top to bottom, so the sandbox and the alert
  // window exist before the runner is constructed from the sandbox's context and the window, and
  // the runner is destroyed before either of them.
  EngineSandbox sandbox;
  fGuard alert;
  mGuard::GuardRunner runner{sandbox.Context(), alert};
  std::string folder;
  std::set<std::string> files;
};

TEST_F(AlertWindow, ShowsEveryFieldCaptionAndButton) {
  QSignalSpy shown(&alert, &fGuard::alertShown);
  // Opening the folder starts a scan that stops at the first detection and shows the alert. Which
  // of the three files comes first is not fixed, so the test reads the path from the window.
  runner.FolderOpened(folder);
  ASSERT_TRUE(NextAlert());
  EXPECT_TRUE(alert.isVisible());
  EXPECT_TRUE(alert.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(alert.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(alert.height(), fGuard::kHeight);
  EXPECT_GE(alert.width(), fGuard::kWidth);
  const std::string path = Text(&alert, "txtFileLocation").toStdString();
  EXPECT_TRUE(files.count(path)) << path;
  // With the folder ".../open/" and a path ".../open/b.com", the name field must hold just
  // "b.com".
  EXPECT_EQ(Text(&alert, "txtFileName").toStdString(), path.substr(folder.size()));
  EXPECT_EQ(Text(&alert, "lblFileSize"), QStringLiteral("0 KB"));
  EXPECT_FALSE(Text(&alert, "lblFileAttribute").isEmpty());
  EXPECT_EQ(Text(&alert, "lblThreatCode"), QStringLiteral("EICAR-TestFile"));
  EXPECT_EQ(Text(&alert, "lblThreatType"), QStringLiteral("Script"));
  EXPECT_FALSE(Text(&alert, "lblMethod").isEmpty());
  EXPECT_EQ(Text(&alert, "fraVirusInformation"), QStringLiteral("[ Virus Information ]"));
  EXPECT_EQ(Text(&alert, "fraEmergencyState"), QStringLiteral("[ Emergency State ]"));
  EXPECT_EQ(Text(&alert, "cmdDelete"), QStringLiteral("Delete"));
  EXPECT_EQ(Text(&alert, "cmdQuarantine"), QStringLiteral("Quarantine"));
  EXPECT_EQ(Text(&alert, "cmdIgnore"), QStringLiteral("Ignore"));
  EXPECT_EQ(Text(&alert, "chkDoToAll"), QStringLiteral("Do action for all detection"));
  QStringList captions;
  for (auto* label : alert.findChildren<QLabel*>()) captions << label->text();
  for (const char* caption : {"File Name", "File Size", "File Attribute", "File Path", "Threat Code", "Type",
                              "Scan Method", "Warning! threat has detected on your computer.", "Please give a command!"}) {
    EXPECT_TRUE(captions.contains(QString::fromLatin1(caption))) << caption;
  }
  // The scan waits for the answer.
  QTest::qWait(200);
  // Two hundred milliseconds after the alert the runner is still busy and all three files are
  // still on disk, so nothing moves on without a button.
  EXPECT_FALSE(runner.Idle());
  EXPECT_EQ(Remaining(), 3u);
  // Ignoring hides the window at once; the scan then resumes and raises the next alert.
  Button("cmdIgnore")->click();
  EXPECT_FALSE(alert.isVisible());
  // The other two files raise one alert each, so two more answers are needed before the runner can
  // go idle.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(NextAlert());
    Button("cmdIgnore")->click();
  }
  Finish();
  // One alert per file, and Ignore leaves every file in place.
  EXPECT_EQ(shown.count(), 3);
  EXPECT_EQ(Remaining(), 3u);
}

// Ticking the box before Delete applies Delete to every remaining detection of this folder scan
// without showing the window again, so the spy sees a single alert and all three files are gone.
TEST_F(AlertWindow, DeleteWithTheBoxTickedDeletesTheRestWithoutAsking) {
  QSignalSpy shown(&alert, &fGuard::alertShown);
  runner.FolderOpened(folder);
  ASSERT_TRUE(NextAlert());
  Button("chkDoToAll")->click();
  Button("cmdDelete")->click();
  Finish();
  EXPECT_EQ(shown.count(), 1);
  EXPECT_EQ(Remaining(), 0u);
  EXPECT_FALSE(alert.isVisible());
  // The next folder starts with the box unticked.
  const std::string other = sandbox.MakeFolder("other") + "/";
  files.insert(sandbox.WriteFile("other/d.com", kEicar));
  runner.FolderOpened(other);
  ASSERT_TRUE(NextAlert());
  // The box is a QCheckBox, so the downcast is valid; the tick holds only for the folder scan it
  // was given in.
  EXPECT_FALSE(static_cast<QCheckBox*>(Button("chkDoToAll"))->isChecked());
  Button("cmdIgnore")->click();
  Finish();
}

// Ignore with the box ticked stops the scan after the first alert, so there is one alert and no
// file is touched.
TEST_F(AlertWindow, IgnoreWithTheBoxTickedEndsTheFolderScan) {
  QSignalSpy shown(&alert, &fGuard::alertShown);
  runner.FolderOpened(folder);
  ASSERT_TRUE(NextAlert());
  Button("chkDoToAll")->click();
  Button("cmdIgnore")->click();
  Finish();
  EXPECT_EQ(shown.count(), 1);
  EXPECT_EQ(Remaining(), 3u);
}

TEST_F(AlertWindow, DeleteThenQuarantineForAll) {
  QSignalSpy shown(&alert, &fGuard::alertShown);
  runner.FolderOpened(folder);
  ASSERT_TRUE(NextAlert());
  // Each alert's path is recorded because the order of detection is not fixed. The first answered
  // file is deleted on its own, and the second starts the quarantine for all.
  const std::string first = Text(&alert, "txtFileLocation").toStdString();
  Button("cmdDelete")->click();
  ASSERT_TRUE(NextAlert());
  const std::string second = Text(&alert, "txtFileLocation").toStdString();
  Button("chkDoToAll")->click();
  Button("cmdQuarantine")->click();
  Finish();
  EXPECT_EQ(shown.count(), 2);
  EXPECT_EQ(Remaining(), 0u);
  EXPECT_FALSE(std::filesystem::exists(first));
  // The quarantine record keeps the source path and the threat code and type that the alert
  // showed.
  const auto held = mQuarantine::ListQuarantine();
  ASSERT_EQ(held.size(), 1u);  // the third file was deleted before its quarantine
  EXPECT_EQ(held[0].SourceOrigin, second);
  EXPECT_EQ(held[0].ThreatCode, "EICAR-TestFile");
  EXPECT_EQ(held[0].ThreatType, "Script");
}

// ------------------------------------------------------------------ tray

class Tray : public ::testing::Test {
 protected:
  // Starts a guard host watching one sandbox folder and shows its tray menu. Each of the four
  // callbacks counts its opens under its own key, so a test can compare the whole map at once.
  void SetUp() override {
    GuardHost::Setup setup;
    setup.roots = {sandbox.MakeFolder("home")};
    host = std::make_unique<GuardHost>(setup);
    host->Load();
    tray = host->ShowTray([this] { ++opened["scanner"]; }, [this] { ++opened["quarantine"]; },
                          [this] { ++opened["database"]; }, [this] { ++opened["about"]; });
  }
  EngineSandbox sandbox;
  std::unique_ptr<GuardHost> host;
  fPopUpMenu* tray = nullptr;
  std::map<std::string, int> opened;
};

// Separators are written as "-", so the expected list gives the menu's seven entries their
// indices: Activate Protection is item 0, Open Scanner item 2 and About item 6. The default action
// is Open Scanner.
TEST_F(Tray, MenuIconTipAndBalloonFollowProtection) {
  QStringList captions;
  for (QAction* a : tray->Menu()->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(captions, (QStringList{QStringLiteral("Activate Protection"), QStringLiteral("-"),
                                   QStringLiteral("Open Scanner"), QStringLiteral("Manage Quarantine"),
                                   QStringLiteral("Update Database"), QStringLiteral("-"),
                                   QStringLiteral("About Quelm Antivirus")}));
  EXPECT_EQ(tray->Menu()->defaultAction(), tray->Item(2));
  EXPECT_EQ(tray->TrayIcon()->toolTip(), QStringLiteral("Quelm Antivirus - Guard"));
  // Protection starts on: the checkable first item is ticked and the start-up balloon is not a
  // warning.
  EXPECT_TRUE(tray->Item(0)->isChecked());
  EXPECT_TRUE(tray->ShowsOnIcon());
  EXPECT_EQ(tray->LastBalloon().title, QStringLiteral("Quelm Antivirus - Guard"));
  EXPECT_EQ(tray->LastBalloon().text,
            QStringLiteral("Quelm Antivirus Real Time Protection is Actived!\nYour system is protected safely."));
  EXPECT_FALSE(tray->LastBalloon().warning);

  // Turning protection off unchecks the item, deactivates the guard, raises the engine's
  // StopFolderScan flag, drops the on-state icon and shows a warning balloon.
  tray->Item(0)->trigger();  // off
  EXPECT_FALSE(tray->Item(0)->isChecked());
  EXPECT_FALSE(host->GuardActive());
  EXPECT_TRUE(host->Runner()->Engine().StopFolderScan);
  EXPECT_FALSE(tray->ShowsOnIcon());
  EXPECT_EQ(tray->LastBalloon().text,
            QStringLiteral("Quelm Antivirus Real Time Protection is Unactivated!\nYour system is not protected."));
  EXPECT_TRUE(tray->LastBalloon().warning);

  // A second trigger restores the on state with a non-warning balloon.
  tray->Item(0)->trigger();  // on again
  EXPECT_TRUE(tray->Item(0)->isChecked());
  EXPECT_TRUE(host->GuardActive());
  EXPECT_TRUE(tray->ShowsOnIcon());
  EXPECT_FALSE(tray->LastBalloon().warning);
}

// Item indices count the separators: 2 is Open Scanner, 3 Manage Quarantine, 4 Update Database and
// 6 About. The scanner count is 2 because the double-click opens it too, while the single click
// adds nothing.
TEST_F(Tray, ItemsAndTheDoubleClickOpenTheirWindows) {
  tray->Item(2)->trigger();
  emit tray->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  emit tray->TrayIcon()->activated(QSystemTrayIcon::Trigger);  // a single click opens nothing
  tray->Item(3)->trigger();
  tray->Item(4)->trigger();
  tray->Item(6)->trigger();
  EXPECT_EQ(opened, (std::map<std::string, int>{{"scanner", 2}, {"quarantine", 1}, {"database", 1}, {"about", 1}}));
}

TEST_F(Tray, WithoutATrayBalloonsBecomeNotifications) {
  // The offscreen platform has no tray.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  // Even the balloon shown by ShowTray during set-up was routed as a notification.
  EXPECT_TRUE(tray->LastBalloon().asNotification);
  // Notify records its text as the last balloon as well.
  tray->Notify("The guard watches 3 folders", true);
  EXPECT_EQ(tray->LastBalloon().text, QStringLiteral("The guard watches 3 folders"));
}

// ----------------------------------------------------------------- splash

TEST(Splash, ScansMemoryOnceAtHalfwayThenFadesAndStartsTheGuard) {
  // Counts the memory scans and guard starts and keeps the progress value seen during the scan,
  // where -1 means the scan never ran.
  int scans = 0, starts = 0, valueAtScan = -1;
  fSplashScreen* splash = nullptr;
  // Millisecond-sized pauses, steps and fade keep the whole sequence within the polling loop's
  // limit of 1000 waits of 5 ms.
  fSplashScreen::Steps steps;
  steps.pauseMs = 5;
  steps.stepMs = 1;
  steps.fadeMs = 1;
  // The callback reads the progress bar through splash, which is still null at this point; it is
  // set right after construction and before Start.
  steps.scanMemory = [&] {
    ++scans;
    valueAtScan = splash->findChild<QProgressBar*>(QStringLiteral("prgLoad"))->value();
    std::this_thread::sleep_for(50ms);
  };
  steps.startGuard = [&] { ++starts; };
  fSplashScreen window(steps);
  splash = &window;
  EXPECT_EQ(Text(&window, "lblProgressStatus"), QStringLiteral("Please wait a moment!"));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
  QSignalSpy finished(&window, &fSplashScreen::finished);
  QStringList phases;
  window.Start();
  EXPECT_TRUE(window.isVisible());
  // Polls until finished is emitted, at most 1000 rounds of 5 ms, and appends the status label
  // each time it changes, so the sequence of phases can be checked afterwards.
  for (int i = 0; i < 1000 && finished.isEmpty(); ++i) {
    QTest::qWait(5);
    const QString now = Text(&window, "lblProgressStatus");
    if (phases.isEmpty() || phases.back() != now) phases << now;
  }
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(scans, 1);
  // The memory scan runs once, when the bar stands at 50, and the guard starts once; the window
  // ends fully transparent and hidden.
  EXPECT_EQ(valueAtScan, 50);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(window.Opacity(), 0);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(phases.contains(QStringLiteral("Scanning Memory")));
  EXPECT_EQ(phases.back(), QStringLiteral("Load Complete"));
}

// Runs the program's entry point with the guard switch under three registry states: value absent,
// HideSplash 0 and HideSplash 1. Only 1 skips the splash, and then the memory scan and the guard
// start have already happened when Main returns.
TEST(Splash, HideSplashStartsTheGuardAfterTheMemoryScanAlone) {
  const struct {
    std::optional<int32_t> hideSplash;
    bool splash;
  } cases[] = {{std::nullopt, true}, {0, true}, {1, false}};
  for (const auto& c : cases) {
    EngineSandbox sandbox;
    if (c.hideSplash) mRegistry::WriteDWORD(mRegistry::HKEY_CURRENT_USER, "Software\\QuelmAntivirus", "HideSplash", *c.hideSplash);
    app::GuiModeHost host;
    int scans = 0;
    host.SetMemoryScan([&] { ++scans; });
    // Main returns Running and leaves its windows up. With the splash shown the guard is not
    // created yet; without it the tray already shows the on state.
    ASSERT_EQ(mMain::Main("/g", host), mMain::Outcome::Running);
    EXPECT_EQ(host.Splash() != nullptr, c.splash);
    if (!c.splash) {
      EXPECT_EQ(scans, 1);
      ASSERT_NE(host.Guard(), nullptr);
      EXPECT_TRUE(host.Guard()->GuardActive());
      ASSERT_NE(host.Guard()->Tray(), nullptr);
      EXPECT_TRUE(host.Guard()->Tray()->ShowsOnIcon());
    } else {
      EXPECT_EQ(host.Guard(), nullptr);  // after the splash
    }
    EXPECT_EQ(host.MainScanner(), nullptr);  // no scanner window, no task bar entry
    // Sets Qt's application-wide flag back to its default of true before the next case.
    QApplication::setQuitOnLastWindowClosed(true);
  }
}

// ------------------------------------------------- the main scanner's images

TEST(PortableGuard, StartAndStopImagesAskAndSwitchTheGuard) {
  // The scripted dialogs answer message boxes from the answers list and record each message asked.
  // Reporting the program as not installed makes the main scanner run a portable guard of its own,
  // so the Start image shows at once.
  EngineSandbox sandbox;
  quelm::test::ScriptedDialogs dialogs;
  app::GuiModeHost host;
  mMain::GetHandovers().IsInstalled = [] { return false; };
  host.ShowMainScanner("caption");
  fMainScanner* w = host.MainScanner();
  using Image = fMainScanner::GuardImage;
  ASSERT_NE(host.Guard(), nullptr);
  EXPECT_TRUE(host.Guard()->GuardActive());
  EXPECT_TRUE(w->GuardImageButton(Image::Start)->isVisible());
  EXPECT_FALSE(w->GuardImageButton(Image::Stop)->isVisible());
  EXPECT_EQ(w->GuardImageButton(Image::Start)->text(), QStringLiteral("Portable Guard is Activated!"));

  // Answering No to the disable question leaves the guard on; the question's default answer is No.
  dialogs.answers = {services::MessageAnswer::No};
  w->GuardImageButton(Image::Start)->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Do you want to disable guard?\r\nYour system will be unprotected from viruses!");
  EXPECT_EQ(dialogs.messages[0].defaultAnswer, services::MessageAnswer::No);
  EXPECT_TRUE(host.Guard()->GuardActive());

  // Yes unloads the guard and swaps the Start image for the Stop image.
  dialogs.answers = {services::MessageAnswer::Yes};
  w->GuardImageButton(Image::Start)->click();
  EXPECT_FALSE(host.Guard()->Loaded());
  EXPECT_TRUE(w->GuardImageButton(Image::Stop)->isVisible());
  EXPECT_EQ(w->GuardImageButton(Image::Stop)->text(), QStringLiteral("Portable Guard is Unactivated!"));

  // The Stop image turns the guard back on without asking: the message count stays at the two
  // questions asked before.
  w->GuardImageButton(Image::Stop)->click();  // no question
  EXPECT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(host.Guard()->GuardActive());
  EXPECT_TRUE(w->GuardImageButton(Image::Start)->isVisible());
}

TEST(PortableGuard, AnInstalledProgramShowsTheInstalledImageAndRunsNoGuardHere) {
  EngineSandbox sandbox;
  app::GuiModeHost host;
  // Reported as installed, the main scanner creates no guard and shows the Installed image, with
  // Stop disabled and Start hidden.
  mMain::GetHandovers().IsInstalled = [] { return true; };
  host.ShowMainScanner("caption");
  fMainScanner* w = host.MainScanner();
  using Image = fMainScanner::GuardImage;
  EXPECT_EQ(host.Guard(), nullptr);
  EXPECT_TRUE(w->GuardImageButton(Image::Installed)->isVisible());
  EXPECT_EQ(w->GuardImageButton(Image::Installed)->text(), QStringLiteral("Guard was Installed!"));
  EXPECT_FALSE(w->GuardImageButton(Image::Stop)->isEnabled());
  EXPECT_FALSE(w->GuardImageButton(Image::Start)->isVisible());
}

}  // namespace
