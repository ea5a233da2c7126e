/*
 * Looks up one key of one section in INI text, scanning line by line and returning at the first
 * key that matches. Comments and lines without "=" are skipped.
 */
#include "engine/mINFFileReader.h"

#include "services/TextCase.h"
#include "fs/mUnicode.h"

namespace mINFFileReader {
namespace {

// autorun.inf files are small; a larger file is read only this far.
constexpr int32_t kMaxIniBytes = 1 << 20;

std::string Trim(const std::string& s, const char* spaces = " \t") {
  const auto b = s.find_first_not_of(spaces);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(spaces) - b + 1);
}

}  // namespace

std::string ReadIniValueFromText(const std::string& section, const std::string& key, size_t bufferSize,
                                 const std::string& text) {
  // Without this, bufferSize - 1 below would wrap to the largest size_t.
  if (bufferSize == 0) return {};
  const std::string wantSection = services::AsciiLower(section);
  const std::string wantKey = services::AsciiLower(key);
  bool inSection = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Trimming "\r" as well lets CRLF files match.
    const std::string line = Trim(text.substr(start, end - start), " \t\r");
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const auto close = line.find(']');
      // A header without "]" or with another name ends the wanted section; key lines count only
      // until the next header.
      inSection = close != std::string::npos && services::AsciiLower(Trim(line.substr(1, close - 1))) == wantSection;
      continue;
    }
    const auto eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    if (services::AsciiLower(Trim(line.substr(0, eq))) != wantKey) continue;
    // With bufferSize 4, "abcdef" comes back as "abc".
    return Trim(line.substr(eq + 1)).substr(0, bufferSize - 1);
  }
  return {};
}

std::string ReadIniValue(const std::string& section, const std::string& key, size_t bufferSize,
                         const std::string& path) {
  return ReadIniValueFromText(section, key, bufferSize, mUnicode::ReadFileHead(path, kMaxIniBytes));
}

}  // namespace mINFFileReader
