// Registry files (.reg): the "Windows Registry Editor Version 5.00" and
// "REGEDIT4" text formats.
//
//   file     = header newline { blank | comment | key | value }
//   header   = "Windows Registry Editor Version 5.00" | "REGEDIT4"
//   key      = "[" KEY "]"  |  "[-" KEY "]"            (the second deletes KEY)
//   value    = name "=" data
//   name     = "@" (the default value) | '"' text '"'  (\\ and \" escaped)
//   data     = '"' text '"'               REG_SZ, stored with a terminating zero
//            | "dword:" 1..8 hex digits   REG_DWORD
//            | "hex:" bytes               REG_BINARY
//            | "hex(" T "):" bytes        type T (hexadecimal)
//            | "-"                        deletes the value
//   bytes    = [ hh { "," hh } ]; a line ending in "\" continues on the next
//
// In version 5.00 files the bytes of text types (1, 2, 7) are UTF-16LE; in
// REGEDIT4 files they are the stored bytes themselves. The store keeps texts
// as UTF-8. Files may be UTF-16LE with a byte-order mark or UTF-8.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"

namespace registry {

inline constexpr const char* kHeader5 = "Windows Registry Editor Version 5.00";
inline constexpr const char* kHeader4 = "REGEDIT4";

// Splits "HKLM\Software\X" (or the long hive names, any letter case) into a
// hive and a key path. False for an unknown hive.
bool ParseKeyName(const std::string& fullKey, platform::HiveHandle* hive, std::string* keyPath);

struct ParseError {
  int line = 0;          // 1-based line of the file
  std::string lineText;  // that line
  std::string message;
};

// Parses a file as it is read, handing each edit to `take` as soon as its
// lines are read: only the line being parsed is held, so memory stays near
// the size of the largest value. A name with line breaks runs over several
// lines with its breaks kept (a key line until its "]", a quoted name until
// its closing quote). Returns false with the first problem in `error`, or
// false with error->line 0 when `take` returned false.
bool ParseRegStream(std::istream& in, const std::function<bool(platform::RegEdit&&)>& take, ParseError* error);

// Parses a whole file into edits. On error returns false with the first
// problem; `edits` is then unspecified and must not be applied.
bool ParseRegFile(const std::string& fileBytes, std::vector<platform::RegEdit>* edits, ParseError* error);

// The version 5.00 text of a key, its values and its subkeys, depth first,
// handed to `write` a key at a time (UTF-8, CR LF line ends; names keep
// their line breaks). False with a message when the key cannot be read or
// `write` returned false.
bool ExportRegStream(platform::RegistryStore& store, platform::HiveHandle hive, const std::string& keyPath,
                     const std::function<bool(const std::string&)>& write, std::string* error);

// The whole text of ExportRegStream.
bool ExportRegFile(platform::RegistryStore& store, platform::HiveHandle hive, const std::string& keyPath, std::string* text,
            std::string* error);

// The bytes of a file for that text: UTF-16LE with a byte-order mark.
std::string EncodeRegFile(const std::string& text);

}  // namespace registry
