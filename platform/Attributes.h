// The DOS attribute word of a file or folder.
//
// Where the file system keeps one (NTFS through ntfs-3g, FAT) it is read and
// written for real. Elsewhere it is synthesised from the inode: directory 16;
// read-only 1 when the owner may not write; hidden 2 when the name begins
// with "."; 128 (normal) when no bit is set. Writing there maps read-only to
// the owner's write permission and ignores the other bits.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint32_t kAttrReadOnly = 1;
inline constexpr uint32_t kAttrHidden = 2;
inline constexpr uint32_t kAttrSystem = 4;
inline constexpr uint32_t kAttrDirectory = 16;
inline constexpr uint32_t kAttrArchive = 32;
inline constexpr uint32_t kAttrNormal = 128;

// The attribute word of `path` (links followed), or -1 when it does not exist.
int32_t GetDosAttributes(const std::string& path);

// Sets the attribute word of `path` itself: no link is followed, neither the
// last part nor a folder on the way (a link's own attributes cannot be set,
// so that gives false). The directory bit cannot be changed. Returns false
// when the path does not exist or the change is refused.
bool SetDosAttributes(const std::string& path, uint32_t attributes);

// True when the file system holding `folder` keeps a real DOS attribute word
// (NTFS through ntfs-3g, FAT), false where it is synthesised.
bool KeepsDosAttributes(const std::string& folder);

}  // namespace platform
