/*
 * Wraps POSIX calls for files and folders. The static openers return a File that keeps its
 * descriptor only for a regular file and is closed otherwise; reads, writes, syncs and attribute
 * changes then go through that one handle, while size_ is taken at the open and follows WriteAll
 * and Truncate. The free functions act on paths directly and mostly return false, leaving errno
 * for LastError to turn into a Status. ReplaceFileContents combines File and LastError to write a
 * sibling file and rename it over the target. ListFolder and Folder::List share ListOpenFolder.
 */
#include "platform/FileSystem.h"

#include "platform/Attributes.h"
#include "platform/NoFollowPath.h"
#include "platform/StatRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

FileStatus StatPath(const std::string& path, bool followLinks) {
  FileStatus s;
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // A failed stat, a missing path included, yields the default FileStatus, whose exists is false.
  if (rc != 0) return s;
  return StatusOf(st);
}

File::~File() { Close(); }

// The source is left at -1 so its destructor does not close the descriptor now owned here.
File::File(File&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // The self check keeps a self-move from closing the handle it is about to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second Close, or the destructor after Close, a no-op rather than a
  // close of a number the process may have reused.
  fd_ = -1;
}

File File::OpenRegular(const std::string& path, int flags, uint32_t mode) {
  // O_CLOEXEC keeps the descriptor out of started programs, and O_NOCTTY keeps a terminal from
  // becoming the controlling one; `mode` matters only when flags include O_CREAT.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  if (fd < 0) return File();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // EISDIR for a folder; otherwise errno as it stands after the failed fstat or the type check,
    // or EINVAL when that is zero.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    ::close(fd);
    errno = err;  // callers report why the open was refused
    return File();
  }
  return File(fd, static_cast<int64_t>(st.st_size));
}

// O_NONBLOCK keeps an open of a FIFO from waiting for a writer; OpenRegular
// then refuses it.
File File::OpenForRead(const std::string& path) { return OpenRegular(path, O_RDONLY | O_NONBLOCK, 0); }

