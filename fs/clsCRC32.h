// CRC-32 (the reflected polynomial 0xEDB88320) of texts.
#pragma once

#include <string>

class clsCRC32 {
 public:
  // The CRC-32 of the text's bytes as upper-case hexadecimal without leading
  // zeros; empty for an empty text.
  static std::string StringChecksum(const std::string& text);
};
