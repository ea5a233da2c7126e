// The quarantine window driven offscreen, with the dialogs scripted.
#include "quarantine/ui/fQuarantineZone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>

#include "quarantine/mQuarantine.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using quelm::test::ReadWholeFile;
using quelm::test::ScriptedDialogs;
using quelm::test::TempHome;
using services::MessageAnswer;

// Owns one quarantine window. The member initialisers run after `w` is built, so each pointer is
// looked up by object name in a window that already holds its widgets and its rows.
struct Window {
  fQuarantineZone w;
  // Column 0 holds the threat code and the check box, 1 the type, 2 the source path, 3 the
  // container path and 4 the date and time, as LayoutAndTexts checks.
  QTableWidget* list = w.findChild<QTableWidget*>(QStringLiteral("lvwQuarantineZone"));
  QCheckBox* checkAll = w.findChild<QCheckBox*>(QStringLiteral("chkCheckAll"));
  // Index 0 is Add Suspicious File, 1 Restore, 2 Restore To ... and 3 Delete. The object name puts
  // the index in brackets, as in "cmdQuarantineZone(2)".
  QPushButton* Button(int i) { return w.findChild<QPushButton*>(QStringLiteral("cmdQuarantineZone(%1)").arg(i)); }
  // Setting the state on the item directly, rather than clicking, still lets the window react to
  // the change of check state.
  void Check(int row, bool on = true) { list->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
  // Only the three buttons that act on checked rows. Add Suspicious File stays enabled in every
  // case the tests check.
  bool RowButtonsEnabled() { return Button(1)->isEnabled() && Button(2)->isEnabled() && Button(3)->isEnabled(); }
  bool RowButtonsDisabled() { return !Button(1)->isEnabled() && !Button(2)->isEnabled() && !Button(3)->isEnabled(); }
  std::string Cell(int row, int column) { return list->item(row, column)->text().toStdString(); }
  // The row of the container that came from `source`, or -1.
  int RowOf(const std::string& source) {
    // Matches on the source path. Rows from one test never share a source, so the first match is
    // the only one.
    for (int r = 0; r < list->rowCount(); ++r) {
      if (Cell(r, 2) == source) return r;
    }
    return -1;
  }
};

// Quarantines files with these names (each with its name as content) and
// returns their paths.
std::vector<std::string> Quarantined(const TempHome& home, const std::vector<std::string>& names) {
  // Each name is written under the temporary home with "content of <name>" as its body. This gives
  // every file more than 10 bytes, so quarantining does not refuse it as too small.
  std::vector<std::string> paths;
  for (const std::string& n : names) {
    paths.push_back(home.WriteFile(n, "content of " + n));
    // EXPECT rather than ASSERT, so a failed file is reported by name and the remaining names are
    // still quarantined.
    EXPECT_TRUE(mQuarantine::QuarantineFile("Worm.Test", "Worm", paths.back()).status.ok()) << n;
  }
  return paths;
}

TEST(fQuarantineZone, LayoutAndTexts) {
  TempHome home;
  // A twip is 1/1440 inch, so at 96 dots per inch one pixel is 15 twips. For example, 120 pixels
  // stands for 1800 twips.
  const int widths[] = {120, 67, 112, 112, 73};  // the columns' twips at 96 dots per inch
  {
    // An empty quarantine, so the widths come from the layout alone and no row content can widen a
    // column.
    Window empty;
    for (int c = 0; c < 5; ++c) {
      // A caption wider than its column's set width pushes the column out to the header's size
      // hint.
      EXPECT_EQ(empty.list->columnWidth(c), std::max(widths[c], empty.list->horizontalHeader()->sectionSizeHint(c)))
          << "the column's own width, or its caption's where that is wider: " << c;
    }
  }
  const auto paths = Quarantined(home, {"a/one.exe"});
  Window win;
  EXPECT_EQ(win.w.windowTitle(), QStringLiteral("Quarantine Zone"));
  EXPECT_TRUE(win.w.isModal());
  // At 15 twips a pixel, 8055 / 15 = 537 and 5775 / 15 = 385.
  EXPECT_EQ(win.w.size(), QSize(537, 385)) << "8055 x 5775 twips";
  auto* tab = win.w.findChild<QTabWidget*>(QStringLiteral("tabQuarantineZone"));
  ASSERT_EQ(tab->count(), 1);
  EXPECT_EQ(tab->tabText(0), QStringLiteral("Quarantine Zone"));
  EXPECT_EQ(win.checkAll->text(), QStringLiteral("Check All"));
  EXPECT_TRUE(win.checkAll->font().bold());
  const QStringList captions = {QStringLiteral("Threat Code"), QStringLiteral("Type"), QStringLiteral("Source Origin"),
                                QStringLiteral("Quarantine Path"), QStringLiteral("Date & Time")};
  ASSERT_EQ(win.list->columnCount(), 5);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(win.list->horizontalHeaderItem(c)->text(), captions[c]);
    EXPECT_GE(win.list->columnWidth(c), widths[c]) << c;
  }
  const QFontMetrics metrics(win.list->font());
  // The source path is the longest text in the row. Its column is sized to the text, not clipped
  // to 112 pixels.
  EXPECT_GT(win.list->columnWidth(2), metrics.horizontalAdvance(QString::fromStdString(paths[0])))
      << "a long path shows whole; the list scrolls sideways";
  EXPECT_EQ(win.list->palette().color(QPalette::Text), QColor(255, 128, 0));
  const char* buttons[] = {"Add Suspicious File", "Restore", "Restore To ...", "Delete"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(win.Button(i)->text(), QString::fromLatin1(buttons[i]));
    // With no row checked, only the Add button, index 0, is enabled.
    EXPECT_EQ(win.Button(i)->isEnabled(), i == 0) << buttons[i];
  }
  ASSERT_EQ(win.list->rowCount(), 1);
  EXPECT_EQ(win.Cell(0, 0), "Worm.Test");
  EXPECT_EQ(win.Cell(0, 1), "Worm");
  EXPECT_EQ(win.Cell(0, 2), paths[0]);
  // The container path and the timestamp are whatever the quarantine store reports, so the test
  // compares against its listing instead of fixed text.
  EXPECT_EQ(win.Cell(0, 3), mQuarantine::ListQuarantine()[0].QuarantinePath);
  EXPECT_EQ(win.Cell(0, 4), mQuarantine::ListQuarantine()[0].DateTime);
  EXPECT_EQ(win.list->item(0, 0)->checkState(), Qt::Unchecked);
}

