/*
 * Answers questions about the running process from /proc/self/exe and the effective uid.
 */
#include "platform/SystemInfo.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string OwnExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink does not terminate the buffer, and a result that fills it may be truncated, so
  // failure and a full buffer both give empty.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  const std::string exe = OwnExecutablePath();
  const auto cut = exe.rfind('/');
  return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

bool IsAdministrator() { return ::geteuid() == 0; }

}  // namespace platform
