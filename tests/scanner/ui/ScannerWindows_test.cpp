// The express and the multiple scanner, and the main window as a new user
// meets it: typing a path, Stop under an open question, titles, drops, the
// keyboard and the scan history. Offscreen, with the dialogs scripted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <chrono>
#include <thread>

#include "app/mMain.h"
#include "app/ui/GuiModeHost.h"
#include "scanner/ScanHistory.h"
#include "services/mForm.h"
#include "scanner/ui/ScanRunner.h"
#include "scanner/ui/fMainScanner.h"
#include "scanner/ui/fMultipleScan.h"
#include "scanner/ui/fReport.h"
#include "scanner/ui/fScanHandler.h"
#include "scanner/ui/fScanHistory.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/PathBox.h"

namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;
using quelm::test::ScriptedDialogs;
using services::MessageAnswer;

// Looks a descendant widget up by its object name and returns null when none matches, so the
// helpers below that dereference the result at once rely on the window having created that name.
template <typename T>
T* Child(const QWidget& w, const char* name) {
  return w.findChild<T*>(QString::fromLatin1(name));
}

QString Text(const QWidget& w, const char* label) { return Child<QLabel>(w, label)->text(); }

// Both conditions must hold: a run that has left IsScanning but not yet written its "Scan Result"
// line still counts as running. Returns false after 20000 ms, which every caller asserts on.
bool WaitForRunEnd(fMainScanner& w) {
  return QTest::qWaitFor([&] { return !w.IsScanning() && Text(w, "lblScan").startsWith(QStringLiteral("Scan Result")); },
                         20000);
}

// Keeps only the text of each scripted message, in the order the questions were asked, so a whole
// sequence of questions can be compared as one vector.
std::vector<std::string> Texts(const ScriptedDialogs& d) {
  std::vector<std::string> texts;
  for (const auto& m : d.messages) texts.push_back(m.text);
  return texts;
}

// Reads one column from the top row to the bottom one; every cell of that column must exist, since
// item() is dereferenced without a check.
QStringList Column(const QTableWidget* list, int column) {
  QStringList texts;
  for (int r = 0; r < list->rowCount(); ++r) texts << list->item(r, column)->text();
  return texts;
}

// A drive as the guard would offer it: a worm, an infected-looking script
// and clean files.
std::string FixtureDrive(const EngineSandbox& home) {
  // Four files in all, one of them the EICAR sample, so a full scan counts 4 files and lists
  // exactly one detection, as the express test asserts.
  const std::string root = home.MakeFolder("stick");
  home.WriteFile("stick/eicar.com", kEicar);
  home.WriteFile("stick/notes.txt", "notes");
  home.WriteFile("stick/Photos/one.jpg", "jpeg");
  home.WriteFile("stick/Photos/two.jpg", "jpeg");
  return root;
}

