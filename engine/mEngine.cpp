#include "engine/mEngine.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/DialogService.h"
#include "app/Settings.h"
#include "engine/DeepScan.h"
#include "engine/FileKeys.h"
#include "engine/clsHeuristic.h"
#include "engine/clsSearchString.h"
#include "fs/TextCase.h"
#include "fs/mFileFolder.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "platform/Drives.h"
#include "signatures/mInternalDatabase.h"

namespace mEngine {
namespace {

constexpr const char* kSkipList[] = {".zip", ".rar", ".mp3", ".mp4", ".wav", ".3gp", ".avi", ".mpg", ".mov",
                                     ".flv", ".mkv", ".wma", ".wmv", ".ogg", ".ogm", ".mid", ".bmp", ".jpg",
                                     ".png", ".gif", ".psd", ".ico", ".pdf", ".htm", ".html"};
constexpr const char* kDocumentExtensions[] = {"doc", "mdb", "ppt", "pub", "xls", "txt", "rtf", "zip",
                                               "rar", "mp3", "mp4", "wav", "bmp", "jpg", "png", "gif",
                                               "3gp", "avi", "mpg", "mov", "flv", "mpe", "jpe", "dll"};
constexpr int64_t kMd5SizeLimit = 127999;
constexpr int64_t kStringSizeLimit = 63999;

std::string Tail(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }

bool Hit(ScanState& state, const ScanTarget& file, const std::string& name, const std::string& type,
         const char* method) {
  state.Result = {name, SizeInKB(file.Size()), type, method};
  return true;
}

// A link target written as a Windows path ("E:\RECYCLER\x.exe") names a file
// on the drive that holds the link.
std::string ResolveShortcutTarget(const std::string& target, const std::string& linkPath) {
  const bool driveLetter = target.size() >= 3 && std::isalpha(static_cast<unsigned char>(target[0])) &&
                           target[1] == ':' && target[2] == '\\';
  if (!driveLetter) return target;
  std::string rest = target.substr(3);
  for (char& c : rest) {
    if (c == '\\') c = mFileFolder::kSeparator;
  }
  return mFileFolder::AddBackslash(platform::DriveRootOf(linkPath)) + rest;
}

bool ScanFileAt(const std::string& path, bool count, ScanState& state, ScanReport& report, int depth) {
  const ScanTarget file(path);

  // 1. Skip list: media and archives are not scanned unless they are executables.
  const std::string tail5 = quelm::AsciiLower(Tail(path, 5));
  for (const char* ext : kSkipList) {
    if (tail5.find(ext) == std::string::npos || file.IsMZ()) continue;
    if (count) ++state.ScannedCount;
    return false;
  }
  // 2. Access.
  if (!file.IsOpen()) {
    if (count) report.ShowInaccessibleCount(++state.InaccessibleCount);
    return false;
  }
  if (count) ++state.ScannedCount;

  const auto tables = mInternalDatabase::Databases();
  const auto& settings = mSettings::CurrentSettings();

  // 3. Sampled checksum.
  const std::string key = mLibrary::SampledChecksumOf(file);
  if (!key.empty()) {
    if (const auto pos = tables->CRCSignatures.FindChecksum(key)) {
      const auto& row = tables->CRCSignatures.rows()[*pos - 1];
      return Hit(state, file, row.ThreatName, row.ThreatType, kDatabaseMethod);
    }
  }

  if (file.IsMZ()) {
    // 5. Structure rules of executables.
    std::string name, type;
    if (mSettings::IsOn(settings.AdvanceDeepScan) && DeepScanPE(file, &name, &type)) {
      return Hit(state, file, name, type, kDeepScanMethod);
    }
    // 6. Icon heuristic.
    if (mSettings::IsOn(settings.Heuristic) &&
        (HasStrippedImageFlags(file) || mLibrary::IsExecutableExtension(path)) &&
        clsHeuristic::IsSuspectedICON(file, &name)) {
      return Hit(state, file, name, "Suspected", kHeuristicMethod);
    }
  } else {
    // 10. MD5, also for an empty digest.
    if (file.Size() <= kMd5SizeLimit) {
      if (const auto pos = tables->MD5Signatures.FindChecksum(mLibrary::FileMD5Of(file))) {
        const auto& row = tables->MD5Signatures.rows()[*pos - 1];
        return Hit(state, file, row.ThreatName, row.ThreatType, kDatabaseMethod);
      }
    }
    // 11. String signatures.
    if (mSettings::IsOn(settings.StringComparison) && file.Size() <= kStringSizeLimit) {
      for (const auto& row : tables->StringSignatures) {
        if (clsSearchString::Search(file, row.Pattern1) >= 1 && clsSearchString::Search(file, row.Pattern2) >= 1) {
          return Hit(state, file, row.ThreatName, row.ThreatType, kStringMethod);
        }
      }
    }
  }

  // 7, 8. Script and extension heuristics.
  if (mSettings::IsOn(settings.Heuristic)) {
    std::string name;
    if (clsHeuristic::IsHeuristicSCRIPT(file, &name)) {
      return Hit(state, file, name, "Suspected", kHeuristicMethod);
    }
    if (IsDoubleExtension(path)) return Hit(state, file, "Heuristic.EXT", "Suspected", kHeuristicMethod);
  }

  // 9. A shortcut whose target is a threat.
  if (quelm::AsciiLower(Tail(path, 4)) == ".lnk" && !file.Head().empty() && file.Head()[0] == 'L' &&
      depth < kMaxShortcutDepth) {
    const std::string target = ResolveShortcutTarget(mUnicode::GetShortcutTarget(path), path);
    if (!target.empty() && mUnicode::FileExists(target) && ScanFileAt(target, false, state, report, depth + 1)) {
      return Hit(state, file, "Shortcut(Infected)", "Script", kLinkerMethod);
    }
  }
  return false;
}

}  // namespace

bool ScanFile(const std::string& path, bool count, ScanState& state, ScanReport& report) {
  return ScanFileAt(path, count, state, report, 0);
}

bool IsDoubleExtension(const std::string& path) {
  // Only the file name counts: a folder named "photos.jpg" must not mark
  // every program inside it.
  const std::string name = mFileFolder::GetFileNamePart(path);
  const std::string e = Tail(name, 4);
  std::string r;
  for (size_t i = 0; i < name.size();) {
    if (!e.empty() && name.compare(i, e.size(), e) == 0) {
      i += e.size();
    } else {
      r += name[i++];
    }
  }
  const std::string last3 = quelm::AsciiUpper(Tail(name, 3));
  const auto tables = mInternalDatabase::Databases();
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != '.' && r[i] != ',') continue;
    const std::string next = quelm::AsciiLower(r.substr(i + 1, 3));
    for (const char* doc : kDocumentExtensions) {
      if (next.find(doc) == std::string::npos) continue;
      for (const auto& type : tables->ExecutableTypes) {
        if (quelm::AsciiUpper(type.Extension) == last3) return true;
      }
    }
  }
  return false;
}

