/*
 * Checks that LoadSettings and SaveSettings carry the scanner options between a Settings value and
 * the registry-style store, and that exclusions round-trip. Each case builds a TempHome, so it
 * starts with empty stores. The six options, ScanDotFolders and the exclusion list sit under
 * SettingsKey in the current-user part. The script blocker is stored inverted under kScriptHostKey
 * in the machine part, and SaveSettings writes it only when its first argument is true.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include "platform/RegistryStore.h"
#include "tests/support/TempHome.h"

namespace settings {
namespace {

using mRegistry::HKEY_CURRENT_USER;
using mRegistry::HKEY_LOCAL_MACHINE;
using quelm::test::TempHome;

// The six option names Save writes as DWORDs; ScanDotFolders has its own test.
const char* const kNames[] = {"AdvanceDeepScan", "Heuristic", "StringComparison",
                              "ScanMemory", "HideSplash", "AutoScanRemovable"};

TEST(Settings, DefaultsWithoutStoredValues) {
  TempHome home;
  Settings s;
  LoadSettings(s);
  EXPECT_EQ(s.AdvanceDeepScan, 1);
  EXPECT_EQ(s.Heuristic, 1);
  EXPECT_EQ(s.StringComparison, 1);
  EXPECT_EQ(s.ScanMemory, 1);
  EXPECT_EQ(s.HideSplash, 0);
  EXPECT_EQ(s.AutoScanRemovable, 1);
  EXPECT_FALSE(s.ScriptBlocker);
}

// Stored 0, 1 and 2 are taken as they are, while 5, -1 or no value leave the field at its default
// 1. IsOn holds only for 1, so a stored 2 loads as 2 yet reads as off.
TEST(Settings, LoadKeepsTheFieldForValuesOutsideZeroToTwo) {
  struct Case {
    std::optional<int32_t> stored;  // nothing: the value is absent
    int32_t loaded;
    bool on;
  } cases[] = {{0, 0, false}, {1, 1, true}, {2, 2, false}, {5, 1, true}, {-1, 1, true}, {std::nullopt, 1, true}};
  for (const Case& c : cases) {
    // A fresh home for each case, inside the loop, so the previous case's write is gone.
    TempHome home;
    if (c.stored) {
      ASSERT_EQ(mRegistry::WriteDWORD(HKEY_CURRENT_USER, SettingsKey, "Heuristic", *c.stored), 0);
    }
    Settings s;
    LoadSettings(s);
    EXPECT_EQ(s.Heuristic, c.loaded) << "stored " << c.stored.value_or(-99);
    EXPECT_EQ(IsOn(s.Heuristic), c.on);
  }
}

TEST(Settings, ATextValueIsReadAsItsBytesAndIgnoredWhenOutOfRange) {
  TempHome home;
  ASSERT_EQ(mRegistry::WriteString(HKEY_CURRENT_USER, SettingsKey, "ScanMemory", "zz"), 0);
  Settings s;
  // Preset to 0 rather than the default 1, so a kept field can be told apart from a reset one.
  s.ScanMemory = 0;
  LoadSettings(s);
  EXPECT_EQ(s.ScanMemory, 0);
}

TEST(Settings, SaveWritesSixDwordsAndTheInvertedScriptBlocker) {
  TempHome home;
  Settings s;
  for (auto* f : {&s.AdvanceDeepScan, &s.Heuristic, &s.StringComparison, &s.ScanMemory, &s.HideSplash,
                  &s.AutoScanRemovable}) {
    *f = 0;
  }
  SaveSettings(false, s);
  for (const char* name : kNames) {
    EXPECT_EQ(mRegistry::ReadDWORD(HKEY_CURRENT_USER, SettingsKey, name), std::optional<int32_t>(0)) << name;
  }
  EXPECT_FALSE(mRegistry::ReadDWORD(HKEY_LOCAL_MACHINE, kScriptHostKey, kScriptHostValue).has_value())
      << "without the flag the script host value is not written";
  Settings loaded;
  LoadSettings(loaded);
  EXPECT_EQ(loaded.Heuristic, 0);
  EXPECT_EQ(loaded.AutoScanRemovable, 0);
}

// Per the cases, a stored 0 turns the blocker on, 1 turns it off, and any other number keeps what
// the field held before. Save then writes 0 for on and 1 for off.
TEST(Settings, ScriptBlockerIsStoredInverted) {
  struct Case {
    std::optional<int32_t> enabled;
    bool before;
    bool blocker;
    int32_t saved;
  } cases[] = {
      {std::nullopt, false, false, 1},  // absent: off, and Save writes 1
      {0, false, true, 0},              // 0: on, and Save writes 0 again
      {1, true, false, 1},
      {7, true, true, 0},  // another number leaves the field
  };
  for (const Case& c : cases) {
    TempHome home;
    if (c.enabled) {
      ASSERT_EQ(mRegistry::WriteDWORD(HKEY_LOCAL_MACHINE, kScriptHostKey, kScriptHostValue, *c.enabled), 0);
    }
    Settings s;
    s.ScriptBlocker = c.before;
    LoadSettings(s);
    EXPECT_EQ(s.ScriptBlocker, c.blocker);
    SaveSettings(true, s);
    EXPECT_EQ(mRegistry::ReadDWORD(HKEY_LOCAL_MACHINE, kScriptHostKey, kScriptHostValue),
              std::optional<int32_t>(c.saved));
  }
}

TEST(Settings, AFailingMachineWriteDoesNotStopTheUserOptions) {
  TempHome home;
  // The machine write fails here, yet all six user values must still exist after Save.
  home.WriteFile("registry-machine.db", std::string(1024, 'x'));  // unreadable machine part
  Settings s;
  s.ScriptBlocker = true;
  SaveSettings(true, s);
  for (const char* name : kNames) EXPECT_TRUE(mRegistry::ReadDWORD(HKEY_CURRENT_USER, SettingsKey, name).has_value());
}

// ResetOptions restores the option defaults but leaves ScriptBlocker alone; only
// ResetScriptBlocker clears it.
TEST(Settings, ResetRules) {
  Settings s;
  s.Heuristic = 0;
  s.HideSplash = 1;
  s.ScriptBlocker = true;
  s.ResetOptions();
  EXPECT_EQ(s.Heuristic, 1);
  EXPECT_EQ(s.HideSplash, 0);
  EXPECT_TRUE(s.ScriptBlocker) << "the configuration window does not own the script blocker";
  s.ResetScriptBlocker();
  EXPECT_FALSE(s.ScriptBlocker);
}

}  // namespace
}  // namespace mSettings

namespace settings {
namespace {

// ScanDotFolders defaults to 0 and is written under its own name even with the machine flag false.
// ResetOptions returns it to 0.
TEST(Settings, ScanDotFoldersIsOffUntilSaved) {
  quelm::test::TempHome home;
  Settings s;
  LoadSettings(s);
  EXPECT_EQ(s.ScanDotFolders, 0);
  s.ScanDotFolders = 1;
  SaveSettings(false, s);
  EXPECT_EQ(mRegistry::ReadDWORD(mRegistry::HKEY_CURRENT_USER, SettingsKey, "ScanDotFolders"),
            std::optional<int32_t>(1));
  Settings loaded;
  LoadSettings(loaded);
  EXPECT_EQ(loaded.ScanDotFolders, 1);
  loaded.ResetOptions();
  EXPECT_EQ(loaded.ScanDotFolders, 0);
}

TEST(Settings, ExclusionsKeepTheirKindsAndOrder) {
  quelm::test::TempHome home;
  EXPECT_TRUE(LoadExclusions().empty());
  const std::vector<Exclusion> list = {{Exclusion::Kind::Folder, "/home/u/.cache"},
                                       {Exclusion::Kind::File, "/home/u/tools/a|b.bat"},
                                       {Exclusion::Kind::Pattern, "*.iso"}};
  // The '|' inside the file path comes back intact.
  ASSERT_TRUE(SaveExclusions(list));
  EXPECT_EQ(LoadExclusions(), list);
  ASSERT_TRUE(SaveExclusions({}));
  EXPECT_TRUE(LoadExclusions().empty());

  // Strings of another form, and a value of another type, are passed over.
  const std::string data = std::string("Folder|/x\0bogus\0Other|y\0File|\0Pattern|*.tmp\0\0", 45);
  mRegistry::StoreFor(mRegistry::HKEY_CURRENT_USER, SettingsKey)
      ->SetValue(mRegistry::HKEY_CURRENT_USER, SettingsKey, kExclusionsValue, platform::kRegMultiSz, data);
  EXPECT_EQ(LoadExclusions(), (std::vector<Exclusion>{{Exclusion::Kind::Folder, "/x"},
                                                      {Exclusion::Kind::Pattern, "*.tmp"}}));
  // The same text stored as a plain string instead of a multi-string gives no exclusions.
  mRegistry::WriteString(mRegistry::HKEY_CURRENT_USER, SettingsKey, kExclusionsValue, "Folder|/x");
  EXPECT_TRUE(LoadExclusions().empty());
}

}  // namespace
}  // namespace settings
