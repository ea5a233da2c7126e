// A folder opened one part at a time without following symbolic links, and
// the files in it.
//
// Everything done through an open Folder happens in that very folder, even
// when a folder on the way is swapped for a link after it was opened: this is
// how the program writes into or deletes from a place named by outside input
// (a quarantined file's source path) without being led elsewhere. Failures
// leave errno set for LastError, except where a Status is returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "services/Status.h"

namespace platform {

class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens `path` from the root (an absolute path) or the working folder, one
  // part at a time. A part that is a symbolic link, or no folder, fails. With
  // `create`, missing parts are created with `mode`. On failure `why` (when
  // given) says which part stopped the walk.
  static Folder Open(const std::string& path, bool create = false, uint32_t mode = 0755,
                     services::Status* why = nullptr);

  // Opens the folder at `path` for a walk. The path is taken as named: links
  // in it are followed (a folder the user names may be reached through one).
  static Folder OpenForWalk(const std::string& path);

  // The subfolder `name` of this very folder, for a walk. A link (even one
  // that replaced a folder a moment ago), or anything but a folder, fails.
  Folder OpenSubfolder(const std::string& name) const;

  bool IsOpen() const { return fd_ >= 0; }

  // Who this folder is; a default identity when it cannot be told.
  FileIdentity Identify() const;

  // Calls `visit` for each entry except "." and "..", in the order the file
  // system returns them, until `visit` returns false. False when the folder
  // cannot be listed.
  bool List(const std::function<bool(const DirEntry&)>& visit) const;

  // The folder's absolute path as the system names it (no links, no "." or
  // ".." parts), ending with "/"; empty when it cannot be told.
  std::string Path() const;

  // The regular file `name` in this folder, for reading; a link is refused.
  // The open is checked with one fstat, which also gives the size.
  File OpenForRead(const std::string& name) const;

  // A new file `name` in this folder with `mode`; it must not exist yet.
  File CreateNew(const std::string& name, uint32_t mode) const;

  // `name` itself (a link describes itself), or nothing when it is missing.
  std::optional<FileIdentity> Identify(const std::string& name) const;
  FileStatus Stat(const std::string& name) const;

  // Gives `from` the name `to`, both in this folder. Without `replace` an
  // existing `to` is kept: false, with `exists` set.
  bool Rename(const std::string& from, const std::string& to, bool replace, bool* exists) const;

  // Removes the file or link `name` (never a link's target, never a folder).
  bool Remove(const std::string& name) const;

  // Flushes the folder's entries to the disk.
  bool Sync() const;

  // Gives up the open handle to the caller (platform/ internal use).
  int Release();

 private:
  explicit Folder(int fd) : fd_(fd) {}
  void Close();

  int fd_ = -1;
};

}  // namespace platform
