#include "platform/Processes.h"

#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/FileSystem.h"

namespace platform {
namespace {

constexpr const char kDeleted[] = " (deleted)";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && ::strcasecmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

std::string WithoutDeleted(const std::string& path) {
  return EndsWith(path, kDeleted) ? path.substr(0, path.size() - (sizeof kDeleted - 1)) : path;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The whole text of a /proc file ("" when it cannot be read).
std::string ReadProcFile(const std::string& path) {
  const File file = File::OpenForRead(path);
  std::string text;
  char buf[16384];
  // ReadAt comes back short only at the end.
  for (int64_t n = sizeof buf; n == static_cast<int64_t>(sizeof buf);) {
    n = file.ReadAt(static_cast<int64_t>(text.size()), buf, sizeof buf);
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

std::string ReadLink(const std::string& link) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// A folder of Wine's own files: ".../wine/...", ".../wine-stable/...", or one
// of the per-architecture folders ("x86_64-unix", "i386-windows").
bool InWineFolder(const std::string& path) {
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string part = path.substr(start, slash - start);
    if (part == "wine" || part.rfind("wine-", 0) == 0 || EndsWith(part, "-unix") || EndsWith(part, "-windows")) {
      return true;
    }
  }
  return false;
}

bool IsWineNtdll(const std::string& path) {
  const std::string name = FileNameOf(path);
  return (name == "ntdll.so" || name == "ntdll.dll" || name == "ntdll.dll.so") && InWineFolder(path);
}

// wine, wine64, wine64-preloader, wineloader..., or any program in a Wine
// folder; never the wineserver, which runs no Windows code.
bool LooksLikeWineLoader(const std::string& exe) {
  const std::string path = WithoutDeleted(exe);
  const std::string name = FileNameOf(path);
  if (name.rfind("wineserver", 0) == 0) return false;
  return name.rfind("wine", 0) == 0 || InWineFolder(path);
}

// The kernel writes a newline in a mapped file's name as "\012". A name that
// really holds those four characters is kept when only it exists.
std::string DecodeMappedPath(const std::string& shown) {
  std::string decoded;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 4, "\\012") == 0) {
      decoded += '\n';
      i += 3;
    } else {
      decoded += shown[i];
    }
  }
  if (decoded == shown) return shown;
  const bool deleted = EndsWith(shown, kDeleted);
  if (!deleted && !StatPath(decoded).exists && StatPath(shown).exists) return shown;
  return decoded;
}

// A mapped file as a maps line shows it.
struct Mapping {
  std::string shown;  // the name, as the kernel writes it
  ino_t inode = 0;
};

// The mapped files of a maps text, in address order (anonymous and
// "[heap]"-like regions left out).
std::vector<Mapping> MappedFiles(const std::string& maps) {
  std::vector<Mapping> files;
  size_t start = 0;
  while (start < maps.size()) {
    size_t end = maps.find('\n', start);
    if (end == std::string::npos) end = maps.size();
    // address perms offset dev inode, then spaces, then the name.
    size_t at = start;
    size_t inodeAt = end;
    for (int field = 0; field < 5 && at < end; ++field) {
      if (field == 4) inodeAt = at;
      at = maps.find(' ', at);
      if (at == std::string::npos || at >= end) at = end;
      while (at < end && maps[at] == ' ') ++at;
    }
    if (at < end && maps[at] == '/') {
      files.push_back({maps.substr(at, end - at), static_cast<ino_t>(std::strtoull(maps.c_str() + inodeAt, nullptr, 10))});
    }
    start = end + 1;
  }
  return files;
}

// True when `path` names the file with this inode.
bool HasInode(const std::string& path, ino_t inode) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_ino == inode;
}