TEST(ExpressScanner, SlidesInScansTheDriveAndShowsItsOutcome) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  const std::string drive = FixtureDrive(home);
  fMainScanner main;
  // A slow drive: each file takes a moment, so each shows its line.
  main.Runner().SetProgressHook([](double) { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
  // The express window works through the main window it is given, so the counts, the detection
  // list and the report checked below live on that hidden main window.
  fScanHandler express(main, drive);
  EXPECT_EQ(express.windowTitle(), QStringLiteral("Express Scanner"));
  auto* info = Child<QPlainTextEdit>(express, "txtInformation");
  QStringList lines;
  // Each change appends the box's whole text, so lines becomes the history of what the box showed,
  // in order, one entry per change.
  QObject::connect(info, &QPlainTextEdit::textChanged, [&] { lines << info->toPlainText(); });
  EXPECT_EQ(Text(express, "lblStatus"), QStringLiteral("00:00:00"));
  EXPECT_EQ(Text(express, "lblLastDetection"), QStringLiteral("-"));
  bool ended = false;
  QObject::connect(&express, &fScanHandler::scanEnded, [&] { ended = true; });
  express.show();
  // scanEnded is the only end signal waited for; the 20 s bound keeps a stuck run from hanging the
  // test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));

  EXPECT_EQ(express.pos(), express.FinalPosition()) << "it ends at the bottom right of the work area";
  ASSERT_GE(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("Preparing to scan..."));
  EXPECT_EQ(lines[1], QStringLiteral("Gathering required information..."));
  // The preparing text shows when a redraw falls between it and the first
  // file (the walk's workers start in that gap); either way files follow.
  const int first = lines[2] == QStringLiteral("Scanning: Please wait until buffering progress complete.") ? 3 : 2;
  // Ensures that lines[first] exists and that at least one later line follows it, so the file line
  // and the final verdict are different entries.
  ASSERT_GT(lines.size(), first + 1);
  // A file line shows the drive root and then "/.../" in place of the rest of the path, so only
  // that prefix is compared.
  EXPECT_TRUE(lines[first].startsWith(QStringLiteral("Scanning: ") + QString::fromStdString(drive) +
                                      QStringLiteral("/.../")))
      << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(lines.back(), QStringLiteral("Scan Result: BAD. Becareful!"));
  EXPECT_EQ(Text(express, "lblLastDetection"), QStringLiteral("EICAR-TestFile"));
  EXPECT_EQ(Text(express, "lblStatus"), QStringLiteral("100%"));
  EXPECT_EQ(Child<QProgressBar>(express, "prgScan")->value(), 100);
  EXPECT_FALSE(Child<QPushButton>(express, "cmdCancel")->isEnabled());

  // The results are the hidden main window's; its report waits for Details.
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(Child<QTableWidget>(main, "lvwVirFound")->rowCount(), 1);
  EXPECT_EQ(Text(main, "lblStatus"), QStringLiteral("Scanning 100% Complete"));
  EXPECT_EQ(main.State().TotalFileCount, 4);
  EXPECT_FALSE(main.Report()->isVisible());
  // Holds either way: with a memory section that reports 0 processes, or with no memory line at
  // all.
  EXPECT_TRUE(main.Report()->ReportText().contains(QStringLiteral("  Memory Scanned    : 0 Process")) ||
              !main.Report()->ReportText().contains(QStringLiteral("Memory")));
  EXPECT_TRUE(main.Report()->ReportText().contains(QStringLiteral(" Scanning Location  : ") + QString::fromStdString(drive)));
  EXPECT_TRUE(dialogs.messages.empty()) << "the express scan asks nothing once agreed to";

  // Hands over to the main window: it becomes visible and leaves express mode, and the express
  // window hides.
  express.ShowDetails();
  EXPECT_TRUE(main.isVisible());
  EXPECT_FALSE(main.ExpressMode());
  EXPECT_FALSE(express.isVisible());
}

TEST(ExpressScanner, CancelStopsAtTheShownPercentage) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  const std::string drive = home.MakeFolder("big");
  // Forty one-byte files with 5 ms per progress report leave the run long enough to be cancelled
  // part way.
  for (int i = 0; i < 40; ++i) home.WriteFile("big/f" + std::to_string(i), "x");
  fMainScanner main;
  main.Runner().SetProgressHook([](double) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  fScanHandler express(main, drive);
  bool ended = false;
  QObject::connect(&express, &fScanHandler::scanEnded, [&] { ended = true; });
  express.show();
  auto* bar = Child<QProgressBar>(express, "prgScan");
  // Waits until the status shows a percentage and the bar has reached 25, so the Cancel below
  // lands in the middle of the run and not before it starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(express, "lblStatus").endsWith(QLatin1Char('%')) && bar->value() >= 25; },
                              20000));
  // The queued Yes answers the stop question that Cancel asks.
  dialogs.answers = {MessageAnswer::Yes};
  express.Cancel();
  // Read right after Cancel returns; the check after the run ends requires that the label has not
  // moved since.
  const QString shown = Text(express, "lblStatus");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
  EXPECT_EQ(dialogs.messages.back().text, "Are you sure you want to stop scan progress?");
  EXPECT_EQ(dialogs.messages.back().defaultAnswer, MessageAnswer::No);
  EXPECT_EQ(Text(express, "lblStatus"), shown) << "the percentage stays";
  // The main window's message is built from the bar's final value, so the two must agree: a bar
  // held at 40 gives "Scanning Canceled at 40%".
  EXPECT_EQ(Text(main, "lblStatus"), QStringLiteral("Scanning Canceled at ") + QString::number(bar->value()) +
                                         QStringLiteral("%"));
}

