// Letter case of texts and of file bytes.
#pragma once

#include <string>

namespace services {

// Upper/lower case of ASCII letters only; safe on UTF-8 texts (paths, names).
std::string AsciiUpper(std::string s);
std::string AsciiLower(std::string s);


}  // namespace services
