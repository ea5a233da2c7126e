/*
 * Maps Windows paths and well-known folders of an installation mounted below root_ to Linux paths.
 * Each path is split into parts, and Normalise applies "." and ".." as text. WalkBelow then
 * matches each part against the real folder entries with Match, ignoring ASCII case, and replaces
 * a link with its target. Find and Map are built on these helpers, and the folder getters call
 * Find. Every call lists folders afresh and keeps no state beyond root_ and drive_.
 */
#include "hives/WindowsPaths.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <utility>

#include "platform/FileSystem.h"
#include "services/TextCase.h"

namespace hives {
namespace {

// Link targets followed for one path before it counts as a loop.
constexpr int kMaxLinks = 40;

// Both separators split, and empty parts are dropped, so "\a//b\" gives {"a", "b"}; a leading
// separator leaves no marker of an absolute path.
std::vector<std::string> SplitParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Applies "." and ".." by text, never above the first part.
std::vector<std::string> Normalise(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      // A ".." with nothing before it is dropped, so {"..", "a"} gives {"a"}.
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(p);
  }
  return out;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const std::string& p : parts) {
    // The test avoids a doubled separator: Join("/", {"a"}) gives "/a", and Join("/mnt", {}) gives
    // "/mnt" unchanged.
    if (path.empty() || path.back() != '/') path += '/';
    path += p;
  }
  return path;
}

struct Entry {
  std::string name;
  bool isSymlink = false;
};

// The entry of `folder` named `part` ignoring ASCII case: an exact match, else
// the first in byte order. False when there is none (or no such folder).
bool Match(const std::string& folder, const std::string& part, Entry* found) {
  // Both sides are lowered once here and per entry below, so only ASCII letters compare equal
  // across case.
  const std::string wanted = services::AsciiLower(part);
  bool any = false;
  platform::ListFolder(folder, [&](const platform::DirEntry& e) {
    if (services::AsciiLower(e.name) != wanted) return true;
    // An exact spelling, once found, is never replaced. Otherwise a smaller byte-order name wins:
    // for part "windows" with entries "Windows" and "WINDOWS", "WINDOWS" is kept because 'I'
    // (0x49) sorts before 'i' (0x69).
    if (!any || e.name == part || (found->name != part && e.name < found->name)) {
      found->name = e.name;
      found->isSymlink = e.isSymlink;
    }
    any = true;
    // Returning true keeps the listing going, so every entry is seen before the choice is final.
    return true;
  });
  return any;
}

// The result of walking parts below the mount root.
struct Walk {
  std::vector<std::string> parts;  // names on disk, then the missing rest as written
  bool complete = true;            // every part exists
  bool escaped = false;            // a link led out of the root (or looped)
};

// Resolves `pending` from `done` (names on disk below `root`, no links among
// them). Links are replaced by their targets, which must stay below `root`.
Walk WalkBelow(const std::string& root, std::vector<std::string> done, std::vector<std::string> parts) {
  Walk walk;
  std::deque<std::string> pending(parts.begin(), parts.end());
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    // After the first missing part, nothing is looked up, and later parts, even "." or "..", are
    // appended as written.
    if (!walk.complete) {
      done.push_back(std::move(part));
      continue;
    }
    if (part == "." || part.empty()) continue;
    if (part == "..") {  // only from a link target: the caller normalised its own parts
      if (done.empty()) {
        walk.escaped = true;
        return walk;
      }
      done.pop_back();
      continue;
    }
    Entry entry;
    // The folder is rebuilt from root and done for each part, so a link replaced earlier has
    // already changed the folder that is listed here.
    if (!Match(Join(root, done), part, &entry)) {
      walk.complete = false;
      done.push_back(std::move(part));
      continue;
    }
    if (!entry.isSymlink) {
      done.push_back(entry.name);
      continue;
    }
    std::error_code ec;
    // The link's own name is never pushed, so a relative target is resolved from the link's
    // folder.
    const std::filesystem::path target = std::filesystem::read_symlink(Join(root, done) + "/" + entry.name, ec);
    // Each target read counts against kMaxLinks for the whole walk, so a loop of links ends as
    // escaped after 40 reads instead of running forever.
    if (ec || ++links > kMaxLinks) {
      walk.escaped = true;
      return walk;
    }
    std::string text = target.string();
    if (target.is_absolute()) {
      const std::string prefix = root == "/" ? "/" : root + "/";
      // A target equal to root, or starting with root plus "/", stays inside; "/mntx" does not
      // match root "/mnt", because the prefix carries the slash.
      if (text != root && text.compare(0, prefix.size(), prefix) != 0) {
        walk.escaped = true;
        return walk;
      }
      done.clear();
      // An absolute target restarts from root: with root "/mnt/win", "/mnt/win/Users" leaves
      // "Users" and an empty done.
      text = text.size() > prefix.size() ? text.substr(prefix.size()) : std::string();
    }
    const std::vector<std::string> more = SplitParts(text);
    // Target parts go in front of the rest, so they are walked before the parts that followed the
    // link.
    pending.insert(pending.begin(), more.begin(), more.end());
  }
  walk.parts = std::move(done);
  return walk;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& lowerPrefix) {
  // A text shorter than the prefix gives a shorter lowered string and so never matches.
  return services::AsciiLower(text.substr(0, lowerPrefix.size())) == lowerPrefix;
}

}  // namespace

