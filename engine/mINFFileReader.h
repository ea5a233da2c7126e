// Values of INI files (autorun.inf), read like the system's profile reader:
// section and key names ignore case, the first matching key wins, values are
// trimmed of spaces and cut to the buffer.
#pragma once

#include <string>

namespace mINFFileReader {

// The value of `key` in `section`, at most bufferSize - 1 characters; empty
// when the file, the section or the key is missing.
std::string ReadIniValue(const std::string& section, const std::string& key, size_t bufferSize,
                         const std::string& path);

// The same over the file's text.
std::string ReadIniValueFromText(const std::string& section, const std::string& key, size_t bufferSize,
                                 const std::string& text);

}  // namespace mINFFileReader
