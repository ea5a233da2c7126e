/*
 * Thin wrappers over symlink, readlink and mkdtemp for the installer; failures come back as false,
 * nothing or an empty string rather than an error code.
 */
#include "platform/Links.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace platform {

bool CreateSymbolicLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

std::optional<std::string> SymbolicLinkTarget(const std::string& link) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // A target that fills the whole buffer may have been cut short, so it counts as a failure, like
  // a readlink error.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp makes the folder with mode 0700 and fails rather than reuse a name.
  if (::mkdtemp(buf.data()) == nullptr) return {};
  return std::string(buf.data()) + "/";
}

}  // namespace platform
