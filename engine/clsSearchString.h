// Search for a text's bytes in the first 5120 bytes of a file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ScanTarget.h"

class clsSearchString {
 public:
  static constexpr int64_t kSearchedBytes = 5120;

  // The 1-based position of the first occurrence of `text`'s bytes that lies
  // wholly within the first min(size, 5120) bytes; 0 when there is none or
  // the file cannot be read. An empty text gives 1 for any readable,
  // non-empty file.
  int32_t FileMapSearch(const std::string& path, const std::string& text);

  // The same on a file already open for a scan.
  static int32_t Search(const mEngine::ScanTarget& file, const std::string& text);
};
