/*
 * Splits a path into its parent folder, opened as a handle through Folder::Open, and its last
 * name; trailing slashes are ignored, so "/a/b/" gives folder "/a" and name "b".
 */
#include "platform/NoFollowPath.h"

#include <unistd.h>

#include "platform/Folder.h"

namespace platform {

NoFollowPath::NoFollowPath(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return;
  const size_t cut = path.rfind('/', end);
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  dir_ = Folder::Open(folder).Release();
  if (dir_ >= 0) name_ = path.substr(start, end + 1 - start);
}

NoFollowPath::~NoFollowPath() {
  if (dir_ >= 0) ::close(dir_);
}

}  // namespace platform
