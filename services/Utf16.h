// UTF-8 and UTF-16 little-endian, losslessly.
//
// A byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC00 + byte (0x80..0xFF) and turns back into that byte, so any byte
// string survives a round trip.
#pragma once

#include <string>

namespace services {

bool IsValidUtf8(const std::string& text);

// UTF-16LE bytes, without a byte-order mark.
std::string Utf8ToUtf16Le(const std::string& utf8);

// False for an odd byte count or a surrogate that neither pairs nor escapes a byte.
bool Utf16LeToUtf8(const std::string& utf16, std::string* utf8);

}  // namespace services
