// Files and folders a folder scan leaves out, and how the walk is run.
//
// A pattern is shell-style: "*" any run of characters, "?" one character,
// "[...]" one of a set ("[!...]" none of it), "\" takes the next character
// as it is. A pattern without "/" is matched against the entry's name
// ("*.log", "node_modules"); one with "/" against the whole path, where "*"
// also crosses "/" ("/home/*/.cache", "/data/build/*"). Folder paths are
// matched without a trailing "/". File patterns apply to files only, folder
// patterns to folders only: an excluded folder is neither counted nor
// walked, an excluded file neither counted nor scanned.
#pragma once

#include <string>
#include <vector>

namespace engine {

// True when `text` matches the shell-style `pattern` as a whole.
bool MatchesPattern(const std::string& pattern, const std::string& text);

// `path` as a pattern that matches exactly that path.
std::string ExactPattern(const std::string& path);

class Exclusions {
 public:
  void ExcludeFiles(std::string pattern) { files_.push_back(std::move(pattern)); }
  void ExcludeFolders(std::string pattern) { folders_.push_back(std::move(pattern)); }

  bool empty() const { return files_.empty() && folders_.empty(); }
  bool FileExcluded(const std::string& path) const { return AnyMatches(files_, path); }
  bool FolderExcluded(const std::string& path) const;

 private:
  static bool AnyMatches(const std::vector<std::string>& patterns, const std::string& path);

  std::vector<std::string> files_;
  std::vector<std::string> folders_;
};

// How a folder scan walks.
struct WalkOptions {
  // Folders whose names begin with "." are counted and walked like any other.
  bool dotFolders = false;
  Exclusions exclusions;
  // Files examined at once; results are still listed in walk order.
  int jobs = 1;
};

// The number of files a scan examines at once by default: the machine's
// hardware threads (at least 1).
int DefaultJobs();

}  // namespace engine
