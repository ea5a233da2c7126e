// Files and folders as the rest of the program needs them.
//
// Paths are UTF-8 and opened exactly as given. No function here throws;
// failures come back as false, -1 or a closed File.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "services/Status.h"

namespace platform {

struct FileStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;
  bool isSymlink = false;  // only reported when links are not followed
  int64_t size = 0;
  uint32_t mode = 0;       // permission bits
};

// Who a file is and how it stands: the identity (device and inode) and the
// size and modification time that show a change, with its mode and owner.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  uint32_t mode = 0;  // permission bits
  uint32_t owner = 0;
  uint32_t group = 0;

  bool SameFile(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
  bool Unchanged(const FileIdentity& o) const {
    return SameFile(o) && size == o.size && mtimeSeconds == o.mtimeSeconds && mtimeNanoseconds == o.mtimeNanoseconds;
  }
};

// stat(2) of `path`; with followLinks false a symbolic link describes itself.
FileStatus StatPath(const std::string& path, bool followLinks = true);

// An open file. Move-only; closes on destruction.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file for reading. Folders, devices and pipes are
  // refused (opening them must never block or read forever). The size is
  // taken once, at the open.
  static File OpenForRead(const std::string& path);

  // OpenForRead without following a symbolic link anywhere on the path, and
  // without opening anything but a regular file: the entry is looked at
  // before the open (opening a device may act on it) and the open handle is
  // checked to be that same file.
  static File OpenRegularNoFollow(const std::string& path);

  // Creates a new file that must not exist yet, never through a link, with
  // `mode`.
  static File CreateNew(const std::string& path, uint32_t mode);

  // Opens a regular file for appending, creating it with `mode` if missing.
  static File OpenForAppend(const std::string& path, uint32_t mode = 0644);


  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const { return size_; }

  // Reads up to n bytes at offset; returns the count read (short only at the
  // end of the file) or -1 on an error.
  int64_t ReadAt(int64_t offset, void* buffer, size_t n) const;

  // Where the next stored bytes of a sparse file begin, at or after
  // `offset`: the bytes before are a hole that reads as zeros. `offset`
  // itself when the file system does not tell holes apart; the end of the
  // file when only a hole follows.
  int64_t NextData(int64_t offset) const;
  // Where the hole after the stored bytes at `offset` begins (the end of the
  // file when no hole follows).
  int64_t NextHole(int64_t offset) const;

  // Writes all n bytes at the current position; false on any failure.
  bool WriteAll(const void* data, size_t n);

  // Flushes the file's data to the disk.
  bool Sync();

  // Cuts the file to `size` bytes.
  bool Truncate(int64_t size);

  // The file as it stands now; a default identity when it cannot be read.
  FileIdentity Identify() const;

  // A `user.` extended attribute of the file: false (or nothing) when the
  // file system keeps none or the attribute is missing.
  bool SetExtendedAttribute(const std::string& name, const std::string& value);
  std::optional<std::string> ExtendedAttribute(const std::string& name) const;

  // Sets the permission bits, the owner (when `setOwner`; only an
  // administrator may give a file away) and the modification time. False
  // when a step failed; the steps after it still run.
  bool SetModeOwnerTime(uint32_t mode, bool setOwner, uint32_t owner, uint32_t group, int64_t mtimeSeconds,
                        int64_t mtimeNanoseconds);

 private:
  friend services::Status ReplaceFileContents(const std::string&, const std::string&, uint32_t);
  friend class Folder;
  explicit File(int fd, int64_t size) : fd_(fd), size_(size) {}
  // Opens with these flags and keeps the handle only for a regular file.
  static File OpenRegular(const std::string& path, int flags, uint32_t mode);
  void Close();

  int fd_ = -1;
  int64_t size_ = 0;
};

// The last failed system call of this thread as a status: its kind from
// errno, and "`context`: <the system's description>" as the message
// ("cannot create a container: No space left on device").
services::Status LastError(const std::string& context);

// Replaces the content of `path` all at once: the bytes go to a new file
// beside it, which is flushed and renamed over `path` only when complete, so
// a failure at any step leaves `path` as it was. A new file gets `mode`; an
// existing one keeps its permissions.
services::Status ReplaceFileContents(const std::string& path, const std::string& bytes, uint32_t mode);

// True when the path may be opened for writing by this process (its
// permissions allow it and its file system is not mounted read-only).
bool CanWrite(const std::string& path);

// True when the file system holding `path` is mounted read-only.
bool OnReadOnlyMount(const std::string& path);

// Removes a file or a symbolic link (never its target).
bool RemoveFile(const std::string& path);

// Gives the file at `from` the name `to` only if `to` does not exist yet;
// `from` is then removed. False (and nothing changed) when `to` exists or
// the rename fails; `exists` tells the first case apart.
bool RenameNoReplace(const std::string& from, const std::string& to, bool* exists);

// Flushes a folder's entries (after a rename into it) to the disk.
bool SyncFolder(const std::string& folder);

// Removes the file or link at `path` itself, walking its folders without
// following links. With `resetAttributes` a file's attributes are set to
// normal first, and a failure to do so leaves it in place. Folders are not
// removed. True when the entry is gone.
bool RemoveEntryNoFollow(const std::string& path, bool resetAttributes);

// Removes an empty folder.
bool RemoveFolder(const std::string& path);

// Renames within one file system, replacing `to` if it exists.
bool RenamePath(const std::string& from, const std::string& to);

// An entry as the folder listing gives it. The type comes from the listing
// where the file system reports it (no stat of its own); a link is never
// followed, so a link to a folder is not a folder here.
struct DirEntry {
  std::string name;
  bool isDirectory = false;
  bool isSymlink = false;
  bool isRegular = false;  // neither: a device, a pipe or a socket
};

// Calls `visit` for each entry of `folder` except "." and "..", in the order
// the file system returns them, until `visit` returns false. Returns false
// when the folder cannot be opened.
bool ListFolder(const std::string& folder, const std::function<bool(const DirEntry&)>& visit);

}  // namespace platform
