// The layout of a registry hive file as this program knows it, shared by the
// hive store (which reads the base block itself) and by the test builder of
// hive files. Everything else in a hive is read and written through libhivex.
//
//   offset 0        base block, 4096 bytes:
//     0x000           "regf"
//     0x004, 0x008    primary and secondary sequence numbers; they differ
//                     while a write is unfinished (the hive is "dirty" and
//                     its .LOG files hold changes not yet in it)
//     0x00C           last written, FILETIME
//     0x014, 0x018    major (1) and minor (3..6) format version
//     0x01C           file type (0: primary hive)
//     0x020           format (1)
//     0x024           root key cell, as an offset from the first hbin
//     0x028           total size of the hbins
//     0x02C           clustering factor (1)
//     0x030           file name, 64 bytes of UTF-16LE
//     0x1FC           checksum: XOR of the 127 little-endian 32-bit words
//                     before it (0xFFFFFFFF becomes 0xFFFFFFFE, 0 becomes 1)
//   offset 4096     hbins, each a multiple of 4096 bytes:
//     0x00 "hbin", 0x04 its offset from the first hbin, 0x08 its size,
//     0x14 FILETIME, 32 bytes of header, then cells to its end
//
// A cell starts with a signed 32-bit size that includes itself and is a
// multiple of 8: negative while the cell is in use, positive when free.
// Offsets between cells ("cell offsets") count from the first hbin; "none"
// is 0xFFFFFFFF. The payload of a cell starts with its signature:
//   "nk" key: 0x02 flags, 0x04 FILETIME, 0x10 parent, 0x14 subkey count,
//        0x1C subkey list, 0x24 value count, 0x28 value list, 0x2C sk,
//        0x30 class name, 0x34..0x43 largest name and data sizes,
//        0x48 name length, 0x4A class name length, 0x4C name
//   "vk" value: 0x02 name length, 0x04 data size (bit 31: the data, at
//        most 4 bytes, sits in the offset field), 0x08 data cell,
//        0x0C type, 0x10 flags, 0x14 name
//   "lh" subkey list: 0x02 count, then (key cell, name hash) pairs
//   "sk" security: 0x04 next sk, 0x08 previous sk, 0x0C reference count,
//        0x10 descriptor size, 0x14 self-relative security descriptor
//   "db" big data: 0x02 segment count, 0x04 cell of the segment list; used
//        for data longer than kMaxCellData (format 1.4 and later)
// A value list cell holds only the vk cell offsets. Names flagged
// "compressed" are Latin-1, one byte a character; others are UTF-16LE.
// Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hives::regf {

inline constexpr size_t kBaseBlockSize = 4096;
inline constexpr size_t kChecksumOffset = 0x1FC;
inline constexpr size_t kPrimarySequence = 0x004;
inline constexpr size_t kSecondarySequence = 0x008;
inline constexpr size_t kLastWritten = 0x00C;
inline constexpr size_t kMajorVersion = 0x014;
inline constexpr size_t kMinorVersion = 0x018;
inline constexpr size_t kFileType = 0x01C;
inline constexpr size_t kFileFormat = 0x020;
inline constexpr size_t kRootCell = 0x024;
inline constexpr size_t kHbinsSize = 0x028;
inline constexpr size_t kClustering = 0x02C;
inline constexpr size_t kFileName = 0x030;

inline constexpr size_t kHbinHeaderSize = 32;
inline constexpr size_t kHbinAlign = 4096;
inline constexpr uint32_t kNoCell = 0xFFFFFFFFu;

inline constexpr size_t kNkHeaderSize = 0x4C;
inline constexpr size_t kVkHeaderSize = 0x14;
inline constexpr uint16_t kNkFlagRoot = 0x0004;
inline constexpr uint16_t kNkFlagNoDelete = 0x0008;
inline constexpr uint16_t kNkFlagCompressedName = 0x0020;
inline constexpr uint16_t kVkFlagCompressedName = 0x0001;
inline constexpr uint32_t kVkDataInline = 0x80000000u;
inline constexpr size_t kMaxCellData = 16344;

inline uint32_t ReadLe32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The checksum the base block must carry at kChecksumOffset.
inline uint32_t BaseBlockChecksum(const unsigned char* base) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kChecksumOffset; i += 4) sum ^= ReadLe32(base + i);
  if (sum == 0xFFFFFFFFu) return 0xFFFFFFFEu;
  if (sum == 0) return 1;
  return sum;
}

}  // namespace hives::regf
