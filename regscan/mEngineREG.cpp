/*
 * Builds the registry scan plan from embedded records and runs it pass by pass, each pass with a
 * Context holding the scan, the report, the rule tables and the first store failure. RunPlan
 * checks that the pass's hives open, then takes the steps in order, keeping those InPass allows
 * and repeating HKEY_LOCAL_MACHINE\SOFTWARE steps under the Wow64 node. A step either walks a key
 * tree, testing text values for start-up files and rules and numbers against rule values, or
 * compares one expected value. Findings carry hive, key, raw name and profile, so
 * RepairRegistryFindings can reach the same value again.
 */
#include "regscan/mEngineREG.h"

#include <cstdlib>
#include <optional>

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

// Strips spaces only, not tabs, and an all-space text gives empty: "  C:\x  " gives "C:\x".
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Which steps of the plan one run over the registry takes.
struct Pass {
  // The defaults read every hive, as the run without an attached installation does.
  bool machine = true;       // HKEY_LOCAL_MACHINE, and HKEY_CLASSES_ROOT
  bool user = true;          // HKEY_CURRENT_USER
  bool userClasses = false;  // HKEY_CLASSES_ROOT where the user's own classes hold the value
  // Empty outside an attached installation; it is copied into each finding so that its repair
  // opens the same profile's store.
  std::string profile;       // of an attached installation
};

struct Context {
  const engine::ScanContext& scan;
  engine::ScanReport& report;
  const mInternalDatabase::Tables& tables;
  Pass pass;
  // Why the registry could not be read; once set, the plan stops.
  std::string failure;
};

// Why a store failed with `code`, in words.
std::string StoreFailure(platform::HiveHandle hive, const std::string& key, long code) {
  const std::string problem = mRegistry::StoreFor(hive, key)->Problem(hive);
  if (!problem.empty()) return problem;
  if (code == platform::kErrorBusy) {
    return "The registry store is busy: another program is writing to it. Try again later.";
  }
  return "The registry store cannot be read (error " + std::to_string(code) + ").";
}

// Whether a store's code means the store failed (not merely a missing key
// or value); the failure is then kept in `c`.
bool Failed(Context& c, platform::HiveHandle hive, const std::string& key, long code) {
  // These codes mean only that a key, value or item was absent, which the plan treats as lost or
  // skips rather than as a broken store; only the first real failure is kept.
  if (code == platform::kErrorSuccess || code == platform::kErrorFileNotFound ||
      code == platform::kErrorNoMoreItems || code == platform::kErrorBadPathname) {
    return false;
  }
  if (c.failure.empty()) c.failure = StoreFailure(hive, key, code);
  return true;
}

// The value, or nothing when it is missing or the store failed (see Failed).
std::optional<platform::RegValue> Read(Context& c, platform::HiveHandle hive, const std::string& key,
                                       const std::string& name) {
  platform::RegValue v;
  const long rc = mRegistry::StoreFor(hive, key)->QueryValue(hive, key, name, &v);
  if (rc == platform::kErrorSuccess) return v;
  // A missing value returns nothing with failure still empty; callers test c.failure to tell the
  // two cases apart.
  Failed(c, hive, key, rc);
  return std::nullopt;
}

void Add(Context& c, platform::HiveHandle hive, const std::string& key, const std::string& name,
         const std::string& shownName, const std::string& kind, const std::string& path, const std::string& def) {
  // The raw key and name are kept beside the shown name, so the repair acts on the exact value.
  c.report.AddRegistryFinding({shownName, kind, path, def, hive, key, name, c.pass.profile});
}

const hives::WindowsPaths* WindowsPathsOf(const Context& c) {
  return c.scan.windows() ? &c.scan.windows()->Paths() : nullptr;
}

// A value's path as the rules name it: under Wow6432Node it is held against
// the rule for the same value outside.
std::string RulePath(const std::string& path) {
  // "HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Microsoft\X" folds to
  // "hkey_local_machine\software\microsoft\x"; only a Wow6432Node right after SOFTWARE is removed.
  const std::string software = "hkey_local_machine\\software\\";
  const std::string node = "wow6432node\\";
  std::string folded = services::AsciiLower(path);
  if (folded.rfind(software + node, 0) == 0) folded.erase(software.size(), node.size());
  return folded;
}

