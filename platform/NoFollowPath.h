// A path opened one folder at a time without following symbolic links: the
// folder that holds the last part, as an open handle, and the last part's
// name. Operations through it act on the path itself, even when a folder on
// the way was swapped for a link after the path was found. Linux-only,
// internal to platform/.
#pragma once

#include <string>

namespace platform {

class NoFollowPath {
 public:
  explicit NoFollowPath(const std::string& path);
  ~NoFollowPath();
  NoFollowPath(const NoFollowPath&) = delete;
  NoFollowPath& operator=(const NoFollowPath&) = delete;

  // False when a folder on the way is missing, is a link, or is no folder.
  bool ok() const { return dir_ >= 0 && !name_.empty(); }
  int dir() const { return dir_; }
  const std::string& name() const { return name_; }

 private:
  int dir_ = -1;
  std::string name_;
};

}  // namespace platform
