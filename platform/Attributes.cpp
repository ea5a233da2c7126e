/*
 * Reads and writes a DOS attribute word by trying three stores in order: the ntfs-3g extended
 * attribute, the FAT attribute ioctl, and finally the inode's mode and name. Reads follow links
 * with stat. Writes open the last part relative to NoFollowPath's directory with O_NOFOLLOW and
 * work on that one descriptor.
 */
#include "platform/Attributes.h"

#include "platform/NoFollowPath.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

// ntfs-3g exposes the NTFS attribute word as a 4-byte big-endian value.
constexpr const char* kNtfsAttribXattr = "system.ntfs_attrib_be";
// The file system type statfs reports for FAT mounts.
constexpr long kMsdosSuperMagic = 0x4d44;
// Bits a caller may set on NTFS and FAT (read-only, hidden, system, archive,
// normal, temporary, offline, not-content-indexed).
constexpr uint32_t kSettableBits = 0x31A7;

bool ReadNtfsWord(const std::string& path, uint32_t* word) {
  unsigned char be[4];
  if (::getxattr(path.c_str(), kNtfsAttribXattr, be, sizeof be) != static_cast<ssize_t>(sizeof be)) {
    return false;
  }
  *word = (uint32_t{be[0]} << 24) | (uint32_t{be[1]} << 16) | (uint32_t{be[2]} << 8) | be[3];
  return true;
}

bool IsFat(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kMsdosSuperMagic;
}

bool FatWord(const std::string& path, uint32_t* word) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  __u32 a = 0;
  if (fd.get() < 0 || ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &a) != 0) return false;
  *word = a == 0 ? kAttrNormal : a;
  return true;
}

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto cut = p.rfind('/');
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

uint32_t Synthesised(const std::string& path, const struct stat& st) {
  uint32_t word = 0;
  if (S_ISDIR(st.st_mode)) word |= kAttrDirectory;
  if ((st.st_mode & S_IWUSR) == 0) word |= kAttrReadOnly;
  const std::string name = BaseName(path);
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") word |= kAttrHidden;
  // A folder with mode 0555 gives 16 | 1 = 17; a writable file named "a" has no bits and becomes
  // 128.
  return word == 0 ? kAttrNormal : word;
}

// Sets the word on an open file or folder.
bool SetDosAttributesOf(int fd, uint32_t attributes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const uint32_t dirBit = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
  // kAttrDirectory is not among the settable bits, so the caller's directory bit is dropped and is
  // taken from fstat instead.
  uint32_t wanted = attributes & kSettableBits;
  // For example 0x81 becomes 1: normal plus read-only keeps only read-only.
  if (wanted & ~kAttrNormal) wanted &= ~kAttrNormal;  // "normal" only stands alone

  unsigned char be[4];
  if (::fgetxattr(fd, kNtfsAttribXattr, be, sizeof be) == static_cast<ssize_t>(sizeof be)) {
    // A folder asked to be only normal is written as the bare directory bit.
    const uint32_t word = wanted == kAttrNormal && dirBit ? dirBit : (wanted | dirBit);
    const unsigned char out[4] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                                  static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
    return ::fsetxattr(fd, kNtfsAttribXattr, out, sizeof out, 0) == 0;
  }
  struct statfs fs {};
  if (::fstatfs(fd, &fs) == 0 && fs.f_type == kMsdosSuperMagic) {
    // On FAT, normal is written as no bits at all, which matches how FatWord reads them back.
    __u32 a = (wanted == kAttrNormal ? 0 : wanted) | dirBit;
    return ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &a) == 0;
  }
  const mode_t mode = st.st_mode & 07777;
  const mode_t next = (wanted & kAttrReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  // Only read-only has an effect here; fchmod is skipped when the owner write bit already matches.
  return next == mode || ::fchmod(fd, next) == 0;
}

}  // namespace

bool KeepsDosAttributes(const std::string& folder) {
  uint32_t word = 0;
  return ReadNtfsWord(folder, &word) || IsFat(folder);
}

int32_t GetDosAttributes(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
  uint32_t word = 0;
  if (ReadNtfsWord(path, &word)) return static_cast<int32_t>(word == 0 ? kAttrNormal : word);
  if (IsFat(path) && FatWord(path, &word)) return static_cast<int32_t>(word);
  return static_cast<int32_t>(Synthesised(path, st));
}

bool SetDosAttributes(const std::string& path, uint32_t attributes) {
  const NoFollowPath at(path);
  if (!at.ok()) return false;
  // O_NOFOLLOW makes a link as the last part fail to open, which returns false.
  const int fd = ::openat(at.dir(), at.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = SetDosAttributesOf(fd, attributes);
  ::close(fd);
  return ok;
}

}  // namespace platform
