/*
 * Makes outside text safe to print on a terminal by walking it one UTF-8 sequence at a time.
 * SequenceLength validates each sequence. Printable uses it to escape control bytes, invalid bytes
 * and C1 characters, and EchoedLine uses it to count characters before cutting. Base64 stands
 * apart and encodes raw bytes.
 */
#include "cli/Printable.h"

#include <cstdint>
#include <cstdio>

namespace cli {
namespace {

constexpr size_t kEchoedCharacters = 200;

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t SequenceLength(std::string_view s, size_t i) {
  // Lead bytes C0 and C1, which could only start overlong forms, bytes F5 and above, and stray
  // continuation bytes 80–BF all return 0. The three- and four-byte cases are then checked for
  // overlong forms, surrogates and values above U+10FFFF. Example: E0 80 80 decodes to 0 < 0x800,
  // so it returns 0.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t len = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return len;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[8];
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = SequenceLength(text, i);
    // Only the one bad byte is escaped, and the walk resumes at the next byte, so a broken lead
    // byte does not swallow the valid characters after it.
    if (len == 0 || c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      ++i;
    } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
      out += buf;
      i += 2;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string EchoedLine(std::string_view line) {
  size_t end = 0;
  // A valid sequence and an invalid byte each count as one character, so the cut never splits a
  // valid sequence.
  for (size_t chars = 0; end < line.size() && chars < kEchoedCharacters; ++chars) {
    const size_t len = SequenceLength(line, end);
    end += len == 0 ? 1 : len;
  }
  return Printable(line.substr(0, end)) + (end < line.size() ? "..." : "");
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each started group of three bytes: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    // A short final group is padded: the single byte "M" gives "TQ==".
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

}  // namespace cli
