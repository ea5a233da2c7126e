// The database editor driven offscreen, with the dialogs scripted.
#include "signatures/ui/fExternalUpdater.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>

#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

namespace fs = std::filesystem;
using quelm::test::EngineSandbox;
using quelm::test::Md5Of;
using quelm::test::ReadWholeFile;
using quelm::test::SampledOf;
using quelm::test::ScriptedDialogs;
using services::MessageAnswer;

// The exact confirmation text expected after every successful Save, CRLF line breaks included; it
// is compared byte for byte.
const char* const kUpdated =
    "Updated successfull.\r\n\r\nPlease restart application to take effect!\r\n(File > Restart Quelm Antivirus)";

// Members are initialised in declaration order, so the window exists before the Find calls below
// run. A Window must be made after the EngineSandbox and ScriptedDialogs of its test, so that it
// loads the sandbox databases and its dialogs are scripted.
struct Window {
  fExternalUpdater w{nullptr, mInternalDatabase::Databases()};
  template <typename T>
  T* Find(const char* name) {
    // findChild returns null when no child has that object name; most tests dereference the result
    // without checking.
    return w.findChild<T*>(QString::fromLatin1(name));
  }
  QLineEdit* location = Find<QLineEdit>("txtLocation");
  QLineEdit* checksum = Find<QLineEdit>("txtChecksum");
  QLineEdit* name = Find<QLineEdit>("txtInputVirName");
  QComboBox* type = Find<QComboBox>("cboThreatType");
  QPushButton* save = Find<QPushButton>("cmdAddVirus");
  QPushButton* browse = Find<QPushButton>("cmdBrowse");
  // The state after construction, after each successful save and after a refused file: an empty,
  // disabled path; an empty checksum; a disabled, empty name; a disabled type set back to
  // "Suspected"; and Save disabled.
  bool FormIsReset() {
    return location->text().isEmpty() && !location->isEnabled() && checksum->text().isEmpty() && !name->isEnabled() &&
           name->text().isEmpty() && !type->isEnabled() && type->currentText() == QStringLiteral("Suspected") &&
           !save->isEnabled();
  }
  // Returns the first three cells of a row, which the editor tables show as name, type and
  // checksum.
  QStringList Row(const char* list, int row) {
    auto* l = Find<QTableWidget>(list);
    return {l->item(row, 0)->text(), l->item(row, 1)->text(), l->item(row, 2)->text()};
  }
};

TEST(fExternalUpdater, LayoutAndTexts) {
  EngineSandbox home;
  Window win;
  EXPECT_EQ(win.w.windowTitle(), QStringLiteral("External Updater"));
  EXPECT_TRUE(win.w.isModal());
  auto* tabs = win.Find<QTabWidget>("tabExternalUpdater");
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Updater"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("KT9 Editor"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("MD5 Editor"));
  EXPECT_EQ(tabs->tabText(3), QStringLiteral("Trusted Files"));
  QStringList labels;
  for (auto* l : tabs->widget(0)->findChildren<QLabel*>()) labels << l->text();
  // The whole list is compared, so the order in which the labels were created on the Updater tab
  // matters.
  EXPECT_EQ(labels, (QStringList{QStringLiteral("File Path:"), QStringLiteral("Select a suspicious file by click browse!"),
                                 QStringLiteral("Threat Name/Alias:"), QStringLiteral("Fill this box with a malware name!"),
                                 QStringLiteral("Threat Type/Variant:"),
                                 QStringLiteral("Select a malware type for this suspicious file!")}));
  EXPECT_EQ(win.browse->text(), QStringLiteral("Browse"));
  EXPECT_EQ(win.save->text(), QStringLiteral("Save"));
  EXPECT_TRUE(win.location->isReadOnly());
  // The checksum field stays hidden; Browse fills it, and the tests read it to see which checksum
  // was chosen.
  EXPECT_TRUE(win.checksum->isHidden());
  EXPECT_EQ(win.name->alignment(), Qt::AlignCenter);
  QStringList types;
  for (int i = 0; i < win.type->count(); ++i) types << win.type->itemText(i);
  EXPECT_EQ(types, (QStringList{QStringLiteral("Backdoor"), QStringLiteral("Generator"), QStringLiteral("Macro"),
                                QStringLiteral("Rootkit"), QStringLiteral("Script"), QStringLiteral("Spyware"),
                                QStringLiteral("Suspected"), QStringLiteral("Trojan"), QStringLiteral("Virus"),
                                QStringLiteral("Worm")}));
  EXPECT_TRUE(win.FormIsReset());
  for (const char* list : {"lvwKT9", "lvwMD5"}) {
    auto* l = win.Find<QTableWidget>(list);
    ASSERT_EQ(l->columnCount(), 3);
    EXPECT_EQ(l->horizontalHeaderItem(0)->text(), QStringLiteral("Threat Code"));
    EXPECT_EQ(l->horizontalHeaderItem(1)->text(), QStringLiteral("Type"));
    EXPECT_EQ(l->horizontalHeaderItem(2)->text(), QStringLiteral("Checksum"));
    // 2000 twips / 15 = 133.3, which gives 133 pixels; likewise 1050 / 15 = 70.
    EXPECT_EQ(l->columnWidth(0), 133) << "2000 twips";
    EXPECT_EQ(l->columnWidth(1), 70) << "1050 twips";
  }
  for (const char* button : {"cmdSaveKT9", "cmdSaveMD5"}) {
    EXPECT_EQ(win.Find<QPushButton>(button)->text(), QStringLiteral("Save Update"));
    EXPECT_FALSE(win.Find<QPushButton>(button)->isEnabled());
  }
  for (const char* button : {"cmdRemoveKT9", "cmdRemoveMD5"}) {
    EXPECT_EQ(win.Find<QPushButton>(button)->text(), QStringLiteral("Remove Selected"));
    EXPECT_FALSE(win.Find<QPushButton>(button)->isEnabled());
  }
}

