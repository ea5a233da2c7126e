/*
 * Drives the configuration dialog through Qt. Widgets are found by object name, then clicked or
 * sent events. Results are checked in the widgets, in the Settings value the dialog was given, and
 * in the stores under a TempHome. Save writes the stored values and closes the dialog, Cancel
 * writes nothing, and both put the options in the caller's Settings back to their defaults. The
 * exclusions tab edits table rows that reach the store only on Save, while ScriptedDialogs answers
 * the pickers and records their titles and messages.
 */
#include "settings/ui/fConfigurationSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "settings/Settings.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempHome.h"

namespace {

using quelm::test::TempHome;

// Callers dereference the result, so each name must be the object name of a QCheckBox in the
// dialog.
QCheckBox* Box(QWidget& w, const char* name) { return w.findChild<QCheckBox*>(QString::fromLatin1(name)); }

// The boxes for the six stored options; the dot-folder box is left out.
const char* const kBoxes[] = {"chkScanMemory", "chkAdvanceDeepScan", "chkHeuristic",
                              "chkStringComparison", "chkHideSplash", "chkAutoScanRemovable"};

TEST(fConfigurationSettings, LayoutAndTexts) {
  settings::Settings s;
  fConfigurationSettings w(nullptr, s);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Configuration Settings"));
  auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabConfigurationSettings"));
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Scanner"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Guard"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Exclusions"));
  const QStringList scanner = {QStringLiteral("Scan Memory Or Active Procesess"),
                               QStringLiteral("Enable Advanced Deep Scan Method"),
                               QStringLiteral("Enable Heuristic Method"),
                               QStringLiteral("Enable String Comparison Method"),
                               QStringLiteral("Scan folders whose names begin with a dot")};
  QStringList shown;
  // Compared as an ordered list, so findChildren must return the boxes in this order.
  for (auto* b : tabs->widget(0)->findChildren<QCheckBox*>()) shown << b->text();
  EXPECT_EQ(shown, scanner);
  shown.clear();
  for (auto* b : tabs->widget(1)->findChildren<QCheckBox*>()) shown << b->text();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Hide Splash Screen On Startup"),
                                QStringLiteral("Auto Scan Removable Storage (Flash Disk)")}));
  auto* frame = w.findChild<QGroupBox*>(QStringLiteral("fraInformation"));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->title(), QStringLiteral("[ Information ]"));
  // The frame is disabled, which is why the contrast test reads the Disabled palette group.
  EXPECT_FALSE(frame->isEnabled());
  EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("cmdSave"))->text(), QStringLiteral("Save"));
  EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(), QStringLiteral("Cancel"));
}

// A stored 1 shows as Checked and 0 as Unchecked, so on empty stores only HideSplash, which
// defaults to 0, is clear.
TEST(fConfigurationSettings, AFreshMachineShowsEveryOptionButHideSplashChecked) {
  TempHome home;
  settings::Settings s;
  settings::LoadSettings(s);
  fConfigurationSettings w(nullptr, s);
  for (const char* name : kBoxes) {
    EXPECT_EQ(Box(w, name)->checkState(), std::string(name) == "chkHideSplash" ? Qt::Unchecked : Qt::Checked)
        << name;
  }
}

// A value of 2 maps to the box's third, partial state.
TEST(fConfigurationSettings, AStoredTwoShowsUndetermined) {
  settings::Settings s;
  s.Heuristic = 2;
  fConfigurationSettings w(nullptr, s);
  EXPECT_EQ(Box(w, "chkHeuristic")->checkState(), Qt::PartiallyChecked);
}