void CheckStringValue(Context& c, platform::HiveHandle hive, const std::string& key, const platform::RegValue& v) {
  const std::string& name = v.name;
  const std::string command = mRegistry::ShowRead(mRegistry::StringOf(v));
  const std::string target = ExtractCommandFile(command, WindowsPathsOf(c));
  const std::string path = mRegistry::FormatValuePath(hive, key, name);
  // Only a value whose command names an existing file is shown and scanned; a detection makes an
  // Infected Startup finding with nothing to restore.
  if (!target.empty()) {
    c.report.ShowScanObject(path);
    if (mEngine::ScanFile(target, c.scan).detected()) {
      Add(c, hive, key, name, name, kInfectedStartup, path, kNotApplicable);
    }
  }
  const std::string folded = RulePath(path);
  // Text rules match on path alone, whatever the data, and each matching rule adds its own
  // finding.
  for (const auto& rule : c.tables.RegistryRules) {
    if (services::AsciiLower(rule.ValuePath) == folded) Add(c, hive, key, name, name, rule.RuleKind, path, kNotApplicable);
  }
}

void CheckDWORDValue(Context& c, platform::HiveHandle hive, const std::string& key, const platform::RegValue& v) {
  const std::string& name = v.name;
  const auto value = mRegistry::DwordOf(v);
  const std::string path = mRegistry::FormatValuePath(hive, key, name);
  c.report.ShowScanObject(path);
  if (!value) return;  // longer than a number: nothing to compare
  const std::string folded = RulePath(path);
  for (const auto& rule : c.tables.RegistryRules) {
    // The rule's number is the allowed one, so a finding comes when the data differs, as with rule
    // "1" against data 0; rules without a RuleValue are skipped.
    if (rule.RuleValue.empty() || services::AsciiLower(rule.ValuePath) != folded) continue;
    if (std::strtol(rule.RuleValue.c_str(), nullptr, 10) != *value) {
      Add(c, hive, key, name, name, rule.RuleKind, path, kNotApplicable);
    }
  }
}

// Depth first: a key's values, then its subkeys in order, however deep.
void ScanKey(Context& c, platform::HiveHandle hive, const std::string& key) {
  // WalkTree calls back once per key, subkeys included; returning false on cancel ends the walk,
  // and its code goes through Failed like a read.
  const long rc = mRegistry::StoreFor(hive, key)->WalkTree(
      hive, key, [&](const std::string& path, const std::vector<platform::RegValue>& values) {
        for (const platform::RegValue& v : values) {
          if (v.type == platform::kRegSz) CheckStringValue(c, hive, path, v);
          if (v.type == platform::kRegDword) CheckDWORDValue(c, hive, path, v);
        }
        return !c.scan.Cancelled();
      });
  Failed(c, hive, key, rc);
}

void ExpectString(Context& c, const PlanStep& s) {
  const std::string path = mRegistry::FormatValuePath(s.hive, s.keyPath, s.valueName);
  c.report.ShowScanObject(path);
  const auto read = Read(c, s.hive, s.keyPath, s.valueName);
  // A failed store makes no finding from this read, and the plan stops after it.
  if (!c.failure.empty()) return;
  // Data that does not read as text, such as 255 bytes or more, counts as lost rather than
  // invalid.
  const auto value = read ? mRegistry::StringOf(*read) : std::nullopt;
  // Compared without case after trimming spaces, so "C:\WINDOWS\x.exe " matches
  // "c:\windows\x.exe".
  if (value && services::AsciiLower(Trim(*value)) == services::AsciiLower(s.expected)) return;
  // Only the shown name becomes "(Default)"; the raw empty name is kept for the repair.
  Add(c, s.hive, s.keyPath, s.valueName, s.valueName.empty() ? "(Default)" : s.valueName,
      value ? kInvalidString : kLostString, path, s.expected);
}

void ExpectDWORD(Context& c, const PlanStep& s) {
  const std::string path = mRegistry::FormatValuePath(s.hive, s.keyPath, s.valueName);
  c.report.ShowScanObject(path);
  const auto read = Read(c, s.hive, s.keyPath, s.valueName);
  if (!c.failure.empty()) return;
  const auto value = read ? mRegistry::DwordOf(*read) : std::nullopt;
  // Parsed with strtol and cast to 32 bits to meet DwordOf's signed result.
  const int32_t expected = static_cast<int32_t>(std::strtol(s.expected.c_str(), nullptr, 10));
  if (value && *value == expected) return;
  // Lost when the value is missing or longer than four bytes; Invalid when it reads but differs.
  Add(c, s.hive, s.keyPath, s.valueName, s.valueName, value ? kInvalidDword : kLostDword, path, s.expected);
}

