#include "engine/Walker.h"

#include <cmath>

#include "engine/mEngine.h"
#include "engine/mINFFileReader.h"
#include "fs/mFileFolder.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "services/TextCase.h"
#include "platform/Attributes.h"
#include "platform/Drives.h"
#include "platform/FileSystem.h"

namespace mEngine {
namespace {

using engine::ScanContext;
using engine::ScanReport;
using engine::ScanState;

constexpr const char* kAutorunKeys[] = {"shell\\open\\Command", "shell\\explore\\Command", "shellexecute"};

bool IsDotName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Subfolders to walk: real folders (not links to folders) whose names do not
// begin with ".".
std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> names;
  platform::ListFolder(folder, [&](const platform::DirEntry& e) {
    if (e.isDirectory && !IsDotName(e.name)) names.push_back(e.name);
    return true;
  });
  return names;
}

// |scanned * 100 / total| to one decimal, halves to even.
double Percentage(int32_t scanned, int32_t total) {
  return std::nearbyint(std::fabs(scanned * 100.0 / total) * 10.0) / 10.0;
}

// Scans the files directly inside `folder` and lists its hidden entries.
// `displayPrefix` stands before each file name shown as the current object.
void ScanEntries(const std::string& folder, const std::string& displayPrefix, const ScanContext& ctx,
                 ScanState& state, ScanReport& report) {
  // Only file systems that keep DOS attributes can give the hidden-object
  // words (system bit, or hidden without a leading dot); elsewhere no entry
  // can be listed and the attribute reads are skipped.
  const bool keepsAttributes = platform::KeepsDosAttributes(folder);
  platform::ListFolder(folder, [&](const platform::DirEntry& e) {
    if (state.CancelRequested) return false;
    const std::string path = folder + e.name;
    if (e.isDirectory) {
      if (!IsDotName(e.name) && keepsAttributes) {
        const std::string kind = mLibrary::HiddenObjectKind(true, platform::GetDosAttributes(path));
        if (!kind.empty()) report.AddHiddenObject({e.name, kind, folder + e.name});
      }
      return true;
    }
    if (!mUnicode::FileExists(path)) return true;
    report.ShowScanObject(displayPrefix + e.name);
    const engine::Verdict v = ScanFile(path, ctx);
    CountVerdict(v, state, report);
    if (v.detected()) {
      const engine::ScanResult& r = v.result;
      report.AddMainDetection({r.ThreatName, r.ThreatType, path, r.ThreatSize, r.ScanMethod}, ++state.DetectedCount);
    } else if (keepsAttributes) {
      const std::string kind = mLibrary::HiddenObjectKind(false, platform::GetDosAttributes(path));
      if (!kind.empty()) report.AddHiddenObject({e.name, kind, path});
    }
    const int32_t scanned = state.ScannedCount;
    report.ShowScannedCount(scanned);
    if (state.TotalFileCount != 0) report.ShowScanProgress(Percentage(scanned, state.TotalFileCount));
    return true;
  });
}

// The program an autorun value names: a Windows path relative to the drive
// root, which ".." cannot leave.
std::string DriveProgram(const std::string& root, const std::string& value) {
  return mFileFolder::PathBelow(root, value);
}

// The same on an attached installation's system drive, where a full path of
// that Windows ("C:\x.exe", "%SystemRoot%\x.exe") is understood too.
std::string InstallationProgram(const hives::WindowsPaths& windows, const std::string& value) {
  if (value.empty()) return {};
  const std::string full = windows.Map(value);
  return full.empty() ? windows.Map("C:\\" + value) : full;
}

}  // namespace

void CountFiles(const std::string& folder, ScanState& state) {
  const std::string base = mFileFolder::AddBackslash(folder);
  std::vector<std::string> subfolders;
  bool cancelled = false;
  platform::ListFolder(base, [&](const platform::DirEntry& e) {
    if (state.CancelRequested) {
      cancelled = true;
      return false;
    }
    if (e.isDirectory) {
      if (!IsDotName(e.name)) subfolders.push_back(e.name);
    } else {
      ++state.TotalFileCount;
    }
    return true;
  });
  if (cancelled) return;
  for (const std::string& name : subfolders) CountFiles(base + name + mFileFolder::kSeparator, state);
}

void ScanFolder(const std::string& folder, const ScanContext& ctx, ScanState& state, ScanReport& report) {
  const std::string displayPrefix = mFileFolder::AddBackslash(folder) + "..." + mFileFolder::kSeparator;
  // Explicit stack instead of recursion: a deep tree cannot exhaust the
  // thread's stack. Children are pushed in reverse so they pop in order.
  std::vector<std::string> pending = {mFileFolder::AddBackslash(folder)};
  while (!pending.empty() && !state.CancelRequested) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    const std::vector<std::string> subfolders = Subfolders(current);
    ScanEntries(current, displayPrefix, ctx, state, report);
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
      pending.push_back(current + *it + mFileFolder::kSeparator);
    }
  }
}

void ScanAutorunFiles(ScanState& state, ScanReport& report, const hives::WindowsPaths* windows) {
  std::vector<std::string> roots;
  for (const platform::Drive& d : platform::ListDrives()) {
    if (d.type == platform::DriveType::Removable || d.type == platform::DriveType::Fixed) roots.push_back(d.root);
  }
  if (windows) {
    const std::string mount = mFileFolder::AddBackslash(windows->MountRoot());
    bool listed = false;
    for (const std::string& root : roots) listed = listed || mFileFolder::AddBackslash(root) == mount;
    if (!listed) roots.push_back(mount);
  }
  ScanAutorunFiles(roots, state, report, windows);
}

void ScanAutorunFiles(const std::vector<std::string>& roots, ScanState& state, ScanReport& report,
                      const hives::WindowsPaths* windows) {
  for (const std::string& given : roots) {
    const std::string root = mFileFolder::AddBackslash(given);
    const bool onWindows = windows && root == mFileFolder::AddBackslash(windows->MountRoot());
    std::vector<std::string> found;
    platform::ListFolder(root, [&](const platform::DirEntry& e) {
      if (services::AsciiLower(e.name) == "autorun.inf" && mUnicode::FileExists(root + e.name)) found.push_back(e.name);
      return true;
    });
    for (const std::string& name : found) {
      const std::string inf = root + name;
      report.ShowScanObject(inf);
      report.AddMainDetection({"Launcher", "Script", inf, SizeInKB2(platform::StatPath(inf).size), ""},
                              ++state.DetectedCount);
      for (const char* key : kAutorunKeys) {
        std::string value = mINFFileReader::ReadIniValue("autorun", key, 255, inf);
        const std::string candidate = onWindows ? InstallationProgram(*windows, value) : DriveProgram(root, value);
        if (value.empty() || !mUnicode::FileExists(candidate)) continue;
        report.ShowScanObject(candidate);
        report.AddMainDetection(
            {"Executor", "Suspected", candidate, SizeInKB2(platform::StatPath(candidate).size), ""},
            ++state.DetectedCount);
        break;
      }
    }
  }
}

}  // namespace mEngine
