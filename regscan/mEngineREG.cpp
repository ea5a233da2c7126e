#include "regscan/mEngineREG.h"

#include <cstdlib>

#include "engine/mEngine.h"
#include "services/TextCase.h"
#include "fs/mUnicode.h"
#include "registry/RegFile.h"
#include "registry/mRegistry.h"
#include "signatures/EmbeddedData.h"
#include "signatures/mInternalDatabase.h"

namespace mEngineREG {
namespace {

using engine::RegistryRow;

constexpr const char* kNotApplicable = "N/A";

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

struct Context {
  const engine::ScanContext& scan;
  engine::ScanReport& report;
  const mInternalDatabase::Tables& tables;
};

void Add(Context& c, platform::HiveHandle hive, const std::string& key, const std::string& name,
         const std::string& shownName, const std::string& kind, const std::string& path, const std::string& def) {
  c.report.AddRegistryFinding({shownName, kind, path, def, hive, key, name});
}

void CheckStringValue(Context& c, platform::HiveHandle hive, const std::string& key, const std::string& name) {
  const std::string command = mRegistry::ShowRead(mRegistry::ReadString(hive, key, name));
  const std::string target = ExtractCommandFile(command);
  const std::string path = mRegistry::FormatValuePath(hive, key, name);
  if (!target.empty()) {
    c.report.ShowScanObject(path);
    if (mEngine::ScanFile(target, c.scan).detected()) {
      Add(c, hive, key, name, name, kInfectedStartup, path, kNotApplicable);
    }
  }
  const std::string folded = services::AsciiLower(path);
  for (const auto& rule : c.tables.RegistryRules) {
    if (services::AsciiLower(rule.ValuePath) == folded) Add(c, hive, key, name, name, rule.RuleKind, path, kNotApplicable);
  }
}

void CheckDWORDValue(Context& c, platform::HiveHandle hive, const std::string& key, const std::string& name) {
  const auto value = mRegistry::ReadDWORD(hive, key, name);
  const std::string path = mRegistry::FormatValuePath(hive, key, name);
  c.report.ShowScanObject(path);
  if (!value) return;  // vanished or unreadable since it was listed: nothing to compare
  const std::string folded = services::AsciiLower(path);
  for (const auto& rule : c.tables.RegistryRules) {
    if (rule.RuleValue.empty() || services::AsciiLower(rule.ValuePath) != folded) continue;
    if (std::strtol(rule.RuleValue.c_str(), nullptr, 10) != *value) {
      Add(c, hive, key, name, name, rule.RuleKind, path, kNotApplicable);
    }
  }
}

void ScanKeyValues(Context& c, platform::HiveHandle hive, const std::string& key) {
  std::string name;
  uint32_t type = 0;
  for (uint32_t i = 0; mRegistry::EnumValueName(hive, key, i, &name, &type) == platform::kErrorSuccess; ++i) {
    if (type == platform::kRegSz) CheckStringValue(c, hive, key, name);
    if (type == platform::kRegDword) CheckDWORDValue(c, hive, key, name);
  }
}

// Depth first: a key's values, then its subkeys in order.
void ScanKey(Context& c, platform::HiveHandle hive, const std::string& key) {
  ScanKeyValues(c, hive, key);
  std::vector<std::string> subkeys;
  std::string name;
  for (uint32_t i = 0; mRegistry::EnumKeyName(hive, key, i, &name) == platform::kErrorSuccess; ++i) {
    subkeys.push_back(name);
  }
  for (const std::string& sub : subkeys) ScanKey(c, hive, key + "\\" + sub);
}

void ExpectString(Context& c, const PlanStep& s) {
  const std::string path = mRegistry::FormatValuePath(s.hive, s.keyPath, s.valueName);
  c.report.ShowScanObject(path);
  const auto value = mRegistry::ReadString(s.hive, s.keyPath, s.valueName);
  if (value && services::AsciiLower(Trim(*value)) == services::AsciiLower(s.expected)) return;
  Add(c, s.hive, s.keyPath, s.valueName, s.valueName.empty() ? "(Default)" : s.valueName,
      value ? kInvalidString : kLostString, path, s.expected);
}

void ExpectDWORD(Context& c, const PlanStep& s) {
  const std::string path = mRegistry::FormatValuePath(s.hive, s.keyPath, s.valueName);
  c.report.ShowScanObject(path);
  const auto value = mRegistry::ReadDWORD(s.hive, s.keyPath, s.valueName);
  const int32_t expected = static_cast<int32_t>(std::strtol(s.expected.c_str(), nullptr, 10));
  if (value && *value == expected) return;
  Add(c, s.hive, s.keyPath, s.valueName, s.valueName, value ? kInvalidDword : kLostDword, path, s.expected);
}

}  // namespace

std::vector<PlanStep> ScanPlan() {
  std::vector<PlanStep> plan;
  const std::string_view data = signatures::RegistryPlanData();
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const auto f = mInternalDatabase::SplitRecord(line);
    if (f.size() < 5) continue;
    PlanStep step;
    step.check = f[0] == "keys" ? PlanStep::Check::KeyScan
                 : f[0] == "dword" ? PlanStep::Check::ExpectedDword
                                   : PlanStep::Check::ExpectedText;
    std::string ignored;
    if (!registry::ParseKeyName(f[1], &step.hive, &ignored)) continue;
    step.keyPath = f[2];
    step.valueName = f[3];
    step.expected = f[4];
    const std::string token = "{SystemFolder}";
    if (step.expected.rfind(token, 0) == 0) step.expected = mUnicode::GetSystemFolder() + step.expected.substr(token.size());
    plan.push_back(std::move(step));
  }
  return plan;
}

void ScanRegistry(const engine::ScanContext& ctx, engine::ScanReport& report) {
  Context c{ctx, report, ctx.tables()};
  for (const PlanStep& step : ScanPlan()) {
    switch (step.check) {
      case PlanStep::Check::KeyScan: ScanKey(c, step.hive, step.keyPath); break;
      case PlanStep::Check::ExpectedText: ExpectString(c, step); break;
      case PlanStep::Check::ExpectedDword: ExpectDWORD(c, step); break;
    }
  }
}

std::string ExtractCommandFile(const std::string& command) {
  std::string text;
  for (char ch : command) {
    if (ch != '"') text += ch;
  }
  for (size_t n = 1; n <= text.size(); ++n) {
    if (mUnicode::FileExists(text.substr(0, n))) return text.substr(0, n);
  }
  return {};
}

void RepairRegistryFindings(FindingRows& rows) {
  while (true) {
    int row = -1;
    for (int i = 0; i < rows.Count() && row < 0; ++i) {
      if (rows.IsChecked(i)) row = i;
    }
    if (row < 0) return;
    const RegistryRow r = rows.Row(row);
    if (r.Kind == kInfectedStartup || r.Kind == kForbiddenString || r.Kind == kForbiddenDword) {
      mRegistry::DeleteValue(r.Hive, r.Key, r.ValueName);
    } else if (r.Kind == kInvalidString || r.Kind == kLostString) {
      mRegistry::WriteString(r.Hive, r.Key, r.ValueName, r.DefaultText);
    } else if (r.Kind == kInvalidDword || r.Kind == kLostDword) {
      mRegistry::WriteDWORD(r.Hive, r.Key, r.ValueName, static_cast<int32_t>(std::strtol(r.DefaultText.c_str(), nullptr, 10)));
    }
    rows.Remove(row);
  }
}

}  // namespace mEngineREG
