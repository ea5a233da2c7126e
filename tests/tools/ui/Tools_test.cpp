/*
 * Tests for the Security Tweaker and the registered-property editors. They drive the real dialogs
 * through their named widgets against a registry store under a temporary home. The tweaker tests
 * trace the box against the stored script-host value: the box is ticked exactly when that value is
 * 0. OK writes the value, Cancel does not, and every close turns the record's blocker back off.
 * The editor tests cover the 63-character limit, the confirmation text, and an empty new value.
 * They also cover a write to a read-only mount, which the read-back reports as a failure.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "registry/mRegistry.h"
#include "settings/Settings.h"
#include "tests/support/ReadOnlyView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempHome.h"
#include "tools/mSystemProperties.h"
#include "tools/ui/fRegisteredProperty.h"
#include "tools/ui/fSecurityTweaker.h"

namespace {

using mSystemProperties::Property;
using quelm::test::ReadOnlyView;
using quelm::test::ScriptedDialogs;
using quelm::test::TempHome;

// Calls ReopenStore on entry and on exit, so the store belongs to the home that is current inside
// the scope. The read-only test relies on this after it changes QUELMAV_HOME. Declared after
// TempHome, so it is destroyed first.
struct Store {
  Store() { mRegistry::ReopenStore(); }
  ~Store() { mRegistry::ReopenStore(); }
};

// The stored script-host DWORD, or nullopt when the value is absent. The tests compare it straight
// against the numbers they expect.
std::optional<int32_t> Enabled() {
  return mRegistry::ReadDWORD(settings::kScriptHostHive, settings::kScriptHostKey, settings::kScriptHostValue);
}

void Click(QDialog& window, const char* button) {
  window.findChild<QPushButton*>(QString::fromUtf8(button))->click();
}

TEST(fSecurityTweaker, TheBoxMirrorsEnabledInverted) {
  TempHome home;
  Store store;
  // Starts from the absent case, which must show an unticked box.
  mRegistry::DeleteValue(settings::kScriptHostHive, settings::kScriptHostKey, settings::kScriptHostValue);
  settings::Settings record;
  {
    fSecurityTweaker tweaker(nullptr, record);
    EXPECT_EQ(tweaker.windowTitle(), QStringLiteral("Security Tweaker"));
    EXPECT_EQ(tweaker.findChild<QGroupBox*>()->title(), QStringLiteral("[ File Execution ]"));
    auto* box = tweaker.findChild<QCheckBox*>(QStringLiteral("chkScriptBlocker"));
    EXPECT_EQ(box->text(), QStringLiteral("Enable Script Blocker"));
    EXPECT_FALSE(box->isChecked()) << "\"Enabled\" absent";
    Click(tweaker, "cmdOK");
  }
  // OK with the box unticked stores 1: the stored value is the inverse of the box.
  EXPECT_EQ(Enabled(), 1);

  // Each case starts from the outcome of the one before. Stored 1, box off: tick and OK stores 0.
  // The box now shows ticked: tick and Cancel leaves 0. Ticked again: tick and OK stores 1. Off:
  // OK alone keeps 1.
  const struct {
    bool tick;
    const char* button;
    int32_t stored;
  } cases[] = {{true, "cmdOK", 0}, {false, "cmdCancel", 0}, {true, "cmdOK", 1}, {false, "cmdOK", 1}};
  for (const auto& c : cases) {
    fSecurityTweaker tweaker(nullptr, record);
    auto* box = tweaker.findChild<QCheckBox*>(QStringLiteral("chkScriptBlocker"));
    // Ticked exactly when the stored value is 0, so the dialog shows what the previous case left.
    EXPECT_EQ(box->isChecked(), Enabled() == 0);
    if (c.tick) box->click();
    Click(tweaker, c.button);
    EXPECT_EQ(Enabled(), c.stored) << c.button;
    // done() runs for OK and for Cancel alike, so the record never keeps the blocker on.
    EXPECT_FALSE(record.ScriptBlocker.load()) << "closing puts the record's blocker back";
  }
}

// Runs once per property, each with a fresh home, store and scripted dialogs.
TEST(fRegisteredProperty, TextsLimitAndReadBack) {
  for (const Property property : {Property::RegisteredOwner, Property::RegisteredOrganization}) {
    TempHome home;
    Store store;
    ScriptedDialogs dialogs;
    const auto texts = mSystemProperties::TextsOf(property);
    const std::string name = texts.valueName, noun = texts.noun;
    // Seeded with its terminating zero, the same way ChangeProperty writes. The old field must
    // show the text without the zero.
    mRegistry::WriteString(mRegistry::HKEY_LOCAL_MACHINE, mSystemProperties::kCurrentVersionKey, name,
                           std::string("Old Name") + '\0');

    fRegisteredProperty editor(nullptr, property);
    EXPECT_EQ(editor.windowTitle().toStdString(), texts.caption);
    auto* old = editor.findChild<QLineEdit*>(QString::fromStdString("txtOld" + name));
    auto* typed = editor.findChild<QLineEdit*>(QString::fromStdString("txtNew" + name));
    ASSERT_TRUE(old && typed);
    EXPECT_EQ(old->text(), QStringLiteral("Old Name"));
    EXPECT_FALSE(old->isEnabled());
    const std::string sixtyFour(64, 'x');
    QTest::keyClicks(typed, QString::fromStdString(sixtyFour));
    // setMaxLength(kMaxLength) drops the 64th keystroke, leaving 63 characters.
    EXPECT_EQ(typed->text().size(), 63) << "no 64th character";
    Click(editor, "cmdOK");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "The new registered " + noun + " has been change successfully!\r\nThe " + noun +
                                            " is " + std::string(63, 'x'));
    EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
    EXPECT_EQ(dialogs.messages[0].icon, services::MessageIcon::Information);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
  }
}

// Nothing is seeded, so the old field shows "Error". OK with an empty new field makes
// ChangeProperty return nullopt. No message is shown, no value is created, and the dialog is still
// accepted.
TEST(fRegisteredProperty, AnEmptyNewValueWritesNothing) {
  TempHome home;
  Store store;
  ScriptedDialogs dialogs;
  fRegisteredProperty editor(nullptr, Property::RegisteredOwner);
  EXPECT_EQ(editor.findChild<QLineEdit*>(QStringLiteral("txtOldRegisteredOwner"))->text(), QStringLiteral("Error"))
      << "an owner that cannot be read";
  Click(editor, "cmdOK");
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_FALSE(mRegistry::ValueExists(mRegistry::HKEY_LOCAL_MACHINE, mSystemProperties::kCurrentVersionKey,
                                      "RegisteredOwner"));
}

// Seeds the owner in a writable store first. It then reopens the store through a read-only mount,
// where the write cannot land. The read-back still finds the old owner, which yields the failure
// message.
TEST(fRegisteredProperty, AWriteThatFailsIsFoundByTheReadBack) {
  TempHome home;
  {
    Store store;
    mRegistry::WriteString(mRegistry::HKEY_LOCAL_MACHINE, mSystemProperties::kCurrentVersionKey, "RegisteredOwner",
                           std::string("Old Owner") + '\0');
  }
  // The same store seen through a read-only mount: nothing can be written.
  const std::string view = home.path() + "view";
  // Mounts the home path without its last character at `view`.
  ReadOnlyView readOnly(home.path().substr(0, home.path().size() - 1), view);
  if (!readOnly.ok()) GTEST_SKIP() << "no right to mount a read-only view here";
  // Kept so the variable can be set back afterwards; an unset variable comes back as an empty
  // value.
  const char* previous = std::getenv("QUELMAV_HOME");
  const std::string saved = previous ? previous : "";
  ::setenv("QUELMAV_HOME", view.c_str(), 1);
  {
    Store store;
    ScriptedDialogs dialogs;
    fRegisteredProperty editor(nullptr, Property::RegisteredOwner);
    QTest::keyClicks(editor.findChild<QLineEdit*>(QStringLiteral("txtNewRegisteredOwner")), QStringLiteral("Mallory"));
    Click(editor, "cmdOK");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Failed in writing the new registered owner!");
    EXPECT_EQ(mSystemProperties::ReadProperty(Property::RegisteredOwner), "Old Owner");
  }
  ::setenv("QUELMAV_HOME", saved.c_str(), 1);
  // Reopens the store under the restored variable, so nothing after this test sees the read-only
  // view.
  mRegistry::ReopenStore();
}

}  // namespace
