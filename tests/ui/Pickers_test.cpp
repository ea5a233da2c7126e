// The folder and file pickers through a scripted dialog service.
#include "ui/Pickers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempHome.h"
#include "ui/QtDialogService.h"

namespace {

using quelm::test::ScriptedDialogs;
using quelm::test::TempHome;

// The script offers an empty choice, then a file, then the folder. The first two each raise the
// invalid-selection notice and reopen the picker, so the picker opens three times with the same
// title. The last call expects an empty result, read as a cancel.
TEST(Pickers, FolderPickerRejectsChoicesThatAreNoFolder) {
  TempHome home;
  ScriptedDialogs dialogs;
  const std::string folder = home.MakeFolder("scan me");
  dialogs.picks = {std::string(), home.WriteFile("file.txt", "x"), folder};
  EXPECT_EQ(ui::BrowseForFolder("Select Folder"), folder);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  for (const auto& m : dialogs.messages) {
    EXPECT_EQ(m.text, "Invalid Selection: Please select Drive Or Folder Only!");
    EXPECT_EQ(m.title, "Information");
    EXPECT_EQ(m.icon, services::MessageIcon::Exclamation);
  }
  EXPECT_EQ(dialogs.pickerTitles, std::vector<std::string>(3, "Select Folder"));
  EXPECT_EQ(ui::BrowseForFolder("Again"), "") << "cancelled";
}

TEST(Pickers, FilePicker) {
  ScriptedDialogs dialogs;
  // The second pick, nullopt, is a cancel: PickFile returns false and empties the path rather than
  // leaving the earlier one.
  dialogs.picks = {std::string("/tmp/x.exe"), std::nullopt};
  std::string path = "stale";
  EXPECT_TRUE(ui::PickFile("Open", "All Files|*.*", &path));
  EXPECT_EQ(path, "/tmp/x.exe");
  EXPECT_FALSE(ui::PickFile("Open", "All Files|*.*", &path));
  EXPECT_EQ(path, "");
  EXPECT_EQ(dialogs.pickerFilters[0], "All Files|*.*");
}

// The single-shot timer fires inside the file dialog's modal loop, records its filters and rejects
// it. The test then checks that "*.*" was turned into "*".
TEST(QtDialogService, AllFilesShowsNamesWithoutADot) {
  QStringList filters;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      filters = dialog->nameFilters();
      dialog->reject();
    }
  });
  ui::QtDialogService qt;
  EXPECT_FALSE(qt.ChooseFile("Select a file to be quarantine!", "All Files|*.*").has_value());
  EXPECT_EQ(filters, QStringList{QStringLiteral("All Files (*)")});
}

}  // namespace
