/*
 * Splits and joins "/"-separated path texts and maps four special-folder identifiers to platform
 * folders with their trailing separator cut.
 */
#include "fs/mFileFolder.h"

#include <vector>

#include "platform/StateRoot.h"
#include "platform/SystemInfo.h"

namespace mFileFolder {
namespace {

// Stops at one character, so "/" stays "/" and "//" becomes "/".
std::string WithoutTrailingSeparator(std::string p) {
  while (p.size() > 1 && p.back() == kSeparator) p.pop_back();
  return p;
}

// The Windows folder texts keep their "\" separators.
std::string WithoutWindowsBackslash(std::string p) {
  // Removes at most one trailing backslash.
  if (!p.empty() && p.back() == '\\') p.pop_back();
  return p;
}

}  // namespace

std::string AddBackslash(const std::string& path) {
  if (!path.empty() && path.back() == kSeparator) return path;
  return path + kSeparator;
}

std::string GetFileNamePart(const std::string& path) {
  const auto cut = path.rfind(kSeparator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string GetFolderPart(const std::string& path) {
  const auto cut = path.rfind(kSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Example: root "E:" and "a\..\..\b/./c". The part a is pushed and the first ".." pops it; the
// second finds nothing to pop. The "." is dropped, leaving b and c, so the result is "E:/b/c".
std::string PathBelow(const std::string& root, const std::string& relative) {
  std::vector<std::string> parts;
  std::string part;
  auto take = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : relative) {
    if (c == '\\' || c == kSeparator) {
      take();
    } else {
      part += c;
    }
  }
  // The text after the last separator is a part too.
  take();
  std::string path = AddBackslash(root);
  // AddBackslash already ends the root with "/", so only the parts after the first get one.
  for (size_t i = 0; i < parts.size(); ++i) path += (i ? "/" : "") + parts[i];
  return path;
}

std::string GetSpecialFolder(int csidl) {
  switch (csidl) {
    case CSIDL_WINDOWS: return WithoutWindowsBackslash(platform::kWindowsFolder);
    case CSIDL_SYSTEM: return WithoutWindowsBackslash(platform::kSystemFolder);
    case CSIDL_PROGRAM_FILES: return WithoutTrailingSeparator(platform::ProgramFilesFolder());
    case CSIDL_PROFILE: return WithoutTrailingSeparator(platform::ProfileFolder());
    default: return {};
  }
}

}  // namespace mFileFolder
