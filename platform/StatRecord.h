// A stat(2) record as the program's types. Internal to platform/.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <functional>

#include "platform/FileSystem.h"

namespace platform {

inline FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.mtimeNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  id.mode = static_cast<uint32_t>(st.st_mode & 07777);
  id.owner = static_cast<uint32_t>(st.st_uid);
  id.group = static_cast<uint32_t>(st.st_gid);
  return id;
}

inline FileStatus StatusOf(const struct stat& st) {
  FileStatus s;
  s.exists = true;
  s.isDirectory = S_ISDIR(st.st_mode);
  s.isRegular = S_ISREG(st.st_mode);
  s.isSymlink = S_ISLNK(st.st_mode);
  s.size = static_cast<int64_t>(st.st_size);
  s.mode = static_cast<uint32_t>(st.st_mode & 07777);
  return s;
}

// Lists the open `dir` as ListFolder does, and closes it.
bool ListOpenFolder(DIR* dir, const std::function<bool(const DirEntry&)>& visit);

}  // namespace platform
