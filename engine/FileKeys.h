// The two file keys of the checksum tables.
//
// Sampled checksum: CRC-32 of the decimal text of the 70 bytes at offsets
// 511, 1023, ..., 35839 (0 beyond the end), as upper-case hexadecimal without
// leading zeros; empty for files of 10000 bytes or less.
// MD5: 32 lower-case hexadecimal digits of the whole file; empty for an empty
// or unreadable file.
#pragma once

#include <string>

#include "engine/ScanTarget.h"

class clsCRC32 {
 public:
  // CRC-32 (reflected polynomial 0xEDB88320) of the text's bytes as upper-case
  // hexadecimal without leading zeros; empty for an empty text.
  static std::string StringChecksum(const std::string& text);
};

namespace mLibrary {

std::string GetSampledChecksum(const std::string& path);
std::string GetFileMD5(const std::string& path);

// The same keys from a file already open for a scan.
std::string SampledChecksumOf(const mEngine::ScanTarget& file);
std::string FileMD5Of(const mEngine::ScanTarget& file);

}  // namespace mLibrary
