/*
 * Parses PE headers from a byte source with zero-filled reads, so a truncated file reads as zeros
 * rather than failing midway. The DOS and file headers are checked first by a shared helper.
 * ReadHeaders then adds the checksum, the resource directory and the section table, which later
 * feed RvaToOffset. Section names are returned raw, and ReducedSectionName normalizes them.
 */
#include "engine/mPE.h"

#include <algorithm>

#include "engine/PeFormat.h"
#include "fs/LittleEndian.h"

namespace mPE {
namespace {

using fs::Le16;
using fs::Le32;

// Bytes past the end read as 0, so a file too short for a header fails the signature checks rather
// than reading garbage.
bool ReadUpToFileHeader(const fs::ByteSource& file, PeHeaders* h) {
  if (!file.IsOpen() || file.Size() <= 0) return false;
  const std::string dos = file.ReadZeroFilled(0, kDosHeaderSize);
  h->Dos.Signature = Le16(dos, 0);
  if (h->Dos.Signature != kDosSignature) return false;
  for (int i = 0; i < 29; ++i) h->Dos.Words[i] = Le16(dos, 2 + 2 * i);
  h->Dos.PeOffset = Le32(dos, kPeOffsetField);
  // The range bounds where the second read lands before any PE field is trusted.
  if (h->Dos.PeOffset < kMinPeOffset || h->Dos.PeOffset > kMaxPeOffset) return false;
  const std::string pe = file.ReadZeroFilled(h->Dos.PeOffset, kFileHeaderOffset + kFileHeaderSize);
  if (Le32(pe, 0) != kPeSignature) return false;
  const size_t f = kFileHeaderOffset;
  h->File.Machine = Le16(pe, f + kFhMachine);
  h->File.NumberOfSections = Le16(pe, f + kFhNumberOfSections);
  h->File.TimeDateStamp = Le32(pe, f + kFhTimeDateStamp);
  h->File.PointerToSymbolTable = Le32(pe, f + 8);
  h->File.NumberOfSymbols = Le32(pe, f + 12);
  h->File.SizeOfOptionalHeader = Le16(pe, f + 16);
  h->File.Characteristics = Le16(pe, f + kFhCharacteristics);
  return true;
}

}  // namespace

std::optional<PeHeaders> ReadFileHeaders(const fs::ByteSource& file) {
  PeHeaders h;
  if (!ReadUpToFileHeader(file, &h)) return std::nullopt;
  return h;
}

std::optional<PeHeaders> ReadHeaders(const fs::ByteSource& file, Layout layout) {
  PeHeaders h;
  if (!ReadUpToFileHeader(file, &h)) return std::nullopt;
  // The sum is widened so a large offset plus the header offset cannot wrap.
  const int64_t optional = int64_t{h.Dos.PeOffset} + kOptionalHeaderOffset;
  h.CheckSum = Le32(file.ReadZeroFilled(optional + kOhCheckSum, 4), 0);
  // Only the Image layout looks at the magic; Rules always takes the 32-bit directory offset.
  const bool plus = layout == Layout::Image && Le16(file.ReadZeroFilled(optional, 2), 0) == kMagicPe32Plus;
  const int64_t directories = optional + (plus ? kOhDataDirectoriesPe32Plus : kOhDataDirectories);
  const std::string resources = file.ReadZeroFilled(directories + kResourceDirectory * 8, 8);
  h.ResourceRva = Le32(resources, 0);
  h.ResourceSize = Le32(resources, 4);

  // Read the section table once, but only as far as the file reaches.
  const int64_t start = layout == Layout::Image ? optional + h.File.SizeOfOptionalHeader
                                                : int64_t{h.Dos.PeOffset} + kSectionTableOffset;
  const int64_t wanted = int64_t{h.File.NumberOfSections} * kSectionEntrySize;
  // The claimed table is clamped to what lies after start: 65535 sections with 3700 bytes left
  // read at most 3700 bytes plus one entry.
  const int64_t inFile = std::max<int64_t>(0, std::min(wanted, file.Size() - start));
  // One entry more than the file holds, so a last entry cut short reads its
  // missing fields as 0.
  int64_t arrived = 0;
  const std::string table =
      file.ReadZeroFilled(start, static_cast<size_t>(std::min(wanted, inFile + kSectionEntrySize)), &arrived);
  // Only the bytes that arrived are read; each entry is its own region of
  // at most one entry's size, so no field reaches past either.
  const std::string_view read = std::string_view(table).substr(0, static_cast<size_t>(arrived));
  for (int64_t i = 0; i < h.File.NumberOfSections; ++i) {
    const size_t at = static_cast<size_t>(i * kSectionEntrySize);
    // A section name that runs past the end ends the reading: no match.
    if (at + kSectionNameSize > read.size()) return std::nullopt;
    const std::string_view entry = read.substr(at, kSectionEntrySize);
    SectionHeader s;
    s.Name = std::string(entry.substr(0, kSectionNameSize));
    s.VirtualSize = Le32(entry, kShVirtualSize);
    s.VirtualAddress = Le32(entry, kShVirtualAddress);
    s.SizeOfRawData = Le32(entry, kShSizeOfRawData);
    s.PointerToRawData = Le32(entry, kShPointerToRawData);
    s.Characteristics = Le32(entry, kShCharacteristics);
    h.Sections.push_back(std::move(s));
  }
  return h;
}

std::optional<int64_t> RvaToOffset(const PeHeaders& headers, uint32_t rva) {
  for (const SectionHeader& s : headers.Sections) {
    // The larger size is taken as the span, and rva - VirtualAddress is formed only once rva ≥
    // VirtualAddress, so it cannot wrap: VirtualAddress 0x1000, raw 0x400, rva 0x1010 gives offset
    // 0x410.
    const uint32_t span = std::max(s.VirtualSize, s.SizeOfRawData);
    if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span) {
      return int64_t{s.PointerToRawData} + (rva - s.VirtualAddress);
    }
  }
  return std::nullopt;
}

std::string ReducedSectionName(const std::string& name) {
  // ".text" gives "text" and ".rsrc.x" gives "rsrc"; zero padding after a single dot is kept, and
  // "UPX0" comes back whole.
  if (name.empty() || name[0] != '.') return name;
  const size_t second = name.find('.', 1);
  return name.substr(1, second == std::string::npos ? std::string::npos : second - 1);
}

}  // namespace mPE
