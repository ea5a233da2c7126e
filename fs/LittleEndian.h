// Little-endian numbers in byte texts: the one reader and writer of the
// binary formats the program reads (PE headers, icon resources, shortcut
// files, registry data) and writes (bitmaps, test fixtures).
//
// Reads are bounded by the bytes given: a byte at or beyond the end reads
// as 0, so a field cut short by the end of a buffer never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fs {

inline uint8_t Byte(std::string_view bytes, size_t at) {
  return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0;
}

inline uint16_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(Byte(bytes, at) | (Byte(bytes, at + 1) << 8));
}

inline uint32_t Le32(std::string_view bytes, size_t at) {
  return Le16(bytes, at) | (static_cast<uint32_t>(Le16(bytes, at + 2)) << 16);
}

inline void PutLe16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

inline void PutLe32(std::string& out, uint32_t value) {
  PutLe16(out, static_cast<uint16_t>(value & 0xFFFF));
  PutLe16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace fs