TEST(fExternalUpdater, TheChecksumPicksTheFile) {
  const std::string known = "an old script that a user added already\r\n";
  // The MD5 database already holds the checksum of `known`, so picking known.bat at the end is
  // refused with a message naming Chameleon.A.
  EngineSandbox home(Md5Of(known) + "|Worm|Chameleon.A\r\n");
  ScriptedDialogs dialogs;
  Window win;
  const std::string script = home.WriteFile("2000.vbs", std::string(2000, 's'));
  // Starts with "MZ" but is only 2000 bytes, so Browse refuses it silently.
  const std::string smallMz = home.WriteFile("2000.exe", "MZ" + std::string(1998, '\x90'));
  // The cases show how the database is chosen. This 20000-byte MZ file and the 200000-byte text
  // file get a sampled checksum and go to KT9.xvd. The 2000-byte script gets a full MD5 and goes
  // to MD5.xvd.
  const std::string bigMz = home.WriteFile("20000.exe", "MZ" + std::string(19998, '\x90'));
  const std::string bigText = home.WriteFile("200000.txt", std::string(200000, 't'));
  const std::string knownFile = home.WriteFile("known.bat", known);

  dialogs.picks = {script};
  win.browse->click();
  EXPECT_EQ(dialogs.pickerTitles, (std::vector<std::string>{"Select a file to be analyze!"}));
  EXPECT_EQ(dialogs.pickerFilters, (std::vector<std::string>{"All Files|*.*"}));
  EXPECT_EQ(win.location->text().toStdString(), script);
  EXPECT_TRUE(win.location->isEnabled());
  EXPECT_EQ(win.checksum->text().toStdString(), Md5Of(std::string(2000, 's')));
  EXPECT_TRUE(win.name->isEnabled());
  EXPECT_TRUE(win.type->isEnabled());
  // Save stays disabled until a name is typed, even with a valid checksum.
  EXPECT_FALSE(win.save->isEnabled()) << "no name yet";

  dialogs.picks = {smallMz};
  win.browse->click();
  EXPECT_TRUE(dialogs.messages.empty()) << "an MZ file of 10000 bytes or less is refused without a word";
  EXPECT_EQ(win.location->text().toStdString(), smallMz);
  EXPECT_TRUE(win.checksum->text().isEmpty()) << "the last file's checksum does not stay";
  EXPECT_FALSE(win.name->isEnabled());

  // Each case gives the file to pick, the database file its record must be appended to, and the
  // checksum Browse must show for it.
  struct Case {
    std::string path;
    const char* file;
    std::string checksum;
  } cases[] = {{bigMz, "KT9.xvd", SampledOf("MZ" + std::string(19998, '\x90'))},
               {bigText, "KT9.xvd", SampledOf(std::string(200000, 't'))},
               {script, "MD5.xvd", Md5Of(std::string(2000, 's'))},
               {script, "MD5.xvd", Md5Of(std::string(2000, 's'))}};  // twice: the tables are those of start-up
  // md5File starts with the sandbox's Chameleon.A record. kt9File starts empty because the sandbox
  // got no KT9 text. Each case appends its expected line to one of them.
  std::string md5File = ReadWholeFile(home.path() + "MD5.xvd");
  std::string kt9File;
  for (const Case& c : cases) {
    // A cancel while a path is shown reports a checksum failure (see the next test), so messages
    // are cleared once before the cancel and again after it. This leaves only the save's own
    // message to count.
    dialogs.messages.clear();
    dialogs.picks = {std::string()};
    win.browse->click();  // cancelled: the path empties first
    dialogs.messages.clear();
    dialogs.picks = {c.path};
    win.browse->click();
    ASSERT_EQ(win.checksum->text().toStdString(), c.checksum) << c.path;
    win.name->setText(QStringLiteral("User.Threat"));
    win.type->setCurrentText(QStringLiteral("Trojan"));
    ASSERT_TRUE(win.save->isEnabled());
    win.save->click();
    // Exactly one message: the save asks nothing first and shows only the confirmation.
    ASSERT_EQ(dialogs.messages.size(), 1u) << c.path;
    EXPECT_EQ(dialogs.messages[0].text, kUpdated);
    EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
    EXPECT_EQ(dialogs.messages[0].icon, services::MessageIcon::Information);
    EXPECT_TRUE(win.FormIsReset()) << c.path;
    (std::string(c.file) == "MD5.xvd" ? md5File : kt9File) += c.checksum + "|Trojan|User.Threat\r\n";
    // Both whole files are compared after every save. This proves each record was appended in
    // order to its own file and that the other file was not touched.
    EXPECT_EQ(ReadWholeFile(home.path() + "MD5.xvd"), md5File) << c.path;
    EXPECT_EQ(ReadWholeFile(home.path() + "KT9.xvd"), kt9File) << c.path;
  }
  // KT9 holds the big MZ file and the big text file. MD5 holds Chameleon.A plus the script saved
  // twice, which makes three rows.
  EXPECT_EQ(win.Find<QTableWidget>("lvwKT9")->rowCount(), 2) << "the lists are read again after a save";
  EXPECT_EQ(win.Find<QTableWidget>("lvwMD5")->rowCount(), 3);
  // Row 0 is the sandbox's Chameleon.A record, so row 1 is the first save of the script.
  EXPECT_EQ(win.Row("lvwMD5", 1), (QStringList{QStringLiteral("User.Threat"), QStringLiteral("Trojan"),
                                               QString::fromStdString(Md5Of(std::string(2000, 's')))}));

  dialogs.messages.clear();
  dialogs.picks = {knownFile};
  win.browse->click();
  // The known file is refused at Browse with a message naming the threat it matches, and the form
  // resets without a Save.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            "Couldn't add this file as Virus!\r\nQuelm Antivirus has already known this file as Chameleon.A");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_TRUE(win.FormIsReset());
}

