// Path texts and the special folders.
//
// File paths use "/" as the separator.
#pragma once

#include <string>

namespace mFileFolder {

inline constexpr char kSeparator = '/';

// Special folder identifiers understood by GetSpecialFolder.
inline constexpr int CSIDL_WINDOWS = 0x24;
inline constexpr int CSIDL_SYSTEM = 0x25;
inline constexpr int CSIDL_PROGRAM_FILES = 0x26;
inline constexpr int CSIDL_PROFILE = 0x28;

// The path unchanged when it ends with the separator, else with one added.
std::string AddBackslash(const std::string& path);
// The characters after the last separator (the whole text without one).
std::string GetFileNamePart(const std::string& path);
// The characters up to and including the last separator (empty without one).
std::string GetFolderPart(const std::string& path);

// The path that `relative` (parts separated by "\" or "/") names below the
// folder `root`: "." and empty parts are dropped and ".." is applied by text,
// never above `root` (as "E:\.." is "E:\"). It always begins with `root`
// and a separator. For paths that outside input gives relative to a drive.
std::string PathBelow(const std::string& root, const std::string& relative);

// The folder for a special-folder identifier, without a trailing separator;
// empty for an identifier this platform does not know.
std::string GetSpecialFolder(int csidl);


}  // namespace mFileFolder
