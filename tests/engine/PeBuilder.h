// Builds PE files for tests from the same layout constants the reader uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/PeFormat.h"

namespace quelm::test {

// One section header. Sizes, address and file offset are written as given, with no check that they
// agree with the file.
struct PeSection {
  std::string name = ".text";  // up to 8 bytes; zero padded
  uint32_t virtualSize = 0x1000;
  uint32_t rawSize = 0x200;
  uint32_t characteristics = 0x60000020;
  uint32_t virtualAddress = 0x1000;
  uint32_t rawPointer = 0x400;
};

// Tests set the public fields, queue DOS words and byte runs with DosWord and Put, then call
// Build. Build is const, so it can be called more than once.
class PeBuilder {
 public:
  uint32_t peOffset = 0x80;
  uint32_t timeDateStamp = 0x12345678;
  uint16_t characteristics = 0x0102;
  uint32_t checkSum = 0x1234;
  // A value of 0 or more is written to the file header as it is, even when it differs from the
  // number of entries in `sections`.
  int numberOfSections = -1;  // -1: the number of sections given
  std::vector<PeSection> sections = {PeSection{}};
  size_t totalSize = 4096;     // padded with filler up to this size
  char filler = '\x90';
  uint32_t resourceRva = 0;    // data-directory entry of the resources
  uint32_t resourceSize = 0;
  bool pe32plus = false;       // 64-bit optional header (240 bytes)

  // Sets a 16-bit DOS-header word at a byte offset (0x02..0x3A).
  PeBuilder& DosWord(int offset, uint16_t value) {
    dosWords_.push_back({offset, value});
    return *this;
  }
  // Places bytes at an offset (after the headers are laid out).
  PeBuilder& Put(size_t offset, const std::string& bytes) {
    puts_.push_back({offset, bytes});
    return *this;
  }

  std::string Build() const {
    // 240 bytes for PE32+, otherwise mPE::kOptionalHeaderSize. The size also moves where the
    // section table starts.
    const size_t optionalSize = pe32plus ? 240 : static_cast<size_t>(mPE::kOptionalHeaderSize);
    const size_t tableStart = peOffset + mPE::kOptionalHeaderOffset + optionalSize;
    const size_t tableEnd = tableStart + sections.size() * mPE::kSectionEntrySize;
    // The buffer is at least as long as the end of the section table, so the header writes below
    // fit even when totalSize is smaller. Everything up to the table's end is zeroed and the rest
    // keeps the filler, so names shorter than 8 bytes come out zero-padded.
    std::string b(std::max(totalSize, tableEnd), filler);
    std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), tableEnd)), '\0');
    U16(b, 0, mPE::kDosSignature);
    for (const auto& w : dosWords_) U16(b, static_cast<size_t>(w.first), w.second);
    U32(b, mPE::kPeOffsetField, peOffset);
    if (peOffset + 4 <= b.size()) U32(b, peOffset, mPE::kPeSignature);
    const size_t fh = peOffset + mPE::kFileHeaderOffset;
    U16(b, fh + mPE::kFhMachine, 0x014C);
    U16(b, fh + mPE::kFhNumberOfSections,
        static_cast<uint16_t>(numberOfSections >= 0 ? numberOfSections : static_cast<int>(sections.size())));
    U32(b, fh + mPE::kFhTimeDateStamp, timeDateStamp);
    // Offset 16 of the file header receives the optional header's size, matching the size chosen
    // above so the section table lies at tableStart.
    U16(b, fh + 16, static_cast<uint16_t>(optionalSize));
    U16(b, fh + mPE::kFhCharacteristics, characteristics);
    const size_t oh = peOffset + mPE::kOptionalHeaderOffset;
    // Writes the PE32+ magic when pe32plus is set, and the 32-bit magic otherwise.
    U16(b, oh, pe32plus ? mPE::kMagicPe32Plus : 0x010B);
    U32(b, oh + mPE::kOhCheckSum, checkSum);
    // The data directories sit at a different offset in the 64-bit header. Only the resource entry
    // is filled: its address, then its size.
    const size_t directories = oh + (pe32plus ? mPE::kOhDataDirectoriesPe32Plus : mPE::kOhDataDirectories);
    U32(b, directories + mPE::kResourceDirectory * 8, resourceRva);
    U32(b, directories + mPE::kResourceDirectory * 8 + 4, resourceSize);
    size_t at = tableStart;
    for (const PeSection& s : sections) {
      for (size_t i = 0; i < s.name.size() && i < 8; ++i) b[at + i] = s.name[i];
      U32(b, at + mPE::kShVirtualSize, s.virtualSize);
      U32(b, at + mPE::kShSizeOfRawData, s.rawSize);
      U32(b, at + mPE::kShVirtualAddress, s.virtualAddress);
      U32(b, at + mPE::kShPointerToRawData, s.rawPointer);
      U32(b, at + mPE::kShCharacteristics, s.characteristics);
      at += mPE::kSectionEntrySize;
    }
    // Put runs after the headers, so it can overwrite them, and it grows the file with filler when
    // the bytes reach past the end.
    for (const auto& p : puts_) {
      if (p.first + p.second.size() > b.size()) b.resize(p.first + p.second.size(), filler);
      b.replace(p.first, p.second.size(), p.second);
    }
    return b;
  }

 private:
  static void U16(std::string& b, size_t at, uint16_t v) {
    // A write that would pass the end is dropped rather than growing the buffer.
    if (at + 2 > b.size()) return;
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  }
  static void U32(std::string& b, size_t at, uint32_t v) {
    // Little-endian: the low half goes first.
    U16(b, at, static_cast<uint16_t>(v & 0xFFFF));
    U16(b, at + 2, static_cast<uint16_t>(v >> 16));
  }
  std::vector<std::pair<int, uint16_t>> dosWords_;
  std::vector<std::pair<size_t, std::string>> puts_;
};

}  // namespace quelm::test