TEST(fExternalUpdater, CancelledBrowseAndUnreadableFiles) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  win.browse->click();  // cancelled while the path is empty: nothing
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(win.FormIsReset());

  // Three clicks use these three picks in turn: a script, a cancel (nullopt) and an empty file.
  dialogs.picks = {home.WriteFile("script.js", "var x = 'some script';"), std::nullopt, home.WriteFile("empty", "")};
  win.browse->click();
  EXPECT_TRUE(win.name->isEnabled());
  win.browse->click();  // cancelled while a path is shown
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // A cancel while a path is shown is not silent: it reports a checksum failure and resets the
  // form.
  EXPECT_EQ(dialogs.messages[0].text, "Couldn't add this file as Virus!\r\nFailed to get File Checksum.");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_TRUE(win.FormIsReset());
  win.browse->click();  // an empty file has no checksum
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, "Couldn't add this file as Virus!\r\nFailed to get File Checksum.");
  EXPECT_TRUE(win.FormIsReset());
}

TEST(fExternalUpdater, TheNameLosesTheRefusedCharacters) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  Window win;
  dialogs.picks = {home.WriteFile("script.js", "var x = 'some script';")};
  win.browse->click();
  // Spaces, '|' and '"' are dropped as the text is set: "My Worm|v2 \"new\"" becomes
  // "MyWormv2new".
  win.name->setText(QStringLiteral("My Worm|v2 \"new\""));  // pasted
  EXPECT_EQ(win.name->text(), QStringLiteral("MyWormv2new"));
  EXPECT_TRUE(win.save->isEnabled());
  // Made only of refused characters, the name comes out empty, so Save turns disabled again.
  win.name->setText(QStringLiteral(" |&'*,?`\""));
  EXPECT_EQ(win.name->text(), QString());
  EXPECT_FALSE(win.save->isEnabled());
}