TEST(MultipleScanner, AddRemoveCheckOrderAndCount) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  const std::string tree = home.MakeFolder("tree");
  home.WriteFile("tree/a.txt", "x");
  home.WriteFile("tree/sub/b.txt", "y");
  const std::string other = home.MakeFolder("other");
  home.WriteFile("other/c.txt", "z");
  const std::string eicar = home.WriteFile("eicar.com", kEicar);
  const std::string clean = home.WriteFile("clean.txt", "fine");

  fMainScanner main;
  main.show();
  fMultipleScan dialog(&main, [&](const std::vector<std::string>& items) { return main.StartMultipleScan(items); });
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Multiple Scanner"));
  auto* list = Child<QTableWidget>(dialog, "lvwMultipleScan");
  auto* start = Child<QPushButton>(dialog, "cmdStartScanM");
  auto* remove = Child<QPushButton>(dialog, "cmdRemoveSelected");
  EXPECT_EQ(Column(list, 0), QStringList{});
  EXPECT_FALSE(start->isEnabled());
  EXPECT_FALSE(remove->isEnabled());

  // Each picker call takes the next path: AddFile gets eicar, then AddDirectory gets tree twice,
  // and the second tree is refused with an Information message.
  dialogs.picks = {eicar, tree, tree, home.path() + "TREE", other, clean};
  dialog.AddFile();
  dialog.AddDirectory();
  dialog.AddDirectory();  // the same folder again
  // Only the duplicate folder produced a message; the first file and the first folder were added
  // without a word.
  EXPECT_EQ(Texts(dialogs), std::vector<std::string>{
                                "Cannot add the same file/folder!\r\nYou have already add this folder into the list."});
  EXPECT_EQ(dialogs.messages[0].title, "Information");
  EXPECT_EQ(dialogs.pickerTitles,
            (std::vector<std::string>{"Select a file to be scan!", "Select a drive or folder to be scan!",
                                      "Select a drive or folder to be scan!"}));
  // By this point one file picker has been opened, so one filter has been recorded, while the
  // three folder pickers recorded titles only.
  EXPECT_EQ(dialogs.pickerFilters, std::vector<std::string>{"All Files|*.*"});
  dialogs.picks.pop_front();  // "TREE" names no folder here: the picker is not asked for it
  dialog.AddDirectory();
  dialog.AddFile();
  // Rows keep the order in which they were added, and the refused duplicate is not among them.
  EXPECT_EQ(Column(list, 0), (QStringList{QString::fromStdString(eicar), QString::fromStdString(tree),
                                          QString::fromStdString(other), QString::fromStdString(clean)}));
  EXPECT_EQ(Column(list, 1), (QStringList{QStringLiteral("File"), QStringLiteral("Folder"), QStringLiteral("Folder"),
                                          QStringLiteral("File")}));
  EXPECT_TRUE(start->isEnabled());

  // Unchecking every row disables both buttons.
  for (int r = 0; r < list->rowCount(); ++r) list->item(r, 0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
  // Remove takes the checked rows only.
  list->item(2, 0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(remove->isEnabled());
  // Only the checked "other" row goes; the unchecked rows around it stay where they were.
  dialog.RemoveSelected();
  EXPECT_EQ(Column(list, 0), (QStringList{QString::fromStdString(eicar), QString::fromStdString(tree),
                                          QString::fromStdString(clean)}));
  // The clean file stays unchecked: it is not scanned.
  list->item(0, 0)->setCheckState(Qt::Checked);
  list->item(1, 0)->setCheckState(Qt::Checked);
  // CheckedPaths returns the checked rows' paths in list order; clean.txt stays unchecked and so
  // is left out of the scan.
  EXPECT_EQ(dialog.CheckedPaths(), (std::vector<std::string>{eicar, tree}));

  // Cleared so that the final check sees only the messages that come from the run itself.
  dialogs.messages.clear();
  // StartScan hides the dialog and hands the checked paths to the callback given at construction,
  // which here is main.StartMultipleScan.
  dialog.StartScan();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(Child<ui::PathBox>(main, "txtLocation")->isEnabled()) << "the path box rests during the run";
  ASSERT_TRUE(WaitForRunEnd(main));
  EXPECT_EQ(main.State().TotalFileCount, 3) << "the file row counts 1, the folder its two files";
  EXPECT_EQ(main.State().ScannedCount, 3);
  EXPECT_EQ(Column(Child<QTableWidget>(main, "lvwVirFound"), 2), QStringList{QString::fromStdString(eicar)});
  EXPECT_EQ(Text(main, "lblStatus"), QStringLiteral("Scanning 100% Complete"));
  EXPECT_TRUE(Child<ui::PathBox>(main, "txtLocation")->isEnabled());
  EXPECT_TRUE(Child<ui::PathBox>(main, "txtLocation")->text().isEmpty()) << "the placeholder shows";
  // A run over several items writes no location line in its report, unlike a run over one typed
  // path.
  EXPECT_FALSE(main.Report()->ReportText().contains(QStringLiteral("Scanning Location")));
  // After a multiple scan the report opens on its own, unlike the express scan, where it waits for
  // Details.
  EXPECT_TRUE(main.Report()->isVisible());
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST(MainWindowAsANewUser, TypingAsksNothingUntilEnter) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  const std::string folder = home.MakeFolder("scan me");
  fMainScanner w;
  w.show();
  auto* box = Child<ui::PathBox>(w, "txtLocation");
  box->setFocus();
  // No is queued, so if a question comes it starts nothing and the window stays idle.
  dialogs.answers = {MessageAnswer::No};
  // keyClicks types one character at a time; the first character, "/", already names an existing
  // folder, yet no question may appear while typing.
  QTest::keyClicks(box, QString::fromStdString(folder));
  EXPECT_TRUE(dialogs.messages.empty()) << "\"/\" is a folder, yet typing it asks nothing";
  EXPECT_EQ(box->text(), QString::fromStdString(folder)) << "no key was lost";
  EXPECT_EQ(Text(w, "lblStatus"), QStringLiteral("Ready To Scan"));
  EXPECT_TRUE(Child<QToolButton>(w, "imgScan")->isEnabled());
  // Return commits the typed path, and only then is the start question asked.
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Do you want to start scanning now?"});
  EXPECT_FALSE(w.IsScanning());

  // A paste commits too.
  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::No};
  box->clear();
  QGuiApplication::clipboard()->setText(QString::fromStdString(folder));
  // Ctrl+V pastes the path; if the paste left the box empty, there is no clipboard to test and the
  // rest is skipped.
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  if (box->text().isEmpty()) GTEST_SKIP() << "this platform has no clipboard";
  EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Do you want to start scanning now?"});
}

