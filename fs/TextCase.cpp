/*
 * Maps letter case one byte at a time on a copy of the input. The ASCII pair changes only a-z or
 * A-Z and leaves every byte 0x80 and up alone, so UTF-8 sequences survive. AnsiUpper also moves
 * single-byte accented small letters to their capitals by fixed offsets.
 */
#include "fs/TextCase.h"

namespace quelm {

std::string AsciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string AnsiUpper(std::string bytes) {
  for (char& ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned char u = c;
    if (c >= 'a' && c <= 'z') u = static_cast<unsigned char>(c - 0x20);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) u = static_cast<unsigned char>(c - 0x20);
    else if (c == 0x9A || c == 0x9C || c == 0x9E) u = static_cast<unsigned char>(c - 0x10);  // š œ ž
    else if (c == 0xFF) u = 0x9F;                                                              // ÿ
    ch = static_cast<char>(u);
  }
  return bytes;
}

}  // namespace quelm
