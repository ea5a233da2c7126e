/*
 * Builds the drive list from /proc/self/mountinfo. Each line yields a mount point with a trailing
 * slash and a type, taken from its file system name or, for /dev sources, from the removable flags
 * under the block-device folder. ListDrives rereads the table on every call, and DriveRootOf and
 * GetDriveType each search a fresh list.
 */
#include "platform/Drives.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace platform {
namespace {

// Mount-table fields escape space, tab, newline and backslash as octal.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A mount point "/media/my\040disk" becomes "/media/my disk".
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsRemovableDevice(const std::string& deviceDir) {
  if (ReadSmallFile(deviceDir + "/removable") == "1") return true;
  // A partition has the disk as its parent folder in sysfs.
  const std::string real = RealPath(deviceDir);
  // After the device's own flag, a resolved sysfs path containing "/usb" counts as removable.
  // Failing both, the flag of the parent folder is read, which for a partition is its disk.
  if (real.find("/usb") != std::string::npos) return true;
  const auto cut = real.rfind('/');
  return cut != std::string::npos && ReadSmallFile(real.substr(0, cut) + "/removable") == "1";
}

DriveType Classify(const std::string& fsType, const std::string& source, const std::string& devId,
                   const std::string& sysBlock) {
  static const char* kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "fuse.sshfs"};
  static const char* kOptical[] = {"iso9660", "udf"};
  static const char* kRam[] = {"tmpfs", "ramfs"};
  auto in = [&](const auto& list) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* t) { return fsType == t; });
  };
  // File system names are checked before any sysfs lookup, so network and memory mounts need no
  // device folder.
  if (in(kRemote)) return DriveType::Remote;
  if (in(kOptical)) return DriveType::CdRom;
  if (in(kRam)) return DriveType::RamDisk;
  const std::string deviceDir = sysBlock + "/" + devId;
  // Sources such as proc or overlay, or a major:minor without a sysfs folder, give Unknown.
  if (source.rfind("/dev/", 0) != 0 || !Exists(deviceDir)) return DriveType::Unknown;
  return IsRemovableDevice(deviceDir) ? DriveType::Removable : DriveType::Fixed;
}

}  // namespace

std::vector<Drive> ParseMountTable(const std::string& mountinfo, const std::string& sysBlock) {
  std::vector<Drive> drives;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string id, parent, devId, root, mountPoint, field;
    if (!(f >> id >> parent >> devId >> root >> mountPoint)) continue;
    // Skips the mount options and any optional fields up to the "-" separator; a line without it
    // is dropped.
    while (f >> field && field != "-") {
    }
    std::string fsType, source;
    if (field != "-" || !(f >> fsType >> source)) continue;
    Drive d;
    d.root = Unescape(mountPoint);
    // "/" stays "/" and "/home" becomes "/home/".
    if (d.root.empty() || d.root.back() != '/') d.root += '/';
    d.type = Classify(fsType, Unescape(source), devId, sysBlock);
    // A mount point mounted over drops its older entry, so the newest one sits at the position of
    // its own line.
    drives.erase(std::remove_if(drives.begin(), drives.end(), [&](const Drive& o) { return o.root == d.root; }),
                 drives.end());
    drives.push_back(d);
  }
  return drives;
}

std::vector<Drive> ListDrives() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return ParseMountTable(text.str(), "/sys/dev/block");
}

std::string DriveRootOf(const std::string& path) {
  std::string best = "/";
  for (const Drive& d : ListDrives()) {
    // Roots end in "/", so with "/home/" mounted, "/home/user" gets "/home/" while "/homework"
    // falls back to "/".
    if (path.rfind(d.root, 0) == 0 && d.root.size() > best.size()) best = d.root;
  }
  return best;
}

DriveType GetDriveType(const std::string& root) {
  if (root.empty()) return DriveType::NoRootDir;
  std::string want = root;
  if (want.back() != '/') want += '/';
  for (const Drive& d : ListDrives()) {
    if (d.root == want) return d.type;
  }
  return DriveType::NoRootDir;
}

}  // namespace platform
