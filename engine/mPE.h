// The PE header reader. It reads from the scan's one open file, only the
// headers and the section table, and never more than the file holds: a file
// that claims 65535 sections costs no more than its own bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/ByteSource.h"

namespace mPE {

struct DosHeader {
  uint16_t Signature = 0;
  uint16_t Words[29] = {};  // offsets 0x02..0x3B in file order
  uint32_t PeOffset = 0;
  // The word at a byte offset of the DOS header (0x02..0x3A).
  uint16_t WordAt(int offset) const { return Words[(offset - 2) / 2]; }
};

struct FileHeader {
  uint16_t Machine = 0;
  uint16_t NumberOfSections = 0;
  uint32_t TimeDateStamp = 0;
  uint32_t PointerToSymbolTable = 0;
  uint32_t NumberOfSymbols = 0;
  uint16_t SizeOfOptionalHeader = 0;
  uint16_t Characteristics = 0;
};

struct SectionHeader {
  std::string Name;  // 8 characters with their zero padding
  uint32_t VirtualSize = 0;
  uint32_t VirtualAddress = 0;
  uint32_t SizeOfRawData = 0;
  uint32_t PointerToRawData = 0;
  uint32_t Characteristics = 0;
};

struct PeHeaders {
  DosHeader Dos;
  FileHeader File;
  uint32_t CheckSum = 0;  // the one optional-header field the rules read
  uint32_t ResourceRva = 0;
  uint32_t ResourceSize = 0;
  std::vector<SectionHeader> Sections;
};

// The DOS and file headers; nothing when the file is not a PE file (no "MZ",
// a PE offset outside 64..4096, no "PE\0\0" there).
std::optional<PeHeaders> ReadFileHeaders(const fs::ByteSource& file);

// How the optional header is read. The infector rules always use the 32-bit
// layout with the section table right after 16 directory entries; resources
// are found with the layout the image declares (PE32+ too) and the section
// table after SizeOfOptionalHeader.
enum class Layout { Rules, Image };

// All headers and the section table; nothing when the file is not a PE file
// or a section name runs past the end of the file. Numeric fields beyond the
// end read as 0.
std::optional<PeHeaders> ReadHeaders(const fs::ByteSource& file, Layout layout = Layout::Rules);

// The file offset of an RVA, through the section that holds it; nothing when
// no section does.
std::optional<int64_t> RvaToOffset(const PeHeaders& headers, uint32_t rva);

// A section name reduced for comparison: when it begins with ".", the text
// between the first and the second "." (or the end); else the whole name.
std::string ReducedSectionName(const std::string& name);

}  // namespace mPE