TEST(fConfigurationSettings, SaveWritesSixValuesAndTheScriptHostValue) {
  TempHome home;
  settings::Settings s;
  fConfigurationSettings w(nullptr, s);
  // Shown first, so isVisible turning false proves Save closed the dialog.
  w.show();
  for (const char* name : kBoxes) Box(w, name)->setCheckState(Qt::Unchecked);
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  for (const char* name : {"AdvanceDeepScan", "Heuristic", "StringComparison", "ScanMemory", "HideSplash",
                           "AutoScanRemovable"}) {
    EXPECT_EQ(mRegistry::ReadDWORD(mRegistry::HKEY_CURRENT_USER, settings::SettingsKey, name),
              std::optional<int32_t>(0))
        << name;
  }
  // A default Settings has ScriptBlocker false, and it is stored inverted, hence 1.
  EXPECT_EQ(mRegistry::ReadDWORD(mRegistry::HKEY_LOCAL_MACHINE, settings::kScriptHostKey,
                                 settings::kScriptHostValue),
            std::optional<int32_t>(1));
  EXPECT_EQ(s.Heuristic, 1) << "closing puts the options back to their defaults";
  // Reloading from the store and opening a new dialog shows the saved 0 as Unchecked.
  settings::LoadSettings(s);
  fConfigurationSettings again(nullptr, s);
  EXPECT_EQ(Box(again, "chkHeuristic")->checkState(), Qt::Unchecked);
}

TEST(fConfigurationSettings, CancelWritesNothingAndResets) {
  TempHome home;
  settings::Settings s;
  s.ScanMemory = 0;
  fConfigurationSettings w(nullptr, s);
  w.show();
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
  // Cancel must not even create the settings key, and s.ScanMemory goes from 0 back to its default
  // 1.
  EXPECT_FALSE(mRegistry::KeyExists(mRegistry::HKEY_CURRENT_USER, settings::SettingsKey));
  EXPECT_EQ(s.ScanMemory, 1);
}

TEST(fConfigurationSettings, HoverShowsTheHelpTextUntilAnotherBox) {
  settings::Settings s;
  fConfigurationSettings w(nullptr, s);
  w.show();
  auto* info = w.findChild<QPlainTextEdit*>(QStringLiteral("txtInformation"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isReadOnly());
  // sendEvent delivers the event at once, so the text can be read straight after it.
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(Box(w, "chkScanMemory"), &enter);
  EXPECT_EQ(info->toPlainText(),
            QStringLiteral("Scan all running programs in memory. Useful for detecting hidden viruses.\n\n"
                           "Turning this option off is not recommended!"));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(Box(w, "chkScanMemory"), &leave);
  // Leaving the box keeps its help text; only entering another box replaces it.
  EXPECT_TRUE(info->toPlainText().startsWith(QStringLiteral("Scan all running programs")));
  QCoreApplication::sendEvent(Box(w, "chkHideSplash"), &enter);
  EXPECT_EQ(info->toPlainText(),
            QStringLiteral("If this option enable, the splash screen will not show every guard loaded."));
}

TEST(fConfigurationSettings, TheExclusionsTabAddsRemovesAndSavesTheList) {
  TempHome home;
  // One stored pattern, so the table is filled from the store when the dialog opens.
  ASSERT_TRUE(settings::SaveExclusions({{settings::Exclusion::Kind::Pattern, "*.iso"}}));
  quelm::test::ScriptedDialogs dialogs;
  settings::Settings s;
  fConfigurationSettings w(nullptr, s);
  w.show();
  auto* list = w.findChild<QTableWidget*>(QStringLiteral("lvwExclusions"));
  ASSERT_NE(list, nullptr);
  auto button = [&](const char* name) { return w.findChild<QPushButton*>(QString::fromLatin1(name)); };
  EXPECT_EQ(button("cmdAddFile")->text(), QStringLiteral("Add File"));
  EXPECT_EQ(button("cmdAddFolder")->text(), QStringLiteral("Add Folder"));
  EXPECT_EQ(button("cmdAddPattern")->text(), QStringLiteral("Add Pattern"));
  EXPECT_EQ(button("cmdRemoveExclusion")->text(), QStringLiteral("Remove"));
  ASSERT_EQ(list->rowCount(), 1);
  EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("Pattern"));
  EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("*.iso"));

  // Picks are used in order, one per picker call: a file, then a cancel (nullopt), then a folder.
  dialogs.picks = {std::string("/home/u/tools/kill.bat"), std::nullopt, std::string("/home/u/.cache")};
  button("cmdAddFile")->click();
  button("cmdAddFile")->click();  // cancelled: nothing added
  button("cmdAddFolder")->click();
  EXPECT_EQ(dialogs.pickerTitles, (std::vector<std::string>{"Select a file to be excluded!",
                                                             "Select a file to be excluded!",
                                                             "Select a folder to be excluded!"}));
  auto* pattern = w.findChild<QLineEdit*>(QStringLiteral("txtPattern"));
  // Add Pattern stays disabled while the pattern box is empty.
  EXPECT_FALSE(button("cmdAddPattern")->isEnabled());
  QTest::keyClicks(pattern, QStringLiteral("node_modules"));
  ASSERT_TRUE(button("cmdAddPattern")->isEnabled());
  button("cmdAddPattern")->click();
  EXPECT_TRUE(pattern->text().isEmpty());
  // New rows follow the stored one in the order they were added, so rows 1 to 3 are File, Folder
  // and the pattern.
  ASSERT_EQ(list->rowCount(), 4);
  EXPECT_EQ(list->item(1, 0)->text(), QStringLiteral("File"));
  EXPECT_EQ(list->item(2, 0)->text(), QStringLiteral("Folder"));
  EXPECT_EQ(list->item(3, 1)->text(), QStringLiteral("node_modules"));
  // Enter in the box adds the pattern and opens no picker, also after a
  // button of the tab had the focus (it is then the dialog's default).
  w.findChild<QTabWidget*>()->setCurrentWidget(w.findChild<QWidget*>(QStringLiteral("tabExclusions")));
  // Focus and key events reach the widgets only once the window is active, hence the wait.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  button("cmdAddFile")->setFocus();
  pattern->setFocus();
  QTest::keyClicks(pattern, QStringLiteral("*.vmdk"));
  QTest::keyClick(pattern, Qt::Key_Return);
  EXPECT_TRUE(pattern->text().isEmpty());
  ASSERT_EQ(list->rowCount(), 5);
  EXPECT_EQ(list->item(4, 1)->text(), QStringLiteral("*.vmdk"));
  // The picker count staying at 3 and the window staying open show that Return neither clicked Add
  // File nor closed the dialog.
  EXPECT_EQ(dialogs.pickerTitles.size(), 3u);
  EXPECT_TRUE(w.isVisible());

  EXPECT_FALSE(button("cmdRemoveExclusion")->isEnabled());
  // Remove is enabled only while a row is selected; row 0 is the stored *.iso pattern.
  list->selectRow(0);
  ASSERT_TRUE(button("cmdRemoveExclusion")->isEnabled());
  button("cmdRemoveExclusion")->click();
  EXPECT_EQ(list->rowCount(), 4);
  EXPECT_EQ(settings::LoadExclusions().size(), 1u) << "nothing is stored before Save";
  button("cmdSave")->click();
  using K = settings::Exclusion::Kind;
  // Save stores the table's rows in order, without the removed *.iso.
  EXPECT_EQ(settings::LoadExclusions(), (std::vector<settings::Exclusion>{{K::File, "/home/u/tools/kill.bat"},
                                                                          {K::Folder, "/home/u/.cache"},
                                                                          {K::Pattern, "node_modules"},
                                                                          {K::Pattern, "*.vmdk"}}));
  EXPECT_TRUE(dialogs.messages.empty());
}

