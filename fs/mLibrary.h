// Small file tests and routines shared by the engine and the windows: the
// two file keys of the checksum tables, the executable-extension test, and
// the two attribute vocabularies.
#pragma once

#include <cstdint>
#include <string>

#include "fs/ByteSource.h"

namespace mLibrary {

// The bracketed description of an attribute word ("[ReadOnly, Hidden]"), or
// the word as a decimal number when it matches no row (-1 for a missing file).
std::string DescribeAttributeWord(int32_t attributes);
// DescribeAttributeWord of the path's attributes.
std::string DescribeAttributes(const std::string& path);

// The hidden-object kind of a folder or file with this exact attribute word
// ("Folder, Hidden", "File, SuperHidden", ...), or empty when it has none.
std::string HiddenObjectKind(bool isFolder, int32_t attributes);

// True when the path ends (ignoring case) in .exe .scr .com .cmd .bat .pif .vbs.
bool IsExecutableExtension(const std::string& path);

// The sampled checksum: CRC-32 of the decimal text of the 70 bytes at
// offsets 511, 1023, ..., 35839 (0 beyond the end), as upper-case
// hexadecimal without leading zeros; empty for files of 10000 bytes or less.
std::string GetSampledChecksum(const std::string& path);
std::string SampledChecksumOf(const fs::ByteSource& bytes);

// The MD5 of the whole file: 32 lower-case hexadecimal digits; empty for an
// empty or unreadable file. Streams the file: memory stays bounded.
std::string GetFileMD5(const std::string& path);
std::string FileMD5Of(const fs::ByteSource& bytes);

}  // namespace mLibrary
