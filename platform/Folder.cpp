/*
 * Keeps a folder open as a descriptor reached one part at a time with O_NOFOLLOW, so later work on
 * names inside it is done relative to that descriptor with the *at calls rather than through a
 * path. Open walks from "/" or "." and can create missing parts; OpenForWalk and OpenSubfolder
 * give readable handles for a tree walk. Handles from Open use O_PATH, which cannot be read or
 * flushed, so List and Sync open "." inside the folder for a handle of their own. Release hands
 * the descriptor to the caller, after which this object no longer closes it.
 */
#include "platform/Folder.h"

#include "platform/StatRecord.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

// Splits on "/" and drops empty parts. Example: "/a//b/" gives {"a", "b"}; the leading, doubled
// and trailing slashes yield nothing.
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t cut = path.find('/', start);
    if (cut == std::string::npos) cut = path.size();
    if (cut > start) parts.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
  return parts;
}

}  // namespace

Folder::~Folder() { Close(); }

Folder::Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Folder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// After Release the destructor leaves the descriptor alone; the caller must close it.
int Folder::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Folder Folder::Open(const std::string& path, bool create, uint32_t mode, services::Status* why) {
  auto fail = [why](services::Status status) {
    if (why) *why = std::move(status);
    return Folder();
  };
  if (path.empty()) {
    // errno is set as well, so a caller that reads errno sees a missing folder.
    errno = ENOENT;
    return fail(services::Status::NotFound("no folder was named"));
  }
  const bool absolute = path[0] == '/';
  // A path starting with "/" is walked from the root and any other from the working folder; O_PATH
  // needs no read permission on the folders passed through.
  Folder current(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.IsOpen()) return fail(LastError("cannot open " + std::string(absolute ? "/" : ".")));
  // `walked` only names the part that stopped the walk in messages. Example: "/srv/a" grows to
  // "/srv", then to "/srv/a".
  std::string walked = absolute ? "/" : "";
  for (const std::string& part : PartsOf(path)) {
    walked += part;
    int next = ::openat(current.fd_, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because the folder may have been created between the failed open and
      // mkdirat; the open below then decides.
      if (::mkdirat(current.fd_, part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return fail(LastError("cannot create the folder " + walked));
      }
      next = ::openat(current.fd_, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int err = errno;
      struct stat st {};
      // A link gives an error from the O_NOFOLLOW open; lstat-style fstatat tells that case apart
      // and reports it as access denied with errno ELOOP.
      if (::fstatat(current.fd_, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return fail(services::Status::AccessDenied(walked + " is a symbolic link; links are not followed here"));
      }
      // errno is restored because fstatat may have changed it before LastError reads it.
      errno = err;
      return fail(LastError("cannot open the folder " + walked));
    }
    // The move assignment closes the previous folder's handle, so only the deepest one stays open.
    current = Folder(next);
    walked += "/";
  }
  return current;
}

Folder Folder::OpenForWalk(const std::string& path) {
  // Unlike Open, this follows links anywhere in the path.
  return Folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Folder Folder::OpenSubfolder(const std::string& name) const {
  if (fd_ < 0) return Folder();
  // O_NOFOLLOW with O_DIRECTORY makes a link or non-folder at `name` fail.
  return Folder(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FileIdentity Folder::Identify() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return FileIdentity();
  return IdentityOf(st);
}

bool Folder::List(const std::function<bool(const DirEntry&)>& visit) const {
  if (fd_ < 0) return false;
  // A handle of its own: the listing moves its position and closes it, and
  // this folder's handle may be an O_PATH one.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The fresh handle passes to fdopendir and then to ListOpenFolder, which closes it; only a
  // failed fdopendir needs the close here.
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  return ListOpenFolder(dir, visit);
}

std::string Folder::Path() const {
  if (fd_ < 0) return {};
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link, target.data(), target.size());
  // A result filling the whole buffer may be cut off, and a target not starting with "/" is no
  // usable path, so both give an empty string.
  if (n <= 0 || static_cast<size_t>(n) >= target.size() || target[0] != '/') return {};
  target.resize(static_cast<size_t>(n));
  // The root "/" already ends with the slash and is returned as is.
  if (target.back() != '/') target += '/';
  return target;
}

File Folder::OpenForRead(const std::string& name) const {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat below then refuses
  // it.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return File();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // EISDIR for a folder, EINVAL for any other non-regular kind or a failed fstat.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return File();
  }
  return File(fd, static_cast<int64_t>(st.st_size));
}

File Folder::CreateNew(const std::string& name, uint32_t mode) const {
  // O_EXCL makes any existing entry fail, a link included.
  const int fd =
      ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return File();
  return File(fd, 0);
}

std::optional<FileIdentity> Folder::Identify(const std::string& name) const {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return IdentityOf(st);
}

FileStatus Folder::Stat(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FileStatus();
  return StatusOf(st);
}

bool Folder::Rename(const std::string& from, const std::string& to, bool replace, bool* exists) const {
  *exists = false;
  if (replace) return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
  // RENAME_NOREPLACE makes the kernel refuse an existing `to` in the same step as the rename.
  if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) {
    *exists = true;
    return false;
  }
  // EINVAL, ENOSYS or EOPNOTSUPP show the flag itself is unsupported; other errors stand, with
  // errno left set.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // File systems without the flag: a hard link never replaces a name.
  if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) == 0) {
    ::unlinkat(fd_, from.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) {
    *exists = true;
    return false;
  }
  // EPERM or EOPNOTSUPP show hard links are unsupported; other linkat errors stand.
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  // Nor hard links (FAT): look, then rename.
  struct stat st {};
  if (::fstatat(fd_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *exists = true;
    // errno is set to EEXIST to match the other refusals.
    errno = EEXIST;
    return false;
  }
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

// unlinkat with flags 0 never removes a folder, and a link is removed itself.
bool Folder::Remove(const std::string& name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool Folder::Sync() const {
  // The folder's own handle may be an O_PATH one, which fsync cannot use, so a readable handle is
  // opened on "." inside it.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace platform
