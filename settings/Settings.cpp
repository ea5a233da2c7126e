#include "settings/Settings.h"

namespace settings {
namespace {

struct Option {
  const char* name;
  std::atomic<int32_t> Settings::*field;
};

// In the order they are read and written.
constexpr Option kOptions[] = {
    {"AdvanceDeepScan", &Settings::AdvanceDeepScan}, {"Heuristic", &Settings::Heuristic},
    {"StringComparison", &Settings::StringComparison}, {"ScanMemory", &Settings::ScanMemory},
    {"HideSplash", &Settings::HideSplash}, {"AutoScanRemovable", &Settings::AutoScanRemovable},
};

}  // namespace

void Settings::ResetOptions() {
  AdvanceDeepScan = 1;
  Heuristic = 1;
  StringComparison = 1;
  ScanMemory = 1;
  HideSplash = 0;
  AutoScanRemovable = 1;
}

void Settings::ResetScriptBlocker() { ScriptBlocker = false; }

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

void LoadSettings(Settings& settings) {
  for (const Option& o : kOptions) {
    const auto v = mRegistry::ReadDWORD(kSettingsHive, SettingsKey, o.name);
    if (v && *v >= 0 && *v <= 2) (settings.*o.field) = *v;
  }
  const auto enabled = mRegistry::ReadDWORD(kScriptHostHive, kScriptHostKey, kScriptHostValue);
  if (enabled && *enabled == 0) settings.ScriptBlocker = true;
  if (enabled && *enabled == 1) settings.ScriptBlocker = false;
}

void SaveSettings(bool includeScriptBlocker, const Settings& settings) {
  for (const Option& o : kOptions) {
    mRegistry::WriteDWORD(kSettingsHive, SettingsKey, o.name, (settings.*o.field).load());
  }
  if (includeScriptBlocker) {
    mRegistry::WriteDWORD(kScriptHostHive, kScriptHostKey, kScriptHostValue, settings.ScriptBlocker ? 0 : 1);
  }
}

}  // namespace settings