TEST(fExternalUpdater, ASaveThatFailsKeepsTheForm) {
  EngineSandbox home;
  ScriptedDialogs dialogs;
  // A folder in place of MD5.xvd makes the append fail. The small script is an MD5 target, so it
  // is the file the save tries to write.
  home.MakeFolder("MD5.xvd");  // the file cannot be written
  Window win;
  dialogs.picks = {home.WriteFile("script.js", "var x = 'some script';")};
  win.browse->click();
  win.name->setText(QStringLiteral("Js.Agent"));
  win.save->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, "Error");
  // rfind(prefix, 0) == 0 checks that the text starts with the prefix; the error detail after the
  // CRLF is not checked.
  EXPECT_EQ(dialogs.messages[0].text.rfind("Couldn't update the database file " + home.path() + "MD5.xvd!\r\n", 0), 0u)
      << dialogs.messages[0].text;
  EXPECT_EQ(win.name->text(), QStringLiteral("Js.Agent")) << "the form stays, to try again";
  EXPECT_TRUE(win.save->isEnabled());
}

TEST(fExternalUpdater, EditorTabsRemoveAndSave) {
  // KT9 lines are checksum|type|name, while the table shows name, type and checksum in that order.
  EngineSandbox home("", "AAA|Worm|First\r\nBBB|Virus|Second\r\nCCC|Trojan|Third\r\n");
  ScriptedDialogs dialogs;
  const std::string kt9 = home.path() + "KT9.xvd";
  const std::string original = ReadWholeFile(kt9);
  {
    Window win;
    auto* list = win.Find<QTableWidget>("lvwKT9");
    auto* remove = win.Find<QPushButton>("cmdRemoveKT9");
    auto* save = win.Find<QPushButton>("cmdSaveKT9");
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(win.Row("lvwKT9", 0), (QStringList{QStringLiteral("First"), QStringLiteral("Worm"), QStringLiteral("AAA")}));
    // Remove is enabled only while at least one row is checked; unchecking the only checked row
    // disables it again.
    list->item(0, 0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(remove->isEnabled());
    list->item(0, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(remove->isEnabled());
    list->item(0, 0)->setCheckState(Qt::Checked);
    list->item(2, 0)->setCheckState(Qt::Checked);
    // ScriptedDialogs hands out one scripted answer per question, in order.
    dialogs.answers = {MessageAnswer::No};
    remove->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to remove selected signature(s)?");
    EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
    // Yes stays the default button even though the scripted reply is No.
    EXPECT_EQ(dialogs.messages[0].defaultAnswer, MessageAnswer::Yes);
    EXPECT_EQ(list->rowCount(), 3) << "No changes nothing";
    dialogs.answers = {MessageAnswer::Yes};
    remove->click();
    // Rows 0 and 2 go, leaving only "Second"; Save is enabled to write the change.
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(ReadWholeFile(kt9), original) << "removing alone does not touch the file";
  }
  EXPECT_EQ(ReadWholeFile(kt9), original) << "closing without Save Update leaves the file";

  // A new window loads the file again, still three rows; row 1 ("Second") is checked this time.
  Window win;
  auto* list = win.Find<QTableWidget>("lvwKT9");
  auto* save = win.Find<QPushButton>("cmdSaveKT9");
  list->item(1, 0)->setCheckState(Qt::Checked);
  dialogs.messages.clear();
  // Two answers: one for the remove question, one for the save question.
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
  win.Find<QPushButton>("cmdRemoveKT9")->click();
  save->click();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, "Are you sure you want to save the update?");
  EXPECT_EQ(dialogs.messages[1].defaultAnswer, MessageAnswer::Yes);
  // The file is rewritten from the remaining rows in table order, each line ending in CRLF.
  EXPECT_EQ(ReadWholeFile(kt9), "AAA|Worm|First\r\nCCC|Trojan|Third\r\n");
  EXPECT_FALSE(save->isEnabled());

  // A file that cannot be written: the message says so and the file stays.
  fs::remove(kt9);
  // A folder where the file was makes the rewrite fail.
  fs::create_directory(kt9);
  // Row 0 is "First" in the two-row list. The messages are then the remove question, the save
  // question and the error, three in all.
  list->item(0, 0)->setCheckState(Qt::Checked);
  dialogs.messages.clear();
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
  win.Find<QPushButton>("cmdRemoveKT9")->click();
  save->click();
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_EQ(dialogs.messages[2].title, "Error");
  EXPECT_EQ(dialogs.messages[2].text.rfind("Couldn't update the database file " + kt9 + "!\r\n", 0), 0u)
      << dialogs.messages[2].text;
  EXPECT_TRUE(save->isEnabled()) << "to try again";
  fs::remove(kt9);

  // Emptying a list and saving deletes its file.
  home.WriteFile("KT9.xvd", "AAA|Worm|First\r\n");
  // A window over a one-row file: removing that row and saving must delete the file rather than
  // write an empty one.
  Window again;
  again.Find<QTableWidget>("lvwKT9")->item(0, 0)->setCheckState(Qt::Checked);
  dialogs.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
  again.Find<QPushButton>("cmdRemoveKT9")->click();
  again.Find<QPushButton>("cmdSaveKT9")->click();
  EXPECT_FALSE(fs::exists(kt9));
}

}  // namespace

