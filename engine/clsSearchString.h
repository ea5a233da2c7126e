// Search for a text's bytes in the first 5120 bytes of a file.
#pragma once

#include <cstdint>
#include <string>

#include "fs/ByteSource.h"

class clsSearchString {
 public:
  static constexpr int64_t kSearchedBytes = 5120;

  // The 1-based position of the first occurrence of `text`'s bytes that lies
  // wholly within the first min(size, 5120) bytes; 0 when there is none or
  // the file cannot be read. An empty text gives 1 for any readable,
  // non-empty file.
  static int32_t FileMapSearch(const fs::ByteSource& file, const std::string& text);
};
