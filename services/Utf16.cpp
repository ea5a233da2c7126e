/*
 * Converts between UTF-8 and UTF-16LE byte strings. DecodeOne checks and decodes one UTF-8
 * sequence, and both IsValidUtf8 and Utf8ToUtf16Le walk a text with it. Utf8ToUtf16Le writes each
 * byte that DecodeOne rejects as the unit 0xDC00 + byte, and Utf16LeToUtf8 recognizes that unit
 * and turns it back into the byte. PutUnit and PutUtf8 write the output.
 */
#include "services/Utf16.h"

#include <cstdint>

namespace services {
namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0.
size_t DecodeOne(const std::string& s, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Needs i < s.size(); every caller loops only while that holds.
  const unsigned char c = b(i);
  size_t len = 0;
  uint32_t min = 0;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *cp = c & 0x07;
  } else {
    // Continuation bytes 0x80..0xBF and bytes 0xF8..0xFF cannot start a sequence.
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), code points past U+10FFFF
  // and encoded surrogates.
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return len;
}

void PutUnit(std::string* out, uint32_t unit) {
  *out += static_cast<char>(unit & 0xFF);
  *out += static_cast<char>((unit >> 8) & 0xFF);
}

void PutUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  uint32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = DecodeOne(text, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Utf8ToUtf16Le(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t len = DecodeOne(utf8, i, &cp);
    if (len == 0) {
      // A rejected byte is always 0x80 or above, since ASCII always decodes, so these escapes fall
      // in 0xDC80..0xDCFF.
      PutUnit(&out, 0xDC00 + static_cast<unsigned char>(utf8[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives the units 0xD83D and then 0xDE00.
      PutUnit(&out, 0xD800 + (cp >> 10));
      PutUnit(&out, 0xDC00 + (cp & 0x3FF));
    } else {
      PutUnit(&out, cp);
    }
    i += len;
  }
  return out;
}

bool Utf16LeToUtf8(const std::string& utf16, std::string* utf8) {
  if (utf16.size() % 2 != 0) return false;
  std::string out;
  const auto unit = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(utf16[2 * k]) |
                                 (static_cast<unsigned char>(utf16[2 * k + 1]) << 8));
  };
  const size_t n = utf16.size() / 2;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= n || unit(k + 1) < 0xDC00 || unit(k + 1) > 0xDFFF) return false;
      PutUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u - 0xDC00);  // an escaped byte
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      // Returning false here or earlier leaves *utf8 untouched; it is assigned only after the
      // whole input converts.
      return false;
    } else {
      PutUtf8(&out, u);
    }
  }
  *utf8 = std::move(out);
  return true;
}

}  // namespace services
