/*
 * Starts a program through a double fork, so it runs in its own session with no parent waiting on
 * it, and learns through a close-on-exec pipe whether the exec worked.
 */
#include "platform/Launcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

bool StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> words;
  for (const auto& a : argv) words.push_back(const_cast<char*>(a.c_str()));
  words.push_back(nullptr);
  // The grandchild reports a failed exec through the pipe (closed on exec).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      ::execv(words[0], words.data());
      const char failed = 1;
      [[maybe_unused]] ssize_t n = ::write(report[1], &failed, 1);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  char failed = 0;
  const ssize_t n = ::read(report[0], &failed, 1);
  ::close(report[0]);
  // The read returns 0 once every write end is closed, which a successful exec does; a failed exec
  // writes one byte first.
  return n == 0;
}

}  // namespace platform
