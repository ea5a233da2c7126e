/*
 * Computes zlib's crc32 over the text's bytes, starting from its initial value, and prints it with
 * %lX, so without leading zeros.
 */
#include "fs/clsCRC32.h"

#include <zlib.h>

#include <cstdio>

std::string clsCRC32::StringChecksum(const std::string& text) {
  if (text.empty()) return {};
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                          static_cast<uInt>(text.size()));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(crc));
  return buf;
}