// The scripted answer comes after a question of the run has been open a
// while; the start question is answered at once.
class SlowAnswer final : public services::DialogService {
 public:
  // Registers itself as the process-wide dialog service and unregisters on destruction. It answers
  // the start question with Yes at once, records every text in texts, and for any other question
  // runs whileOpen_ before returning the fixed answer, so the callback observes the window while
  // that question is still open.
  SlowAnswer(services::MessageAnswer answer, std::function<void()> whileOpen)
      : answer_(answer), whileOpen_(std::move(whileOpen)) {
    services::SetDialogs(this);
  }
  ~SlowAnswer() override { services::SetDialogs(nullptr); }
  services::MessageAnswer ShowMessage(const services::MessageRequest& r) override {
    texts.push_back(r.text);
    if (r.text == "Do you want to start scanning now?") return services::MessageAnswer::Yes;
    whileOpen_();
    return answer_;
  }
  // Both pickers decline, since no test using this service opens one.
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  std::optional<std::string> ChooseFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::vector<std::string> texts;

 private:
  services::MessageAnswer answer_;
  std::function<void()> whileOpen_;
};

TEST(MainWindowAsANewUser, StopEndsAtThePercentageItWasAskedAt) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("many");
  // Two hundred files at 3 ms per progress report keep the run going well past the 37% wait below.
  for (int i = 0; i < 200; ++i) home.WriteFile("many/f" + std::to_string(i), "x");
  fMainScanner w;
  w.show();
  auto* bar = Child<QProgressBar>(w, "prgScan");
  int askedAt = -1, scannedWhenAsked = -1, scannedWhenAnswered = -1;
  // Records the bar and the scanned count when the question opens, waits 400 ms as a reader would,
  // then reads the count again, so the test can check that the walk paused.
  SlowAnswer dialogs(MessageAnswer::Yes, [&] {
    askedAt = bar->value();
    scannedWhenAsked = w.State().ScannedCount;
    QTest::qWait(400);  // the user reads the question; the walk must not move
    scannedWhenAnswered = w.State().ScannedCount;
    EXPECT_EQ(bar->value(), askedAt) << "the bar holds while the question is open";
  });
  w.Runner().SetProgressHook([](double) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
  auto* box = Child<ui::PathBox>(w, "txtLocation");
  // Commit acts as if the path had been entered; SlowAnswer answers the start question with Yes at
  // once.
  box->Commit(QString::fromStdString(root));
  // Stop must be enabled as well as the bar past 37, so RequestStop finds a run that it can stop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 37 && Child<QToolButton>(w, "imgStop")->isEnabled(); },
                              20000));
  // Asks the stop question through SlowAnswer, which holds it open for 400 ms and then answers
  // Yes.
  w.RequestStop();
  ASSERT_TRUE(WaitForRunEnd(w));
  EXPECT_LE(scannedWhenAnswered - scannedWhenAsked, 1) << "at most the file it had begun";
  // The percentage reported is the one shown when the question opened, not a later one reached
  // while it was open.
  EXPECT_EQ(Text(w, "lblStatus"), QStringLiteral("Scanning Canceled at %1%").arg(askedAt));
  EXPECT_EQ(bar->value(), askedAt);
}

