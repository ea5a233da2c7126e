/*
 * Changes only the bytes of ASCII letters; every byte of a multi-byte UTF-8 sequence is 0x80 or
 * above and stays as it is.
 */
#include "services/TextCase.h"

namespace services {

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


}  // namespace services
