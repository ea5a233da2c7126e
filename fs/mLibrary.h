// Small file tests and routines shared by the engine and the windows, and the
// two attribute vocabularies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mLibrary {

// The bracketed description of an attribute word ("[ReadOnly, Hidden]"), or
// the word as a decimal number when it matches no row (-1 for a missing file).
std::string DescribeAttributeWord(int32_t attributes);
// DescribeAttributeWord of the path's attributes.
std::string DescribeAttributes(const std::string& path);

// The hidden-object kind of a folder or file with this exact attribute word
// ("Folder, Hidden", "File, SuperHidden", ...), or empty when it has none.
std::string HiddenObjectKind(bool isFolder, int32_t attributes);

// True when the file is longer than 0 bytes and begins with "MZ".
bool IsMZFile(const std::string& path);
// True when the file's first byte is 0x4C ("L"), as in a shell link header.
bool IsShortcutFile(const std::string& path);
// True when the path ends (ignoring case) in .exe .scr .com .cmd .bat .pif .vbs.
bool IsExecutableExtension(const std::string& path);

// n bytes starting distance + 1 bytes before the end of the file (zero-based
// offset length - distance - 1), in a text of n spaces: bytes that would lie
// outside the file stay spaces. Upper case (Western code page) when `upper`.
// Empty when n is not positive.
std::string ReadFileWindow(const std::string& path, int32_t distance, int16_t n, bool upper);

// Runs the window message pump once for each odd number from 1 to n: a short
// pause that keeps windows responsive. Does nothing until a pump is set.
void PumpMessages(int32_t n);

// Installs the pump that PumpMessages runs (the windows' event loop); an
// empty function removes it. Called once at start-up, before any other thread.
void SetMessagePump(std::function<void()> pump);

}  // namespace mLibrary