void RunStep(Context& c, const PlanStep& s) {
  switch (s.check) {
    case PlanStep::Check::KeyScan: ScanKey(c, s.hive, s.keyPath); break;
    case PlanStep::Check::ExpectedText: ExpectString(c, s); break;
    case PlanStep::Check::ExpectedDword: ExpectDWORD(c, s); break;
  }
}

bool InPass(const Pass& pass, const PlanStep& s) {
  if (s.hive == platform::kHiveCurrentUser) return pass.user;
  // In a profile pass, a HKEY_CLASSES_ROOT step runs only where
  // HKEY_CURRENT_USER\Software\Classes\<key> holds the value in that profile's store; the machine
  // pass runs every such step.
  if (s.hive == platform::kHiveClassesRoot) {
    return pass.machine ||
           (pass.userClasses && mRegistry::ValueExists(platform::kHiveCurrentUser, "Software\\Classes\\" + s.keyPath,
                                                       s.valueName));
  }
  return pass.machine;
}

// The step under Wow6432Node, when it reads HKEY_LOCAL_MACHINE\SOFTWARE and
// what it reads exists there.
void RunWow64Step(Context& c, const PlanStep& s) {
  const std::string software = "software\\";
  // Only HKEY_LOCAL_MACHINE steps under "software\" in any case are mirrored:
  // "SOFTWARE\Microsoft\Run" becomes the Wow64 node followed by "\Microsoft\Run".
  if (s.hive != platform::kHiveLocalMachine || services::AsciiLower(s.keyPath).rfind(software, 0) != 0) return;
  PlanStep wow = s;
  wow.keyPath = std::string(hives::kWow64Node) + "\\" + s.keyPath.substr(software.size());
  // Mirrored only where present, so an absent Wow64 value is never reported as lost.
  const bool there = s.check == PlanStep::Check::KeyScan
                         ? mRegistry::KeyExists(wow.hive, wow.keyPath)
                         : mRegistry::ValueExists(wow.hive, wow.keyPath, wow.valueName);
  if (there) RunStep(c, wow);
}

// False with the failure kept when a store the pass reads cannot be read.
// (A store that reads but cannot be written is no failure here.)
bool StoresReadable(Context& c) {
  // Opening the root of each hive the pass reads tells a broken store from a missing key before
  // any step; HKEY_CLASSES_ROOT is not opened here.
  for (const platform::HiveHandle hive : {platform::kHiveLocalMachine, platform::kHiveCurrentUser}) {
    if (hive == platform::kHiveLocalMachine ? !c.pass.machine : !c.pass.user) continue;
    if (Failed(c, hive, "", mRegistry::StoreFor(hive, "")->OpenKey(hive, ""))) return false;
  }
  return true;
}

void RunPlan(Context& c, const std::vector<PlanStep>& plan) {
  if (!StoresReadable(c)) return;
  const bool wow64 = c.pass.machine && mRegistry::KeyExists(platform::kHiveLocalMachine, hives::kWow64Node);
  for (const PlanStep& step : plan) {
    // Tested between steps, so a failure or a cancel ends the plan before the next step.
    if (!c.failure.empty() || c.scan.Cancelled()) return;
    if (!InPass(c.pass, step)) continue;
    RunStep(c, step);
    if (wow64 && c.failure.empty()) RunWow64Step(c, step);
  }
}

// Why the registry refused a change with `code`, in words.
std::string FailureText(const RegistryRow& r, long code) {
  const std::string problem = mRegistry::StoreFor(r.Hive, r.Key)->Problem(r.Hive);
  if (!problem.empty()) return problem;
  switch (code) {
    case platform::kErrorAccessDenied: return "The registry refused the change: access denied.";
    case platform::kErrorBadDb: return "The registry refused the change: its file is damaged or cannot be read.";
    case platform::kErrorFileNotFound: return "The registry refused the change: the key is not available.";
    default: return "The registry refused the change (error " + std::to_string(code) + ").";
  }
}

