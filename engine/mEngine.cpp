#include "engine/mEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/DeepScan.h"
#include "engine/clsHeuristic.h"
#include "engine/clsSearchString.h"
#include "fs/mFileFolder.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "hives/HiveStore.h"
#include "platform/Drives.h"
#include "services/TextCase.h"

namespace mEngine {
namespace {

using engine::ScanContext;
using engine::ScanResult;
using engine::ScanTarget;
using engine::Verdict;

constexpr std::string_view kSkipList[] = {".zip", ".rar", ".mp3", ".mp4", ".wav", ".3gp", ".avi", ".mpg", ".mov",
                                          ".flv", ".mkv", ".wma", ".wmv", ".ogg", ".ogm", ".mid", ".bmp", ".jpg",
                                          ".png", ".gif", ".psd", ".ico", ".pdf", ".htm", ".html"};
constexpr const char* kDocumentExtensions[] = {"doc", "mdb", "ppt", "pub", "xls", "txt", "rtf", "zip",
                                               "rar", "mp3", "mp4", "wav", "bmp", "jpg", "png", "gif",
                                               "3gp", "avi", "mpg", "mov", "flv", "mpe", "jpe", "dll"};
constexpr int64_t kMd5SizeLimit = 127999;
constexpr int64_t kStringSizeLimit = 63999;

using Hit = std::optional<ScanResult>;

std::string Tail(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }

Hit Found(const ScanTarget& file, const std::string& name, const std::string& type, const char* method) {
  return ScanResult{name, SizeInKB(file.bytes().Size()), type, method};
}

bool IsExecutable(const ScanTarget& file) { return file.bytes().StartsWith("MZ"); }

// Media and archives are not examined unless they are executables. Any
// listed extension within the last five characters counts (".html" holds
// ".htm", ".zipx" holds ".zip").
bool IsSkipped(const ScanTarget& file) {
  const std::string& path = file.path();
  // The last five characters in lower case, on the stack: this runs for
  // every file, and most have none of the extensions.
  char tail[5];
  const size_t n = std::min(path.size(), sizeof tail);
  for (size_t i = 0; i < n; ++i) {
    const char c = path[path.size() - n + i];
    tail[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Every listed extension begins with ".": only the places of a "." in
  // the tail can start one.
  // A plain loop: most extensions differ at their second character, and
  // std::equal would call memcmp for each of them.
  const auto listedAt = [&](std::string_view ext, size_t at) {
    if (ext.size() > n - at) return false;
    for (size_t k = 1; k < ext.size(); ++k) {
      if (tail[at + k] != ext[k]) return false;
    }
    return true;
  };
  for (size_t at = 0; at < n; ++at) {
    if (tail[at] != '.') continue;
    for (std::string_view ext : kSkipList) {
      if (listedAt(ext, at)) return !IsExecutable(file);
    }
  }
  return false;
}

// The sampled checksum, for every file.
Hit ChecksumMethod(const ScanTarget& file, const ScanContext& ctx) {
  const std::string key = mLibrary::SampledChecksumOf(file.bytes());
  if (key.empty()) return std::nullopt;
  const auto& table = ctx.tables().CRCSignatures;
  const auto pos = table.FindChecksum(key);
  if (!pos) return std::nullopt;
  const auto row = table.Row(*pos);
  return Found(file, row.ThreatName, row.ThreatType, kDatabaseMethod);
}

// Structure rules and the icon heuristic, for executables only.
Hit ExecutableMethods(const ScanTarget& file, const ScanContext& ctx) {
  const settings::Settings& s = ctx.settings();
  std::string name, type;
  if (settings::IsOn(s.AdvanceDeepScan) && DeepScanPE(file, ctx.tables(), &name, &type)) {
    return Found(file, name, type, kDeepScanMethod);
  }
  if (settings::IsOn(s.Heuristic) &&
      (HasStrippedImageFlags(file.bytes()) || mLibrary::IsExecutableExtension(file.path())) &&
      clsHeuristic::IsSuspectedICON(file, ctx.tables(), &name)) {
    return Found(file, name, "Suspected", kHeuristicMethod);
  }
  return std::nullopt;
}

// MD5 (also for an empty digest) and the string signatures, for every other file.
Hit OtherFileMethods(const ScanTarget& file, const ScanContext& ctx) {
  const fs::ByteSource& bytes = file.bytes();
  if (bytes.Size() <= kMd5SizeLimit) {
    const auto& table = ctx.tables().MD5Signatures;
    if (const auto pos = table.FindChecksum(file.MD5())) {
      const auto row = table.Row(*pos);
      return Found(file, row.ThreatName, row.ThreatType, kDatabaseMethod);
    }
  }
  if (settings::IsOn(ctx.settings().StringComparison) && bytes.Size() <= kStringSizeLimit) {
    for (const auto& row : ctx.tables().StringSignatures) {
      if (clsSearchString::FileMapSearch(bytes, row.Pattern1) >= 1 &&
          clsSearchString::FileMapSearch(bytes, row.Pattern2) >= 1) {
        return Found(file, row.ThreatName, row.ThreatType, kStringMethod);
      }
    }
  }
  return std::nullopt;
}

// The script and extension heuristics, for every file.
Hit HeuristicMethods(const ScanTarget& file, const ScanContext& ctx) {
  if (!settings::IsOn(ctx.settings().Heuristic)) return std::nullopt;
  std::string name;
  if (clsHeuristic::IsHeuristicSCRIPT(file, &name)) return Found(file, name, "Suspected", kHeuristicMethod);
  if (IsDoubleExtension(file.path(), ctx.tables())) {
    return Found(file, "Heuristic.EXT", "Suspected", kHeuristicMethod);
  }
  return std::nullopt;
}

bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The parts of a path written with "\" or "/", "." dropped and ".." taking
// back the part before it (none above the first).
void AddParts(const std::string& path, std::vector<std::string>* parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t cut = path.find_first_of("\\/", start);
    if (cut == std::string::npos) cut = path.size();
    const std::string part = path.substr(start, cut - start);
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      parts->push_back(part);
    }
    start = cut + 1;
  }
}

std::string JoinParts(std::string root, const std::vector<std::string>& parts, char separator) {
  for (size_t i = 0; i < parts.size(); ++i) root += (i ? std::string(1, separator) : std::string()) + parts[i];
  return root;
}

// A link target on the drive that holds the link; with a Windows
// installation attached, one on its system drive ("C:\...") names that
// installation's file.
std::string ResolveShortcutTarget(const std::string& target, const std::string& linkPath, const ScanContext& ctx) {
  if (ctx.windows() && HasDriveLetter(target)) {
    std::vector<std::string> parts;
    AddParts(target.substr(2), &parts);
    if (std::string mapped = ctx.windows()->Paths().Map(JoinParts(target.substr(0, 2) + "\\", parts, '\\'));
        !mapped.empty()) {
      return mapped;
    }
  }
  return ShortcutTargetOnDrive(target, linkPath, platform::DriveRootOf(linkPath));
}

Verdict ScanAt(const ScanTarget& file, const ScanContext& ctx, int depth);

// A shortcut whose target is a threat.
Hit ShortcutMethod(const ScanTarget& file, const ScanContext& ctx, int depth) {
  if (services::AsciiLower(Tail(file.path(), 4)) != ".lnk" || !file.bytes().StartsWith("L") ||
      depth >= kMaxShortcutDepth) {
    return std::nullopt;
  }
  const std::string target =
      ResolveShortcutTarget(mUnicode::GetShortcutTarget(file.bytes(), file.path()), file.path(), ctx);
  if (target.empty()) return std::nullopt;
  // Only a regular file is opened, never through a symbolic link: a device
  // node may act on being opened, and a link may lead off the drive.
  const ScanTarget inner(target, fs::ByteSource::OfFile(platform::File::OpenRegularNoFollow(target)));
  if (!inner.bytes().IsOpen() || !ScanAt(inner, ctx, depth + 1).detected()) return std::nullopt;
  return Found(file, "Shortcut(Infected)", "Script", kLinkerMethod);
}

bool IsTrusted(const ScanTarget& file, const ScanContext& ctx) {
  const auto& trusted = ctx.tables().TrustedMD5;
  return !trusted.empty() && trusted.count(file.MD5()) != 0;
}

Verdict ScanAt(const ScanTarget& file, const ScanContext& ctx, int depth) {
  if (IsSkipped(file)) return {Verdict::Kind::Skipped, {}};
  if (!file.bytes().IsOpen()) return {Verdict::Kind::Inaccessible, {}};
  file.bytes().WatchCancel(ctx.cancelFlag());
  Hit hit = ChecksumMethod(file, ctx);
  if (!hit) hit = IsExecutable(file) ? ExecutableMethods(file, ctx) : OtherFileMethods(file, ctx);
  if (!hit) hit = HeuristicMethods(file, ctx);
  if (!hit) hit = ShortcutMethod(file, ctx, depth);
  // The user's trusted files are never reported; their digest is taken only
  // here, so clean files do not pay for the list.
  if (!hit || IsTrusted(file, ctx)) return {Verdict::Kind::Clean, {}};
  return {Verdict::Kind::Detected, std::move(*hit)};
}

}  // namespace

std::string ShortcutTargetOnDrive(const std::string& target, const std::string& linkPath,
                                  const std::string& driveRoot) {
  if (target.empty()) return {};
  const std::string root = mFileFolder::AddBackslash(driveRoot);
  std::vector<std::string> parts;
  std::string rest = target;
  if (HasDriveLetter(target)) {
    rest = target.substr(2);
  } else if (target[0] != '\\' && target[0] != '/') {
    // From the link's folder: its parts below the drive's root come first.
    const size_t folderEnd = linkPath.rfind(mFileFolder::kSeparator);
    const std::string folder = folderEnd == std::string::npos ? std::string() : linkPath.substr(0, folderEnd);
    if (folder.rfind(root, 0) == 0) AddParts(folder.substr(root.size()), &parts);
  }
  AddParts(rest, &parts);
  return JoinParts(root, parts, mFileFolder::kSeparator);
}

Verdict ScanFile(const std::string& path, const ScanContext& ctx) { return ScanAt(ScanTarget(path), ctx, 0); }

Verdict ScanFile(const ScanTarget& file, const ScanContext& ctx) { return ScanAt(file, ctx, 0); }

void CountVerdict(const Verdict& verdict, engine::ScanState& state, engine::ScanReport& report) {
  if (verdict.kind == Verdict::Kind::Inaccessible) {
    report.ShowInaccessibleCount(++state.InaccessibleCount);
  } else {
    ++state.ScannedCount;
  }
}

bool IsDoubleExtension(const std::string& path, const mInternalDatabase::Tables& tables) {
  // Only the file name counts: a folder named "photos.jpg" must not mark
  // every program inside it.
  const std::string name = mFileFolder::GetFileNamePart(path);
  const std::string e = Tail(name, 4);
  std::string r;
  r.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    if (!e.empty() && name[i] == e[0] && name.compare(i, e.size(), e) == 0) {
      i += e.size();
    } else {
      r += name[i++];
    }
  }
  // A document extension after a "." or ","; the executable types are
  // looked at only then, as most names have none.
  bool documentMark = false;
  for (size_t i = 0; i < r.size() && !documentMark; ++i) {
    if (r[i] != '.' && r[i] != ',') continue;
    const std::string next = services::AsciiLower(r.substr(i + 1, 3));
    documentMark = std::any_of(std::begin(kDocumentExtensions), std::end(kDocumentExtensions),
                               [&](const char* doc) { return next.find(doc) != std::string::npos; });
  }
  if (!documentMark) return false;
  const std::string last3 = services::AsciiUpper(Tail(name, 3));
  return std::any_of(tables.ExecutableTypes.begin(), tables.ExecutableTypes.end(),
                     [&](const auto& type) { return services::AsciiUpper(type.Extension) == last3; });
}

std::string CheckSingleFile(const std::string& path, const ScanContext& ctx) {
  if (!mUnicode::FileExists(path)) return "Couldn't scan this file!\r\nFailed to get File Checksum.";
  const Verdict v = ScanFile(path, ctx);
  if (v.detected()) {
    return "Warning! Threat has been detected!\r\nQuelm Antivirus has known this file as " + v.result.ThreatName;
  }
  return "File is clean from viruses!";
}

void CheckSingleFile(const std::string& path, const ScanContext& ctx, engine::ScanState& state,
                     engine::ScanReport& report) {
  if (!mUnicode::FileExists(path)) return;
  const Verdict v = ScanFile(path, ctx);
  CountVerdict(v, state, report);
  if (v.detected()) {
    const ScanResult& r = v.result;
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
