// The PE layout as this program reads it, shared by the reader and by the
// test builder of PE files.
//
//   offset 0                 DOS header: "MZ" (0x5A4D), 29 further 16-bit
//                            words (offsets 0x02..0x3B), 32-bit PE offset at 0x3C
//   pe = [0x3C], 64..4096    signature "PE\0\0" (0x00004550)
//   pe + 4                   file header, 20 bytes
//   pe + 24                  optional header, always read in the 32-bit
//                            layout: 96 bytes of fields + 16 directory
//                            entries of 8 bytes
//   pe + 248                 section table: NumberOfSections entries of 40
//                            bytes (the header sizes in the file are not used
//                            to find it)
//
// All numbers are little-endian and unsigned.
#pragma once

#include <cstdint>

namespace mPE {

inline constexpr uint16_t kDosSignature = 0x5A4D;
inline constexpr uint32_t kPeSignature = 0x00004550;
inline constexpr int64_t kDosHeaderSize = 0x40;
inline constexpr int64_t kPeOffsetField = 0x3C;
inline constexpr uint32_t kMinPeOffset = 64;
inline constexpr uint32_t kMaxPeOffset = 4096;

inline constexpr int64_t kFileHeaderOffset = 4;  // from the PE offset
inline constexpr int64_t kFileHeaderSize = 20;
inline constexpr int64_t kOptionalHeaderOffset = kFileHeaderOffset + kFileHeaderSize;
inline constexpr int64_t kOptionalFieldsSize = 96;
inline constexpr int kDirectoryEntries = 16;
inline constexpr int64_t kOptionalHeaderSize = kOptionalFieldsSize + kDirectoryEntries * 8;
inline constexpr int64_t kSectionTableOffset = kOptionalHeaderOffset + kOptionalHeaderSize;  // 248
inline constexpr int64_t kSectionEntrySize = 40;
inline constexpr int kSectionNameSize = 8;

// Field offsets within the file header.
inline constexpr int kFhMachine = 0;
inline constexpr int kFhNumberOfSections = 2;
inline constexpr int kFhTimeDateStamp = 4;
inline constexpr int kFhCharacteristics = 18;

// The optional header's magic. Only the icon reader honours it: the rules
// always read the 32-bit layout.
inline constexpr uint16_t kMagicPe32Plus = 0x020B;
inline constexpr int kOhDataDirectoriesPe32Plus = 112;

// Field offsets within the 32-bit optional header.
inline constexpr int kOhCheckSum = 64;
inline constexpr int kOhDataDirectories = 96;
inline constexpr int kResourceDirectory = 2;  // the data-directory entry of the resources

// Field offsets within a section entry (beyond the ones the rules read).
inline constexpr int kShVirtualAddress = 12;
inline constexpr int kShPointerToRawData = 20;

// Field offsets within a section entry.
inline constexpr int kShVirtualSize = 8;
inline constexpr int kShSizeOfRawData = 16;
inline constexpr int kShCharacteristics = 36;

// Resources: a directory is 16 bytes (its last two 16-bit words count the
// named and the numbered entries) followed by 8-byte entries (name or id,
// then an offset whose top bit marks a subdirectory), all offsets relative
// to the start of the resources; a data entry holds an RVA and a size.
inline constexpr uint32_t kRtIcon = 3;
inline constexpr uint32_t kRtGroupIcon = 14;
inline constexpr int64_t kResourceDirectorySize = 16;
inline constexpr int64_t kResourceEntrySize = 8;
inline constexpr uint32_t kResourceSubdirectory = 0x80000000u;

// Section flags the rules name.
inline constexpr uint32_t kCodeExecReadWrite = 0xE0000020;
inline constexpr uint32_t kDataSharedRead = 0x50000040;
inline constexpr uint32_t kDataReadWrite = 0xC0000040;
inline constexpr uint32_t kCodeDataExecReadWrite = 0xE0000060;
inline constexpr uint32_t kDataRead = 0x40000040;

// File-header characteristics of a stripped 32-bit image.
inline constexpr uint16_t kStrippedImageFlags = 0x010F;

}  // namespace mPE