void CheckSingleFile(const std::string& path, bool interactive, ScanState& state, ScanReport& report) {
  if (interactive) {
    if (!mUnicode::FileExists(path)) {
      quelm::Notify("Couldn't scan this file!\r\nFailed to get File Checksum.");
    } else if (ScanFile(path, false, state, report)) {
      quelm::Notify("Warning! Threat has been detected!\r\nQuelm Antivirus has known this file as " +
                    state.Result.ThreatName);
    } else {
      quelm::Notify("File is clean from viruses!");
    }
    return;
  }
  if (!mUnicode::FileExists(path)) return;
  if (ScanFile(path, true, state, report)) {
    const ScanResult& r = state.Result;
    report.AddMainDetection({r.ThreatName, r.ThreatType, path, r.ThreatSize, r.ScanMethod}, ++state.DetectedCount);
  }
  report.ShowScannedCount(state.ScannedCount);
}

std::string SizeInKB(int64_t bytes) { return std::to_string(bytes / 1024); }

std::string SizeInKB2(int64_t bytes) {
  const auto hundredths = static_cast<int64_t>(std::floor(static_cast<double>(bytes) / 1024.0 * 100.0 + 0.5));
  std::string text = std::to_string(hundredths / 100);
  const int64_t fraction = hundredths % 100;
  if (fraction != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%02d", static_cast<int>(fraction));
    text += buf;
    if (text.back() == '0') text.pop_back();
  }
  return text;
}

std::string ProgressText(double percent) {
  char buf[32];
  if (percent == std::floor(percent)) {
    std::snprintf(buf, sizeof buf, "%.0f", percent);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f", percent);
  }
  return buf;
}

}  // namespace mEngine
