// Shared pieces of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/TempHome.h"

namespace quelm::fuzz {

// A QUELMAV_HOME for the fuzzer's whole run, created on first use and removed
// at exit. It lives on /dev/shm when that is writable, so state written for
// each input stays in memory; the user's real home is never touched.
const quelm::test::TempHome& Home();

// The input as bytes.
inline std::string Bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A path whose file holds exactly `bytes`: one in-memory file (memfd) made on
// first use and rewritten for each input, for readers that take only a path.
std::string MemoryFile(std::string_view bytes);

// Splits the input at its first NUL: the part before and the part after
// (all of it and nothing without a NUL). Lets one input carry two texts.
inline std::pair<std::string, std::string> SplitAtNul(const std::string& bytes) {
  const size_t cut = bytes.find('\0');
  if (cut == std::string::npos) return {bytes, {}};
  return {bytes.substr(0, cut), bytes.substr(cut + 1)};
}

}  // namespace quelm::fuzz