TEST(fQuarantineZone, CheckAllFollowsTheRows) {
  TempHome home;
  {
    Window empty;
    // The scope closes before the files are quarantined, so this window is made over an empty
    // store.
    EXPECT_EQ(empty.list->rowCount(), 0);
    empty.checkAll->click();
    EXPECT_TRUE(empty.RowButtonsDisabled()) << "Check All with an empty list changes nothing";
  }
  Quarantined(home, {"one.exe", "two.exe", "three.exe"});
  Window win;
  ASSERT_EQ(win.list->rowCount(), 3);
  win.Check(0);
  win.Check(1);
  // Two of three rows checked gives the partial, grey state. Any checked row is enough to enable
  // the row buttons.
  EXPECT_EQ(win.checkAll->checkState(), Qt::PartiallyChecked);
  EXPECT_TRUE(win.RowButtonsEnabled());
  win.Check(2);
  EXPECT_EQ(win.checkAll->checkState(), Qt::Checked);
  for (int r = 0; r < 3; ++r) win.Check(r, false);
  EXPECT_EQ(win.checkAll->checkState(), Qt::Unchecked);
  EXPECT_TRUE(win.RowButtonsDisabled());

  // A click from the unchecked state checks every row, and the row buttons follow.
  win.checkAll->click();
  EXPECT_EQ(win.checkAll->checkState(), Qt::Checked);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(win.list->item(r, 0)->checkState(), Qt::Checked) << r;
  EXPECT_TRUE(win.RowButtonsEnabled());
  win.Check(1, false);
  EXPECT_EQ(win.checkAll->checkState(), Qt::PartiallyChecked);
  // Qt's own tristate cycle would not go from partial to checked. The window instead makes a click
  // from grey check all rows.
  win.checkAll->click();  // from grey, a click checks every row
  EXPECT_EQ(win.checkAll->checkState(), Qt::Checked);
  EXPECT_EQ(win.list->item(1, 0)->checkState(), Qt::Checked);
  win.checkAll->click();
  EXPECT_EQ(win.checkAll->checkState(), Qt::Unchecked);
  EXPECT_EQ(win.list->item(0, 0)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(win.RowButtonsDisabled());
}

TEST(fQuarantineZone, AddSuspiciousFile) {
  TempHome home;
  ScriptedDialogs dialogs;
  Window win;
  const std::string suspect = home.WriteFile("downloads/setup.exe", "MZ a suspicious installer");
  const std::string tiny = home.WriteFile("downloads/tiny.vbs", "x=1");
  // The scripted picker answers the clicks in order. std::nullopt stands for a cancelled dialog.
  dialogs.picks = {std::nullopt, suspect, tiny};
  win.Button(0)->click();  // cancelled
  EXPECT_EQ(win.list->rowCount(), 0);
  EXPECT_EQ(dialogs.pickerTitles, (std::vector<std::string>{"Select a file to be quarantine!"}));
  EXPECT_EQ(dialogs.pickerFilters, (std::vector<std::string>{"All Files|*.*"}));
  win.Button(0)->click();
  ASSERT_EQ(win.list->rowCount(), 1);
  EXPECT_EQ(win.Cell(0, 0), "Suspicious by USER");
  EXPECT_EQ(win.Cell(0, 1), "Suspected");
  EXPECT_EQ(win.Cell(0, 2), suspect);
  // Quarantining moves the file away, so the source path no longer exists.
  EXPECT_FALSE(fs::exists(suspect));
  EXPECT_TRUE(dialogs.messages.empty());
  win.Button(0)->click();
  // "x=1" is 3 bytes, under the 11-byte minimum. The file stays where it was and only an
  // Information message is shown.
  EXPECT_EQ(win.list->rowCount(), 1) << "a file of 10 bytes or less is not quarantined";
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Couldn't quarantine this file!\r\n" + tiny + ": the file has 10 bytes or less");
  EXPECT_EQ(dialogs.messages[0].title, "Information");
  EXPECT_TRUE(fs::exists(tiny));
}

TEST(fQuarantineZone, RestoreCheckedRows) {
  TempHome home;
  ScriptedDialogs dialogs;
  const auto paths = Quarantined(home, {"gone/deep/report.doc", "stays.txt", "blocked/notes.txt", "back.txt"});
  // Where the folder "blocked" was, a file now stands: that source cannot be
  // written.
  fs::remove_all(home.path() + "blocked");
  home.WriteFile("blocked", "a file, not a folder");
  // Removing the folder means restoring report.doc must make "gone/deep" again first.
  fs::remove_all(home.path() + "gone");
  Window win;
  const int unchecked = win.RowOf(paths[1]);
  // Every row is checked except the one for stays.txt, which must be left alone by the restore.
  for (int r = 0; r < win.list->rowCount(); ++r) win.Check(r, r != unchecked);

  // One scripted answer for the confirmation. Answering No must leave all four rows and every file
  // untouched.
  dialogs.answers = {MessageAnswer::No};
  win.Button(1)->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to restore selected quarantine(s)?");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_EQ(dialogs.messages[0].icon, services::MessageIcon::Question);
  EXPECT_EQ(dialogs.messages[0].defaultAnswer, MessageAnswer::Yes);
  EXPECT_EQ(win.list->rowCount(), 4) << "No changes nothing";

  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::Yes};
  win.Button(1)->click();
  // Four rows less two restored leaves the unchecked row and the blocked one.
  ASSERT_EQ(win.list->rowCount(), 2);
  EXPECT_EQ(ReadWholeFile(paths[0]), "content of gone/deep/report.doc") << "the missing folder was made again";
  EXPECT_EQ(ReadWholeFile(paths[3]), "content of back.txt");
  const int blocked = win.RowOf(paths[2]);
  ASSERT_GE(blocked, 0);
  EXPECT_EQ(win.list->item(blocked, 0)->checkState(), Qt::Checked) << "a failed restore keeps its row, checked";
  EXPECT_TRUE(fs::exists(win.Cell(blocked, 3))) << "and its container";
  EXPECT_EQ(win.list->item(win.RowOf(paths[1]), 0)->checkState(), Qt::Unchecked);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  // rfind from position 0 returns 0 only when the text starts with this prefix. The reason after
  // the colon comes from the file system and is not fixed.
  EXPECT_EQ(dialogs.messages[1].text.rfind("Couldn't restore selected quarantine(s)!\r\n" + paths[2] + ": ", 0), 0u)
      << dialogs.messages[1].text;
  EXPECT_TRUE(win.Button(0)->isEnabled());
  EXPECT_TRUE(win.checkAll->isEnabled());
  // One of the two remaining rows is still checked, so Check All shows grey.
  EXPECT_EQ(win.checkAll->checkState(), Qt::PartiallyChecked);
}

