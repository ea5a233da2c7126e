// Outside text made safe to print on a terminal: file names, registry names
// and input lines may hold control characters (an ESC sequence would drive
// the terminal) or bytes that are not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// The text with each control character (C0, DEL and C1) and each byte that is
// not part of valid UTF-8 written as an escape: "\x1B" for a byte, "\u009B"
// for a C1 character. Everything else is kept as it is.
std::string Printable(std::string_view text);

// An input line echoed in a message: its first 200 characters (then "..."),
// printable.
std::string EchoedLine(std::string_view line);

// The bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace cli