// Keyboard users get the help too, and the help text is readable.
TEST(fConfigurationSettings, HelpFollowsTheFocusAndIsReadable) {
  settings::Settings s;
  fConfigurationSettings w(nullptr, s);
  w.show();
  auto* info = w.findChild<QPlainTextEdit*>(QStringLiteral("txtInformation"));
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  // A FocusIn event, as the Tab key sends, shows the same help as hovering.
  QCoreApplication::sendEvent(Box(w, "chkHeuristic"), &focus);
  EXPECT_TRUE(info->toPlainText().startsWith(QStringLiteral("Scan by virtue of file behavior"))) << info->toPlainText().toStdString();
  // WCAG contrast of the text as drawn (the frame is disabled).
  auto luminance = [](const QColor& c) {
    // Converts an sRGB channel to linear light. For example 0.5 gives (0.555 / 1.055)^2.4, about
    // 0.214, while values at or below 0.03928 scale linearly.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // Relative luminance, which weighs green most; white gives 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const QPalette& p = info->palette();
  const double a = luminance(p.color(QPalette::Disabled, QPalette::Text));
  const double b = luminance(p.color(QPalette::Disabled, QPalette::Base));
  // The WCAG ratio (lighter + 0.05) / (darker + 0.05) runs from 1 to 21 (black on white gives 1.05
  // / 0.05), and 4.5 is the minimum for normal text.
  EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5);
}

}  // namespace