File File::OpenRegularNoFollow(const std::string& path) {
  const NoFollowPath at(path);
  if (!at.ok()) return File();
  struct stat before {};
  // The entry is checked before any open so that a device, FIFO or link at the name is never
  // opened at all.
  if (::fstatat(at.dir(), at.name().c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) {
    return File();
  }
  const int fd = ::openat(at.dir(), at.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return File();
  struct stat st {};
  // Matching device and inode shows that the handle is the very file checked above; a swap between
  // the two calls fails here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
    ::close(fd);
    return File();
  }
  return File(fd, static_cast<int64_t>(st.st_size));
}

File File::CreateNew(const std::string& path, uint32_t mode) {
  // O_EXCL fails on any existing entry at the name, a link included, so nothing is created through
  // a link.
  return OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

File File::OpenForAppend(const std::string& path, uint32_t mode) {
  // The size comes from fstat of the existing file, so WriteAll's count continues from the current
  // length.
  return OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, mode);
}

int64_t File::ReadAt(int64_t offset, void* buffer, size_t n) const {
  if (fd_ < 0 || offset < 0) return -1;
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < n) {
    // pread leaves the file position alone, and each pass asks only for what is left. Example:
    // with n = 8192 and a first result of 4096, the second pread reads 4096 bytes at offset +
    // 4096.
    const ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Zero means the end of the file: the count so far is returned, shorter than n.
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t File::NextData(int64_t offset) const {
  if (fd_ < 0) return offset;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (at >= 0) return static_cast<int64_t>(at);
  // Example: with size_ 10000 and stored data ending at 4096, offset 5000 gets ENXIO and returns
  // 10000.
  return errno == ENXIO ? std::max(offset, size_) : offset;  // ENXIO: nothing but a hole follows
}

int64_t File::NextHole(int64_t offset) const {
  if (fd_ < 0) return size_;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
  // Any lseek failure, such as no hole support or an offset past the end, is answered with the
  // size taken at the open.
  return at >= 0 ? static_cast<int64_t>(at) : size_;
}

bool File::WriteAll(const void* data, size_t n) {
  if (fd_ < 0) return false;
  const auto* in = static_cast<const char*>(data);
  while (n > 0) {
    // write may take fewer bytes than asked; the loop resumes after them and retries on EINTR.
    const ssize_t w = ::write(fd_, in, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += w;
    n -= static_cast<size_t>(w);
    // size_ counts bytes written, which matches the file length only when writing at the end.
    size_ += w;
  }
  return true;
}

bool File::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool File::Truncate(int64_t size) {
  // size_ changes only when ftruncate succeeds.
  if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  size_ = size;
  return true;
}

FileIdentity File::Identify() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return FileIdentity();
  return IdentityOf(st);
}

bool File::SetExtendedAttribute(const std::string& name, const std::string& value) {
  return fd_ >= 0 && ::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) == 0;
}

std::optional<std::string> File::ExtendedAttribute(const std::string& name) const {
  if (fd_ < 0) return std::nullopt;
  char value[256];
  // fgetxattr fails when the value exceeds the 256-byte buffer, and that case also returns
  // nothing.
  const ssize_t n = ::fgetxattr(fd_, name.c_str(), value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(n));
}

bool File::SetModeOwnerTime(uint32_t mode, bool setOwner, uint32_t owner, uint32_t group, int64_t mtimeSeconds,
                            int64_t mtimeNanoseconds) {
  if (fd_ < 0) return false;
  // The owner first: giving a file away clears its set-user-id bits.
  bool ok = !setOwner || ::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
  // The mask keeps the permission, set-id and sticky bits. Each call runs even after an earlier
  // one failed, and `ok` collects the results.
  ok = ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0 && ok;
  // UTIME_NOW sets the access time to now; the second entry sets the modification time given.
  const struct timespec times[2] = {{0, UTIME_NOW},
                                    {static_cast<time_t>(mtimeSeconds), static_cast<long>(mtimeNanoseconds)}};
  return ::futimens(fd_, times) == 0 && ok;
}

services::Status LastError(const std::string& context) {
  // errno is copied first because building the message may change it.
  const int err = errno;
  std::string message = context + ": " + std::strerror(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR: return services::Status::NotFound(std::move(message));
    case EACCES:
    case EPERM:
    case EROFS: return services::Status::AccessDenied(std::move(message));
    case EEXIST: return services::Status::Exists(std::move(message));
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return services::Status::NoSpace(std::move(message));
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return services::Status::Busy(std::move(message));
    default: return services::Status::IoError(std::move(message));
  }
}

services::Status ReplaceFileContents(const std::string& path, const std::string& bytes, uint32_t mode) {
  // mkstemp replaces the six X's and creates the file with mode 0600. It lies in the same folder
  // as `path`, so the rename stays within one file system.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return LastError("cannot create a file beside " + path);
  struct stat existing {};
  // stat follows a link, so an existing target's permission bits are kept; otherwise `mode` is
  // used.
  const mode_t finalMode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : mode;
  // File owns the descriptor from here, so each return path closes it.
  File out(fd, 0);
  if (::fchmod(fd, finalMode) != 0 || !out.WriteAll(bytes.data(), bytes.size()) || !out.Sync()) {
    const services::Status failed = LastError("cannot write " + path);
    // The handle is closed before the temporary file is unlinked.
    out = File();
    ::unlink(temp.c_str());
    return failed;
  }
  out = File();
  // rename replaces `path` in one step, so readers see either the old or the new content.
  if (::rename(temp.c_str(), path.c_str()) == 0) return services::Status::Ok();
  const services::Status failed = LastError("cannot replace " + path);
  ::unlink(temp.c_str());
  return failed;
}

bool CanWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool OnReadOnlyMount(const std::string& path) {
  struct statvfs fs {};
  // Both a failed statvfs and a writable mount give false.
  return ::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RemoveEntryNoFollow(const std::string& path, bool resetAttributes) {
  const NoFollowPath at(path);
  if (!at.ok()) return false;
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW looks at a link itself; a folder is refused before anything changes.
  if (::fstatat(at.dir(), at.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
  // The attribute reset is skipped for a link, and its failure leaves the entry in place.
  if (resetAttributes && !S_ISLNK(st.st_mode) && !SetDosAttributes(path, kAttrNormal)) return false;
  // unlinkat with flags 0 removes only non-folders.
  return ::unlinkat(at.dir(), at.name().c_str(), 0) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to, bool* exists) {
  *exists = false;
  // A hard link never replaces an existing name; the old name goes after.
  if (::link(from.c_str(), to.c_str()) != 0) {
    *exists = errno == EEXIST;
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

bool SyncFolder(const std::string& folder) {
  // O_DIRECTORY refuses anything but a folder; fsync on the folder's descriptor flushes its
  // entries.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ListOpenFolder(DIR* dir, const std::function<bool(const DirEntry&)>& visit) {
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = e->d_name;
    unsigned char type = e->d_type;
    // Some file systems leave d_type as DT_UNKNOWN; fstatat on the entry itself fills it in. Other
    // kinds map to DT_FIFO so all three flags stay false, and so do they when fstatat fails.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
      }
    }
    entry.isDirectory = type == DT_DIR;
    entry.isSymlink = type == DT_LNK;
    entry.isRegular = type == DT_REG;
    if (!visit(entry)) break;
  }
  ::closedir(dir);
  return true;
}

bool ListFolder(const std::string& folder, const std::function<bool(const DirEntry&)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  return ListOpenFolder(dir, visit);
}

}  // namespace platform