TEST(fQuarantineZone, RestoreOntoAnExistingFileAsksFirst) {
  TempHome home;
  ScriptedDialogs dialogs;
  const auto paths = Quarantined(home, {"notes.txt"});
  home.WriteFile("notes.txt", "written since");
  Window win;
  win.Check(0);
  // The first answer confirms the restore and the second refuses to replace the file that now
  // stands at the source.
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::No};
  win.Button(1)->click();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, "The file " + paths[0] + " already exists.\r\nDo you want to replace it?");
  EXPECT_EQ(dialogs.messages[1].title, "Confirmation");
  // Replacing defaults to No, unlike the restore confirmation, which defaults to Yes.
  EXPECT_EQ(dialogs.messages[1].defaultAnswer, MessageAnswer::No);
  EXPECT_EQ(ReadWholeFile(paths[0]), "written since");
  ASSERT_EQ(win.list->rowCount(), 1);
  EXPECT_EQ(win.list->item(0, 0)->checkState(), Qt::Checked);

  dialogs.messages.clear();
  // This time the replace is accepted. The container's content overwrites the file and the
  // quarantine becomes empty.
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
  win.Button(1)->click();
  EXPECT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(ReadWholeFile(paths[0]), "content of notes.txt");
  EXPECT_EQ(win.list->rowCount(), 0);
  EXPECT_TRUE(mQuarantine::ListQuarantine().empty());
}