// Trailing slashes are trimmed so that the root + "/" prefixes built elsewhere have exactly one
// slash; "/" is kept as it is.
WindowsPaths::WindowsPaths(std::string mountRoot, char driveLetter) : root_(std::move(mountRoot)), drive_(driveLetter) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string WindowsPaths::Find(const std::string& folder, const std::string& relative) const {
  std::string below;
  if (folder != root_) {
    const std::string prefix = root_ == "/" ? "/" : root_ + "/";
    // A folder outside root gives an empty result before any disk access.
    if (folder.compare(0, prefix.size(), prefix) != 0) return {};
    below = folder.substr(prefix.size());
  }
  // The base is walked first, so its links are resolved and its names are replaced by their
  // on-disk spelling; relative is not normalised, so its ".." can escape in WalkBelow.
  const Walk base = WalkBelow(root_, {}, Normalise(SplitParts(below)));
  if (!base.complete || base.escaped) return {};
  const Walk walk = WalkBelow(root_, base.parts, SplitParts(relative));
  if (!walk.complete || walk.escaped) return {};
  return Join(root_, walk.parts);
}

std::string WindowsPaths::Map(const std::string& windowsPath, bool* exists) const {
  if (exists) *exists = false;
  std::string p = windowsPath;
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.rfind("\\??\\", 0) == 0 || p.rfind("\\\\?\\", 0) == 0) p = p.substr(4);

  std::string base;  // a folder below the root the rest is relative to
  std::string rest;
  // "\SystemRoot" is 11 characters, so "\SystemRoot\System32" gives base "%systemroot%" and rest
  // "\System32", while "\SystemRootX" falls through.
  if (StartsWithIgnoringCase(p, "\\systemroot") && (p.size() == 11 || p[11] == '\\')) {
    base = "%systemroot%";
    rest = p.substr(11);
  } else if (!p.empty() && p[0] == '%') {
    const size_t close = p.find('%', 1);
    if (close == std::string::npos) return {};
    // The base keeps both percent signs and is lowered: "%WinDir%\x" gives close 7, base
    // "%windir%" and rest "\x".
    base = services::AsciiLower(p.substr(0, close + 1));
    rest = p.substr(close + 1);
  } else if (p.size() >= 2 && p[1] == ':' &&
             services::AsciiLower(p.substr(0, 1)) == services::AsciiLower(std::string(1, drive_))) {
    base = "%systemdrive%";
    rest = p.substr(2);
  } else {
    return {};
  }
  if (!rest.empty() && rest[0] != '\\') return {};  // "C:dir" is relative to a current folder

  std::string folder;
  if (base == "%systemdrive%") {
    folder = root_;
  } else if (base == "%systemroot%" || base == "%windir%") {
    folder = WindowsFolder();
  } else if (base == "%programfiles%") {
    folder = ProgramFilesFolder();
  } else if (base == "%programfiles(x86)%") {
    folder = ProgramFilesX86Folder();
  } else if (base == "%programdata%") {
    folder = ProgramDataFolder();
  } else {
    return {};
  }
  // A base folder that the installation lacks yields an empty result rather than a path below
  // root.
  if (folder.empty()) return {};

  std::vector<std::string> done;
  // The base folder is turned back into parts below root, so they can be normalised together with
  // rest.
  if (folder != root_) done = SplitParts(folder.substr(root_ == "/" ? 1 : root_.size() + 1));
  // Windows applies ".." by text before it looks at the disk; a base folder
  // counts as written out, so "%SystemRoot%\.." is the drive's root.
  std::vector<std::string> parts = done;
  const std::vector<std::string> more = SplitParts(rest);
  parts.insert(parts.end(), more.begin(), more.end());
  const Walk walk = WalkBelow(root_, {}, Normalise(parts));
  if (walk.escaped) return {};
  // The path is returned even when incomplete; only exists tells the caller that a part is
  // missing.
  if (exists) *exists = walk.complete;
  return Join(root_, walk.parts);
}

std::string WindowsPaths::WindowsFolder() const {
  const std::string windows = Find(root_, "Windows");
  // "WINNT" is tried only when no "Windows" entry is found.
  return windows.empty() ? Find(root_, "WINNT") : windows;
}

std::string WindowsPaths::System32Folder() const {
  const std::string windows = WindowsFolder();
  // System32 is looked up below the resolved Windows folder, so it follows the same case and link
  // rules.
  return windows.empty() ? std::string() : Find(windows, "System32");
}

std::string WindowsPaths::ProgramFilesFolder() const { return Find(root_, "Program Files"); }

std::string WindowsPaths::ProgramFilesX86Folder() const { return Find(root_, "Program Files (x86)"); }

std::string WindowsPaths::ProgramDataFolder() const { return Find(root_, "ProgramData"); }

std::string WindowsPaths::ProfileFolder(const std::string& userName) const {
  // Names that are not exactly one path part are refused, so userName cannot reach a folder other
  // than a direct child.
  if (userName.empty() || userName == "." || userName == ".." ||
      userName.find_first_of("/\\") != std::string::npos) {
    return {};
  }
  const std::string users = Find(root_, "Users/" + userName);
  return users.empty() ? Find(root_, "Documents and Settings/" + userName) : users;
}

std::vector<std::string> WindowsPaths::ProfileNames() const {
  std::vector<std::string> names;
  std::vector<std::string> seenFolders;
  for (const char* place : {"Users", "Documents and Settings"}) {
    const std::string folder = Find(root_, place);
    // Find resolves links, so when both places lead to the same folder it is listed only once.
    if (folder.empty() || std::find(seenFolders.begin(), seenFolders.end(), folder) != seenFolders.end()) continue;
    seenFolders.push_back(folder);
    platform::ListFolder(folder, [&](const platform::DirEntry& e) {
      if (e.isDirectory && !e.isSymlink) names.push_back(e.name);
      return true;
    });
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = services::AsciiLower(a), lb = services::AsciiLower(b);
    // Names equal ignoring case are ordered by bytes, so unique below removes only exact
    // duplicates: "Bob" from both places is kept once, while "bob" and "Bob" are both kept.
    return la != lb ? la < lb : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace hives
