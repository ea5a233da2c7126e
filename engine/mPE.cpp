#include "engine/mPE.h"

#include <algorithm>

#include "engine/PeFormat.h"

namespace mPE {
namespace {

// Bytes at [offset, offset + n) where the file has them, zeros beyond.
class Region {
 public:
  Region(const mEngine::ScanTarget& file, int64_t offset, int64_t n) : bytes_(static_cast<size_t>(n), '\0') {
    if (offset < 0 || offset >= file.Size()) return;
    const std::string& head = file.Head();
    if (offset + n <= static_cast<int64_t>(head.size())) {
      std::copy_n(head.data() + offset, n, bytes_.data());
      available_ = n;
      return;
    }
    const int64_t got = file.ReadAt(offset, bytes_.data(), bytes_.size());
    available_ = got > 0 ? got : 0;
  }
  int64_t available() const { return available_; }
  const std::string& bytes() const { return bytes_; }
  uint16_t U16(int at) const {
    return static_cast<uint16_t>(Byte(at) | (Byte(at + 1) << 8));
  }
  uint32_t U32(int at) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }

 private:
  unsigned Byte(int at) const { return static_cast<unsigned char>(bytes_[static_cast<size_t>(at)]); }
  std::string bytes_;
  int64_t available_ = 0;
};

bool ReadUpToFileHeader(const mEngine::ScanTarget& file, PeHeaders* h) {
  if (!file.IsOpen() || file.Size() <= 0) return false;
  const Region dos(file, 0, kDosHeaderSize);
  h->Dos.Signature = dos.U16(0);
  if (h->Dos.Signature != kDosSignature) return false;
  for (int i = 0; i < 29; ++i) h->Dos.Words[i] = dos.U16(2 + 2 * i);
  h->Dos.PeOffset = dos.U32(static_cast<int>(kPeOffsetField));
  if (h->Dos.PeOffset < kMinPeOffset || h->Dos.PeOffset > kMaxPeOffset) return false;
  const Region pe(file, h->Dos.PeOffset, kFileHeaderOffset + kFileHeaderSize);
  if (pe.U32(0) != kPeSignature) return false;
  const int f = static_cast<int>(kFileHeaderOffset);
  h->File.Machine = pe.U16(f + kFhMachine);
  h->File.NumberOfSections = pe.U16(f + kFhNumberOfSections);
  h->File.TimeDateStamp = pe.U32(f + kFhTimeDateStamp);
  h->File.PointerToSymbolTable = pe.U32(f + 8);
  h->File.NumberOfSymbols = pe.U32(f + 12);
  h->File.SizeOfOptionalHeader = pe.U16(f + 16);
  h->File.Characteristics = pe.U16(f + kFhCharacteristics);
  return true;
}

}  // namespace

std::optional<PeHeaders> ReadFileHeaders(const mEngine::ScanTarget& file) {
  PeHeaders h;
  if (!ReadUpToFileHeader(file, &h)) return std::nullopt;
  return h;
}

std::optional<PeHeaders> ReadHeaders(const mEngine::ScanTarget& file, Layout layout) {
  PeHeaders h;
  if (!ReadUpToFileHeader(file, &h)) return std::nullopt;
  const int64_t optional = int64_t{h.Dos.PeOffset} + kOptionalHeaderOffset;
  h.CheckSum = Region(file, optional + kOhCheckSum, 4).U32(0);
  const bool plus = layout == Layout::Image && Region(file, optional, 2).U16(0) == kMagicPe32Plus;
  const int64_t directories = optional + (plus ? kOhDataDirectoriesPe32Plus : kOhDataDirectories);
  const Region resources(file, directories + kResourceDirectory * 8, 8);
  h.ResourceRva = resources.U32(0);
  h.ResourceSize = resources.U32(4);

  // Read the section table once, but only as far as the file reaches.
  const int64_t start = layout == Layout::Image ? optional + h.File.SizeOfOptionalHeader
                                                : int64_t{h.Dos.PeOffset} + kSectionTableOffset;
  const int64_t wanted = int64_t{h.File.NumberOfSections} * kSectionEntrySize;
  const int64_t inFile = std::max<int64_t>(0, std::min(wanted, file.Size() - start));
  // One entry more than the file holds, so a last entry cut short reads its
  // missing fields as 0.
  const Region table(file, start, std::min(wanted, inFile + kSectionEntrySize));
  for (int64_t i = 0; i < h.File.NumberOfSections; ++i) {
    const int at = static_cast<int>(i * kSectionEntrySize);
    // A section name that runs past the end ends the reading: no match.
    if (at + kSectionNameSize > table.available()) return std::nullopt;
    SectionHeader s;
    s.Name = table.bytes().substr(static_cast<size_t>(at), kSectionNameSize);
    s.VirtualSize = table.U32(at + kShVirtualSize);
    s.VirtualAddress = table.U32(at + kShVirtualAddress);
    s.SizeOfRawData = table.U32(at + kShSizeOfRawData);
    s.PointerToRawData = table.U32(at + kShPointerToRawData);
    s.Characteristics = table.U32(at + kShCharacteristics);
    h.Sections.push_back(std::move(s));
  }
  return h;
}

std::optional<int64_t> RvaToOffset(const PeHeaders& headers, uint32_t rva) {
  for (const SectionHeader& s : headers.Sections) {
    const uint32_t span = std::max(s.VirtualSize, s.SizeOfRawData);
    if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span) {
      return int64_t{s.PointerToRawData} + (rva - s.VirtualAddress);
    }
  }
  return std::nullopt;
}

std::string ReducedSectionName(const std::string& name) {
  if (name.empty() || name[0] != '.') return name;
  const size_t second = name.find('.', 1);
  return name.substr(1, second == std::string::npos ? std::string::npos : second - 1);
}

}  // namespace mPE