TEST(fQuarantineZone, RestoreToAFolder) {
  TempHome home;
  ScriptedDialogs dialogs;
  const auto paths = Quarantined(home, {"a/report.doc", "b/photo.jpg", "c/kept.txt"});
  const std::string target = home.MakeFolder("rescued");
  Window win;
  win.Check(win.RowOf(paths[0]));
  win.Check(win.RowOf(paths[1]));

  // Cancelling the folder picker ends the action before any confirmation is asked.
  dialogs.picks = {std::nullopt};
  win.Button(2)->click();
  EXPECT_EQ(dialogs.pickerTitles, (std::vector<std::string>{"Select a drive or folder to transfer quarantine!"}));
  EXPECT_TRUE(dialogs.messages.empty()) << "a cancelled choice asks nothing";

  // The folder is chosen first, then the restore is confirmed with Yes.
  dialogs.picks = {target};
  dialogs.answers = {MessageAnswer::Yes};
  win.Button(2)->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to restore selected quarantine(s)?");
  EXPECT_EQ(win.list->rowCount(), 1);
  EXPECT_EQ(win.Cell(0, 2), paths[2]);
  // Each file lands in the chosen folder under its own file name, without the folder it came from.
  EXPECT_EQ(ReadWholeFile(target + "/report.doc"), "content of a/report.doc");
  EXPECT_EQ(ReadWholeFile(target + "/photo.jpg"), "content of b/photo.jpg");
  EXPECT_FALSE(fs::exists(paths[0]));
}

TEST(fQuarantineZone, DeleteCheckedRows) {
  TempHome home;
  ScriptedDialogs dialogs;
  const auto paths = Quarantined(home, {"one.exe", "locked.exe", "three.exe"});
  Window win;
  const int locked = win.RowOf(paths[1]);
  const std::string lockedContainer = win.Cell(locked, 3);
  // A container that cannot be deleted: immutable, where the machine allows it.
  const int fd = ::open(lockedContainer.c_str(), O_RDONLY);
  int flags = FS_IMMUTABLE_FL;
  const bool immutable = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  win.checkAll->click();
  dialogs.answers = {MessageAnswer::Yes};
  win.Button(3)->click();
  // The flag is cleared before any assertion can return early, so the temporary home can still be
  // removed afterwards.
  flags = 0;
  if (immutable) ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to delete selected quarantine(s)?");
  EXPECT_EQ(dialogs.messages[0].defaultAnswer, MessageAnswer::Yes);
  // Without the flag every container is deleted. The rest of the test checks the locked case only,
  // so it is skipped.
  if (!immutable) {
    EXPECT_EQ(win.list->rowCount(), 0);
    EXPECT_TRUE(mQuarantine::ListQuarantine().empty());
    GTEST_SKIP() << "cannot make a container immutable here (needs root): the locked row was not tried";
  }
  // A failure on one row does not stop the loop. Only the locked row stays, still checked, with
  // its store entry.
  ASSERT_EQ(win.list->rowCount(), 1) << "the other checked rows were still processed";
  EXPECT_EQ(win.Cell(0, 2), paths[1]);
  EXPECT_EQ(win.list->item(0, 0)->checkState(), Qt::Checked);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text.rfind("Couldn't delete selected quarantine(s)!\r\n" + paths[1] + ": cannot delete ", 0),
            0u)
      << dialogs.messages[1].text;
  EXPECT_EQ(mQuarantine::ListQuarantine().size(), 1u);
  // Delete removes only containers. The source files, gone since quarantining, are not written
  // back.
  for (const std::string& p : paths) EXPECT_FALSE(fs::exists(p)) << "deleting a container never restores";
}

}  // namespace
