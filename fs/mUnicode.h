// File access for any path the system can name.
//
// Paths are UTF-8 and opened as given (this platform has no 8.3 names and no
// wide/narrow split). No operation throws: failures give 0, false or an empty
// text. Every handle is closed before the operation returns.
#pragma once

#include <cstdint>
#include <string>

#include "fs/ByteSource.h"

namespace mUnicode {

// True when the path exists and is not a folder (links followed).
bool FileExists(const std::string& path);
// True when the path is a folder (links followed).
bool FolderExists(const std::string& path);


// The first n bytes (the whole file when n is 0), byte b as character b; a
// short file gives what it has. Empty when the file cannot be opened or n
// (or, for n = 0, the size) is not positive.
std::string ReadFileHead(const std::string& path, int32_t n);


// The path when it exists, else empty.
std::string GetLongPath(const std::string& path);

// The DOS attribute word; -1 when the path does not exist.
int32_t GetAttributes(const std::string& path);
// Sets the attribute word of the path itself (no link followed), then pumps
// window messages once.
bool SetAttributes(const std::string& path, int32_t attributes);

// Resets the attributes to normal and deletes the file; false, with nothing
// deleted, when the reset fails. The path itself is deleted: a symbolic link
// is removed, never its target, and no link among its folders is followed.
// Pumps window messages once after the delete.
bool DeleteFileForced(const std::string& path);

// The text up to its first NUL.
std::string TrimAtNull(const std::string& text);

// The Windows and system folders of a clean installation, with "\".
std::string GetSystemFolder();
std::string GetWindowsFolder();

// The target path stored in a shell link file, read from the link's bytes
// (already open for the scan): the 16-bit size L at offset 76, the 32-bit
// offset B at 78 + L + 16, and the zero-ended bytes at 78 + L + B. Empty
// when the link at `path` may not be written (the read-only attribute, no
// write permission, a read-only drive) or the offsets lie outside the file.
std::string GetShortcutTarget(const fs::ByteSource& link, const std::string& path);

// The program always runs on a platform it supports.
bool IsWinNT();

}  // namespace mUnicode