TEST(MainWindowAsANewUser, TheExitQuestionHoldsTheScan) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("many");
  for (int i = 0; i < 100; ++i) home.WriteFile("many/f" + std::to_string(i), "x");
  fMainScanner w;
  w.show();
  int scannedWhenAsked = -1, scannedWhenAnswered = -1;
  // No is the answer to the exit question, so the window stays open and the run goes on.
  SlowAnswer dialogs(MessageAnswer::No, [&] {
    scannedWhenAsked = w.State().ScannedCount;
    QTest::qWait(300);
    scannedWhenAnswered = w.State().ScannedCount;
  });
  w.Runner().SetProgressHook([](double) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
  Child<ui::PathBox>(w, "txtLocation")->Commit(QString::fromStdString(root));
  // Waits for more than 10 scanned files so that close arrives in the middle of the run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.State().ScannedCount > 10; }, 20000));
  w.close();  // "Current Scanning isn't complete yet!": No
  EXPECT_EQ(dialogs.texts.back(), "Current Scanning isn't complete yet!\r\nAre you sure you want to exit from scanner?");
  EXPECT_LE(scannedWhenAnswered - scannedWhenAsked, 1) << "the walk waits for the answer";
  ASSERT_TRUE(WaitForRunEnd(w));
  EXPECT_EQ(Text(w, "lblStatus"), QStringLiteral("Scanning 100% Complete")) << "No lets it run on";
  // All 100 files are scanned once No lets the walk resume.
  EXPECT_EQ(w.State().ScannedCount, 100);
}

TEST(MainWindowAsANewUser, TitlesCarryNoApplicationName) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  // Read before mMain::Main runs, so any change made during start-up shows up in the comparison
  // below.
  const QString before = QGuiApplication::applicationDisplayName();
  app::GuiModeHost host;
  // Starts the application with an empty argument string into this host; Running is the outcome
  // for a normal start.
  ASSERT_EQ(mMain::Main("", host), mMain::Outcome::Running);
  EXPECT_EQ(host.ApplicationTitle().size(), 8u) << "the random application title is kept";
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), before) << "Qt would append it to every title";
  EXPECT_EQ(host.MainScanner()->windowTitle(), QString::fromUtf8(mForm::kWideCaption));
  // No start callback is needed, because only the title is read.
  fMultipleScan multiple(host.MainScanner(), nullptr);
  EXPECT_EQ(multiple.windowTitle(), QStringLiteral("Multiple Scanner"));
  fScanHistory history(host.MainScanner());
  EXPECT_EQ(history.windowTitle(), QStringLiteral("Scan History"));
}

// Drops a list of local paths on the window.
void Drop(QWidget& target, const std::vector<std::string>& paths) {
  QMimeData data;
  QList<QUrl> urls;
  // Each path becomes a local-file URL, the form the window reads from the drop data.
  for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  data.setUrls(urls);
  // The drag and drop are aimed at the window's centre.
  const QPointF at(target.width() / 2.0, target.height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &enter);
  // The drop is sent only after the window has accepted the drag of these URLs; if it refuses, the
  // helper returns here.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &drop);
}

