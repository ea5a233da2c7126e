// Letter case of texts and of file bytes.
#pragma once

#include <string>

namespace quelm {

// Upper/lower case of ASCII letters only; safe on UTF-8 texts (paths, names).
std::string AsciiUpper(std::string s);
std::string AsciiLower(std::string s);

// Upper case of file bytes read as characters of the Western (Windows-1252)
// code page: a-z and the accented small letters map to their capitals.
std::string AnsiUpper(std::string bytes);

}  // namespace quelm