// Puts one row right in the store of its profile; the failure's sentence, or
// empty.
std::string Repair(const RegistryRow& r, hives::WindowsInstallation* windows) {
  // The profile's store stays in place until this optional is destroyed at return, which brings
  // the previous store back.
  std::optional<mRegistry::StoreInUse> store;
  if (windows) {
    std::string error;
    auto profileStore = windows->Store(r.Profile, &error);
    if (!profileStore) return error;
    store.emplace(std::move(profileStore));
  }
  long rc = platform::kErrorSuccess;
  // Delete kinds remove the value; write kinds put back the expected text or number kept in
  // DefaultText.
  if (r.Kind == kInfectedStartup || r.Kind == kForbiddenString || r.Kind == kForbiddenDword) {
    rc = mRegistry::DeleteValue(r.Hive, r.Key, r.ValueName);
    if (rc == platform::kErrorFileNotFound) rc = platform::kErrorSuccess;  // gone already (a second row of one value)
  } else if (r.Kind == kInvalidString || r.Kind == kLostString) {
    rc = mRegistry::WriteString(r.Hive, r.Key, r.ValueName, r.DefaultText);
  } else if (r.Kind == kInvalidDword || r.Kind == kLostDword) {
    rc = mRegistry::WriteDWORD(r.Hive, r.Key, r.ValueName,
                               static_cast<int32_t>(std::strtol(r.DefaultText.c_str(), nullptr, 10)));
  } else {
    return "Unknown kind of registry finding \"" + r.Kind + "\".";
  }
  return rc == platform::kErrorSuccess ? std::string() : FailureText(r, rc);
}

}  // namespace

std::vector<PlanStep> ScanPlan(const std::string& systemFolder) {
  std::vector<PlanStep> plan;
  // One record per line: CRLF is accepted, blank and "#" lines are skipped, and the last line
  // needs no newline.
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
    // Lines with fewer than five fields, or with a hive ParseKeyName rejects, are dropped; any
    // kind but "keys" or "dword" becomes a text check.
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
    if (step.expected.rfind(token, 0) == 0) {
      const std::string folder = systemFolder.empty() ? mUnicode::GetSystemFolder() : systemFolder;
      step.expected = folder + step.expected.substr(token.size());
    }
    plan.push_back(std::move(step));
  }
  return plan;
}

std::string ScanRegistry(const engine::ScanContext& ctx, engine::ScanReport& report) {
  hives::WindowsInstallation* windows = ctx.windows();
  if (!windows) {
    Context c{ctx, report, ctx.tables(), Pass{}, {}};
    RunPlan(c, ScanPlan());
    return c.failure;
  }
  const std::vector<PlanStep> plan = ScanPlan(windows->SystemFolder());
  {
    mRegistry::StoreInUse machine(windows->Store(""));
    Context c{ctx, report, ctx.tables(), Pass{true, false, false, ""}, {}};
    RunPlan(c, plan);
    if (!c.failure.empty()) return c.failure;
  }
  // Each profile runs with its own store and classes flag; the first failing pass ends the scan.
  for (const std::string& profile : windows->ScanProfiles()) {
    mRegistry::StoreInUse user(windows->Store(profile));
    Context c{ctx, report, ctx.tables(), Pass{false, true, windows->HasUserClasses(profile), profile}, {}};
    RunPlan(c, plan);
    if (!c.failure.empty()) return c.failure;
  }
  return {};
}

std::string ExtractCommandFile(const std::string& command, const hives::WindowsPaths* windows) {
  std::string text;
  for (char ch : command) {
    if (ch != '"') text += ch;
  }
  // Prefixes grow one character at a time, so the shortest existing file wins: `"C:\Program
  // Files\App\app.exe" -run` yields C:\Program Files\App\app.exe when no shorter prefix names a
  // file.
  for (size_t n = 1; n <= text.size(); ++n) {
    const std::string path = windows ? windows->Map(text.substr(0, n)) : text.substr(0, n);
    if (!path.empty() && mUnicode::FileExists(path)) return path;
  }
  return {};
}

std::vector<RepairOutcome> RepairRegistryFindings(FindingRows& rows, hives::WindowsInstallation* windows) {
  std::vector<RepairOutcome> outcomes;
  while (true) {
    int row = -1;
    for (int i = 0; i < rows.Count() && row < 0; ++i) {
      if (rows.IsChecked(i)) row = i;
    }
    if (row < 0) return outcomes;
    // Copied before Remove; each taken row is removed whatever Repair returns, so the list shrinks
    // and the loop ends.
    const RegistryRow r = rows.Row(row);
    outcomes.push_back({r, Repair(r, windows)});
    rows.Remove(row);
  }
}

}  // namespace mEngineREG