// True when both paths reach the same file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The mapped file that `word` names: the same file name ignoring case, or
// the name with ".exe" when the word has no extension.
std::optional<size_t> FindNamed(const std::vector<std::string>& names, const std::string& word) {
  const std::string wanted = word.substr(word.find_last_of("/\\") + 1);  // a Unix or a Windows path
  if (wanted.empty()) return std::nullopt;
  const std::string withExe = wanted.find('.') == std::string::npos ? wanted + ".exe" : std::string();
  for (size_t i = 0; i < names.size(); ++i) {
    if (::strcasecmp(names[i].c_str(), wanted.c_str()) == 0) return i;
    if (!withExe.empty() && ::strcasecmp(names[i].c_str(), withExe.c_str()) == 0) return i;
  }
  return std::nullopt;
}

ProcessEntry Describe(int pid, const std::string& exe) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/";
  // The kernel's mark, unless a file of that whole name is the one running.
  const bool deleted = EndsWith(exe, kDeleted) && !SameFile(exe, dir + "exe");
  ProcessEntry entry{pid, FileNameOf(deleted ? WithoutDeleted(exe) : exe), exe, false, false, deleted};
  // Wine names a process after its Windows program; a loader under another
  // name is still found that way, while other processes cost one small read.
  if (!LooksLikeWineLoader(exe) && !EndsWithNoCase(ReadProcFile(dir + "comm"), ".exe\n")) {
    return entry;
  }
  const std::string maps = ReadProcFile(dir + "maps");
  if (maps.find("ntdll") == std::string::npos) return entry;
  const WineProcess wine = ParseWineProcess(maps, ReadProcFile(dir + "cmdline"));
  entry.wine = wine.wine;
  if (!wine.path.empty()) {
    entry.path = wine.path;
    entry.name = wine.name;
    entry.wineBuiltin = wine.builtin;
    entry.deleted = wine.deleted;
  }
  return entry;
}

}  // namespace

std::optional<ProcessEntry> DescribeProcess(int pid) {
  const std::string exe = ReadLink("/proc/" + std::to_string(pid) + "/exe");
  if (exe.empty()) return std::nullopt;
  return Describe(pid, exe);
}

WineProcess ParseWineProcess(const std::string& maps, const std::string& commandLine) {
  WineProcess result;
  std::vector<std::string> paths;
  std::vector<std::string> names;
  std::vector<bool> deleted;
  std::vector<std::string> wineFolders;  // where Wine's ntdll is mapped from
  for (const Mapping& m : MappedFiles(maps)) {
    const std::string path = DecodeMappedPath(m.shown);
    if (IsWineNtdll(WithoutDeleted(path))) {
      result.wine = true;
      wineFolders.push_back(FolderOf(WithoutDeleted(path)));
    }
    if (!paths.empty() && paths.back() == path) continue;  // the next section of the same file
    // The kernel's mark, unless a file of that whole name is the mapped one.
    const bool gone = EndsWith(path, kDeleted) && !HasInode(path, m.inode);
    paths.push_back(path);
    names.push_back(FileNameOf(gone ? WithoutDeleted(path) : path));
    deleted.push_back(gone);
  }
  if (!result.wine) return result;
  std::optional<size_t> chosen = FindNamed(names, commandLine.substr(0, commandLine.find('\0')));
  if (!chosen) {
    const auto exe = std::find_if(names.begin(), names.end(), [](const std::string& n) { return EndsWithNoCase(n, ".exe"); });
    if (exe != names.end()) chosen = static_cast<size_t>(exe - names.begin());
  }
  if (chosen) {
    result.path = paths[*chosen];
    result.name = names[*chosen];
    result.deleted = deleted[*chosen];
    const std::string folder = FolderOf(deleted[*chosen] ? WithoutDeleted(result.path) : result.path);
    result.builtin = std::find(wineFolders.begin(), wineFolders.end(), folder) != wineFolders.end();
  }
  return result;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> entries;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return entries;
  while (const dirent* e = ::readdir(proc.get())) {
    const std::string name = e->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      continue;
    }
    if (auto entry = DescribeProcess(std::atoi(name.c_str()))) entries.push_back(std::move(*entry));
  }
  std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return entries;
}

bool TerminateProcess(int pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

int OwnProcessId() { return static_cast<int>(::getpid()); }

}  // namespace platform