namespace {

// Trusted lines are checksum|note, while the table shows the note first and the checksum second.
TEST(fExternalUpdater, TheTrustedFilesTabRemovesAndSavesRows) {
  EngineSandbox home;
  const std::string a = std::string(32, 'a'), b = std::string(32, 'b');
  home.WriteFile("Trusted.xvd", a + "|/home/u/tools/kill.bat\r\n" + b + "|/home/u/desktop.ini\r\n");
  ScriptedDialogs dialogs;
  Window win;
  auto* list = win.Find<QTableWidget>("lvwTrusted");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("Note"));
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QStringLiteral("Checksum"));
  EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("/home/u/tools/kill.bat"));
  EXPECT_EQ(list->item(1, 1)->text(), QString::fromStdString(b));
  auto* remove = win.Find<QPushButton>("cmdRemoveTrusted");
  auto* save = win.Find<QPushButton>("cmdSaveTrusted");
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_FALSE(save->isEnabled());
  list->item(0, 0)->setCheckState(Qt::Checked);
  ASSERT_TRUE(remove->isEnabled());
  remove->click();
  // No answer is scripted here, yet after the single confirmation the row is removed.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Are you sure you want to remove selected trusted file(s)?");
  EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
  EXPECT_EQ(list->rowCount(), 1);
  // Each line is a 32-character checksum, '|' and CRLF, so 2 * (33 + 2) = 70 bytes, plus the 22-
  // and 19-character paths: 111 bytes, the unchanged original.
  EXPECT_EQ(ReadWholeFile(home.path() + "Trusted.xvd").size(), 2 * (33 + 2) + 22 + 19) << "not saved yet";
  ASSERT_TRUE(save->isEnabled());
  save->click();
  EXPECT_EQ(dialogs.messages.back().text, "Are you sure you want to save the update?");
  EXPECT_EQ(ReadWholeFile(home.path() + "Trusted.xvd"), b + "|/home/u/desktop.ini\r\n");
  EXPECT_FALSE(save->isEnabled());

  list->item(0, 0)->setCheckState(Qt::Checked);
  remove->click();
  save->click();
  // The second removal empties the list, and saving an empty list deletes Trusted.xvd.
  EXPECT_FALSE(fs::exists(home.path() + "Trusted.xvd")) << "an emptied list leaves no file";
}

}  // namespace