TEST(MainWindowAsANewUser, DropsOfOneAndOfSeveralPaths) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  const std::string a = home.MakeFolder("a"), b = home.MakeFolder("b");
  fMainScanner w;
  w.show();
  dialogs.answers = {MessageAnswer::No};
  // One path fills the path box and asks the start question, which the queued No declines.
  Drop(w, {a});
  EXPECT_EQ(Child<ui::PathBox>(w, "txtLocation")->text(), QString::fromStdString(a));
  EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Do you want to start scanning now?"});

  QStringList rows;
  // Armed before the drop because the Multiple Scanner opens modally; the callback finds it as the
  // active modal widget, copies the first column and rejects it.
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<fMultipleScan*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    rows = Column(Child<QTableWidget>(*dialog, "lvwMultipleScan"), 0);
    dialog->reject();
  });
  Drop(w, {a, b});
  QTest::qWait(400);
  // Dropping two paths lists both in the multiple-scan dialog, in the order they were dropped.
  EXPECT_EQ(rows, (QStringList{QString::fromStdString(a), QString::fromStdString(b)}));
}

TEST(MainWindowAsANewUser, KeyboardMnemonicsAndShortcuts) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  fMainScanner w;
  w.show();
  QStringList titles;
  // The top-level menu titles in order; each "&" marks the mnemonic letter.
  for (QAction* menu : w.menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Scan"), QStringLiteral("&Options"),
                                 QStringLiteral("&Tools"), QStringLiteral("&Help")}));
  // Each of these items must carry a mnemonic; "Scan History" ends in a single ellipsis character,
  // not three dots.
  for (const char* item : {"Scan Single File", "Scan Directory", "Scan Multiple", "Scan History\u2026", "Exit.."}) {
    EXPECT_TRUE(w.MenuItem(QString::fromUtf8(item))->text().contains(QLatin1Char('&'))) << item;
  }
  // The items use the platform's standard Open and Quit sequences, not fixed keys.
  EXPECT_EQ(w.MenuItem(QStringLiteral("Scan Directory"))->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_EQ(w.MenuItem(QStringLiteral("Exit.."))->shortcut(), QKeySequence(QKeySequence::Quit));
  // F5 starts the scan of a valid path, after the question.
  Child<ui::PathBox>(w, "txtLocation")->setText(QString::fromStdString(home.MakeFolder("f5")));
  // The window must be active for the F5 key click to reach its shortcut.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_F5);
  ASSERT_TRUE(WaitForRunEnd(w));
  EXPECT_TRUE(dialogs.messages.empty()) << "the Start Scan button does not ask";
}

TEST(MainWindowAsANewUser, AHistoryEntryIsWrittenAndListed) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  const std::string root = home.MakeFolder("tree");
  home.WriteFile("tree/eicar.com", kEicar);
  fMainScanner w;
  w.show();
  dialogs.answers = {MessageAnswer::Yes};
  Child<ui::PathBox>(w, "txtLocation")->Commit(QString::fromStdString(root));
  ASSERT_TRUE(WaitForRunEnd(w));
  // The sandbox starts with no history, so one run leaves exactly one entry.
  const auto entries = scanner::ListScanHistory();
  ASSERT_EQ(entries.size(), 1u);
  // The saved entry holds the same text as the runner's report.
  EXPECT_EQ(scanner::ReadScanHistory(entries[0].path), w.Runner().ReportText());

  QStringList row;
  QString opened;
  // Armed before the menu trigger, since the history dialog is modal. It reads the first row's
  // cells, opens that entry, checks that a visible fReport child shows it, keeps its text and
  // rejects the dialog.
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<fScanHistory*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* list = Child<QTableWidget>(*dialog, "lvwHistory");
    for (int c = 0; c < list->columnCount(); ++c) row << list->item(0, c)->text();
    dialog->OpenSelected();
    auto* viewer = dialog->findChild<fReport*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    opened = viewer->ReportText();
    dialog->reject();
  });
  w.MenuItem(QStringLiteral("Scan History\u2026"))->trigger();
  // Three columns: the entry's date, the scanned location and the verdict line.
  ASSERT_EQ(row.size(), 3);
  EXPECT_EQ(row[0], QString::fromStdString(entries[0].date));
  EXPECT_EQ(row[1], QString::fromStdString(root));
  EXPECT_EQ(row[2], QStringLiteral("Scan Result: BAD. Becareful!"));
  EXPECT_TRUE(opened.contains(QStringLiteral(" Scanning Location  : ") + QString::fromStdString(root))) << opened.toStdString();
}

}  // namespace
