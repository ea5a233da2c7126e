#include "platform/NoFollowPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace platform {

NoFollowPath::NoFollowPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t cut = path.find('/', start);
    if (cut == std::string::npos) cut = path.size();
    if (cut > start) parts.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
  if (parts.empty()) return;
  dir_ = ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; dir_ >= 0 && i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir_, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir_);
    dir_ = next;
  }
  if (dir_ >= 0) name_ = parts.back();
}

NoFollowPath::~NoFollowPath() {
  if (dir_ >= 0) ::close(dir_);
}

}  // namespace platform
