/*
 * Reads and writes the settings record through the registry wrapper. One table pairs each option's
 * value name with its atomic field, so loading and saving walk the same list. The exclusion list
 * is packed into one REG_MULTI_SZ value of "Kind|text" strings.
 */
#include "settings/Settings.h"

#include <string_view>
#include <utility>

#include "platform/RegistryStore.h"

namespace settings {
namespace {

struct Option {
  const char* name;
  // A pointer to member, so one table entry reaches that field in whichever record is passed in.
  std::atomic<int32_t> Settings::*field;
};

// In the order they are read and written.
constexpr Option kOptions[] = {
    {"AdvanceDeepScan", &Settings::AdvanceDeepScan}, {"Heuristic", &Settings::Heuristic},
    {"StringComparison", &Settings::StringComparison}, {"ScanMemory", &Settings::ScanMemory},
    {"HideSplash", &Settings::HideSplash}, {"AutoScanRemovable", &Settings::AutoScanRemovable},
    {"ScanDotFolders", &Settings::ScanDotFolders},
};

constexpr std::pair<Exclusion::Kind, std::string_view> kExclusionKinds[] = {
    {Exclusion::Kind::File, "File"}, {Exclusion::Kind::Folder, "Folder"}, {Exclusion::Kind::Pattern, "Pattern"}};

}  // namespace

void Settings::ResetOptions() {
  AdvanceDeepScan = 1;
  Heuristic = 1;
  StringComparison = 1;
  ScanMemory = 1;
  HideSplash = 0;
  AutoScanRemovable = 1;
  ScanDotFolders = 0;
}

void Settings::ResetScriptBlocker() { ScriptBlocker = false; }

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

void LoadSettings(Settings& settings) {
  for (const Option& o : kOptions) {
    const auto v = mRegistry::ReadDWORD(kSettingsHive, SettingsKey, o.name);
    // Values outside 0..2, such as 5 or -1, are ignored, and the field keeps what it held.
    if (v && *v >= 0 && *v <= 2) (settings.*o.field) = *v;
  }
  const auto enabled = mRegistry::ReadDWORD(kScriptHostHive, kScriptHostKey, kScriptHostValue);
  // The system value is inverted: Enabled 0 means the blocker is on, and any value other than 0 or
  // 1 leaves the blocker as it was.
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

std::vector<Exclusion> LoadExclusions() {
  platform::RegValue value;
  const auto store = mRegistry::StoreFor(kSettingsHive, SettingsKey);
  if (!store || store->QueryValue(kSettingsHive, SettingsKey, kExclusionsValue, &value) != platform::kErrorSuccess ||
      value.type != platform::kRegMultiSz) {
    return {};
  }
  std::vector<Exclusion> list;
  size_t start = 0;
  // Each string ends in a NUL; the final empty string has no bar and is skipped, like any other
  // malformed item.
  while (start < value.data.size()) {
    size_t end = value.data.find('\0', start);
    if (end == std::string::npos) end = value.data.size();
    const std::string_view item = std::string_view(value.data).substr(start, end - start);
    start = end + 1;
    const size_t bar = item.find('|');
    // Only the first bar splits: "Pattern|a|b" gives the pattern "a|b", and "File|" with nothing
    // after it is dropped.
    if (bar == std::string_view::npos || bar + 1 == item.size()) continue;
    for (const auto& [kind, word] : kExclusionKinds) {
      // A kind word that is not in the table matches no entry, and the item is dropped.
      if (item.substr(0, bar) == word) list.push_back({kind, std::string(item.substr(bar + 1))});
    }
  }
  return list;
}

bool SaveExclusions(const std::vector<Exclusion>& list) {
  std::string data;
  for (const Exclusion& e : list) {
    for (const auto& [kind, word] : kExclusionKinds) {
      if (kind == e.kind) data += std::string(word) + "|" + e.text + '\0';
    }
  }
  // Ends the list; an empty list is stored as this single NUL.
  data += '\0';
  const auto store = mRegistry::StoreFor(kSettingsHive, SettingsKey);
  return store &&
         store->SetValue(kSettingsHive, SettingsKey, kExclusionsValue, platform::kRegMultiSz, data) ==
             platform::kErrorSuccess;
}

}  // namespace settings
