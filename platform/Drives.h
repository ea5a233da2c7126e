// Drives: the mounted file systems of the machine.
//
// A drive's root is its mount point with a trailing "/". The drive types keep
// the Windows numbering so that rules written against it read the same.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class DriveType {
  Unknown = 0,
  NoRootDir = 1,  // the path is not the root of a mounted drive
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

struct Drive {
  std::string root;  // mount point + "/"
  DriveType type = DriveType::Unknown;
};

// Parses the text of /proc/self/mountinfo. `sysBlock` is the folder that
// holds the block devices by major:minor ("/sys/dev/block" on a live system);
// tests pass a fixture folder. Drives come in mount-table order; a mount
// point mounted over keeps only its newest entry.
std::vector<Drive> ParseMountTable(const std::string& mountinfo, const std::string& sysBlock);

// Every drive of the running system, in mount-table order.
std::vector<Drive> ListDrives();

// The type of the drive whose root is `root` (with or without the trailing
// "/"); NoRootDir when no drive has that root.
DriveType GetDriveType(const std::string& root);

// The root of the drive that holds `path`: the longest mount point that
// contains it ("/" when nothing else does).
std::string DriveRootOf(const std::string& path);

}  // namespace platform
