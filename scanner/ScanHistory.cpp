/*
 * Saves each finished run's report as a text file named by a time stamp, lists the saved reports
 * and reads one back. EntryNames is the path that saving and listing share: it keeps only the
 * files whose names IsEntryName accepts and sorts them oldest first with Older. Pruning after a
 * save therefore removes from the front of that order, and the list walks it backwards. An entry's
 * date comes from its name alone; its location and result come from the report text, through the
 * header and summary lines that ReportText writes.
 */
#include "scanner/ScanHistory.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/FileSystem.h"
#include "platform/StateRoot.h"

namespace scanner {
namespace {

constexpr const char* kLocationPrefix = " Scanning Location  : ";
constexpr const char* kNoDetection = "  File Detected     : No File Detected!";
constexpr const char* kExtension = ".txt";

// "YYYYMMDD-HHMMSS" in local time.
std::string Stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// A saved report's name: the stamp, an optional "-N", then ".txt".
bool IsEntryName(const std::string& name) {
  const size_t ext = std::string(kExtension).size();
  // A name needs the 15 stamp characters plus ".txt"; "20261213-043512.txt" is the shortest
  // accepted name, at 19 characters.
  if (name.size() < 15 + ext || name.compare(name.size() - ext, ext, kExtension) != 0) return false;
  for (size_t i = 0; i < 15; ++i) {
    if (i == 8 ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  const std::string rest = name.substr(15, name.size() - 15 - ext);
  if (rest.empty()) return true;
  // Between the stamp and the extension there is either nothing or a dash followed by one or more
  // digits; "-" alone or "-2a" is refused.
  return rest.size() > 1 && rest[0] == '-' &&
         std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Oldest first: by stamp, then by the number of a later run in the same second.
bool Older(const std::string& a, const std::string& b) {
  const std::string sa = a.substr(0, 15), sb = b.substr(0, 15);
  if (sa != sb) return sa < sb;
  auto number = [](const std::string& name) {
    const size_t dash = name.find('-', 15);
    // A name without a suffix counts as run 1, and suffixes compare as numbers, so "-9" sorts
    // before "-10" although it would not as text.
    return dash == std::string::npos ? 1L : std::strtol(name.c_str() + dash + 1, nullptr, 10);
  };
  return number(a) < number(b);
}

std::vector<std::string> EntryNames() {
  std::vector<std::string> names;
  platform::ListFolder(HistoryFolder(), [&](const platform::DirEntry& e) {
    if (!e.isDirectory && IsEntryName(e.name)) names.push_back(e.name);
    return true;
  });
  std::sort(names.begin(), names.end(), Older);
  return names;
}

std::string LineAfter(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return {};
  const size_t start = at + prefix.size();
  // When no CR LF follows the prefix, find returns npos and the substring runs to the end of the
  // text.
  return text.substr(start, text.find("\r\n", start) - start);
}

}  // namespace

std::string HistoryFolder() { return platform::ProgramDataFolder() + "history/"; }

std::string SaveScanHistory(const std::string& report, services::Clock& clock) {
  const std::string folder = HistoryFolder();
  if (!platform::EnsurePrivateFolder(folder)) return {};
  const std::string stamp = Stamp(clock.Now());
  for (int n = 1; n < 1000; ++n) {
    // The first try has no suffix; later tries get "-2", "-3" and so on, up to "-999" within one
    // second.
    const std::string path = folder + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + kExtension;
    platform::File file = platform::File::CreateNew(path, 0600);
    if (!file.IsOpen()) {
      if (platform::StatPath(path, false).exists) continue;  // taken by a run in the same second
      return {};
    }
    if (!file.WriteAll(report.data(), report.size())) {
      file = platform::File();
      platform::RemoveFile(path);
      return {};
    }
    file = platform::File();
    std::vector<std::string> names = EntryNames();
    // Keeps the newest kHistoryLimit names: with 101 names, only names[0], the oldest, is removed.
    for (size_t i = 0; i + kHistoryLimit < names.size(); ++i) platform::RemoveFile(folder + names[i]);
    return path;
  }
  return {};
}

std::vector<HistoryEntry> ListScanHistory() {
  std::vector<HistoryEntry> entries;
  const std::vector<std::string> names = EntryNames();
  // EntryNames is oldest first, so walking it backwards yields the newest entry first.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string& n = *it;
    HistoryEntry e;
    e.path = HistoryFolder() + n;
    // Cuts "YYYY-MM-DD HH:MM:SS" from fixed positions of the stamp, skipping the dash at position
    // 8.
    e.date = n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + " " + n.substr(9, 2) + ":" +
             n.substr(11, 2) + ":" + n.substr(13, 2);
    const std::string text = ReadScanHistory(e.path);
    e.location = LineAfter(text, kLocationPrefix);
    // The result line of the run: good exactly when it listed no detection.
    e.result = text.find(kNoDetection) != std::string::npos ? "Scan Result: So far so GOOD!"
                                                            : "Scan Result: BAD. Becareful!";
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string ReadScanHistory(const std::string& path) {
  const platform::File file = platform::File::OpenForRead(path);
  if (!file.IsOpen()) return {};
  constexpr int64_t kMaxReport = 1 << 20;  // a report is a few hundred bytes
  // The buffer is the file size capped at 1 MiB, so only the first MiB of a larger file is read.
  std::string text(static_cast<size_t>(std::min(file.Size(), kMaxReport)), '\0');
  const int64_t n = file.ReadAt(0, text.data(), text.size());
  // A failed read or an empty file leaves an empty string.
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

}  // namespace scanner
