/*
 * Home makes one TempHome on first call, first pointing TMPDIR at /dev/shm when that folder is
 * writable and searchable. MemoryFile keeps one memfd for the process, empties and rewrites it for
 * each input, and names it by its /proc/self/fd path.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace quelm::fuzz {

const quelm::test::TempHome& Home() {
  static const auto home = [] {
    if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    return std::make_unique<quelm::test::TempHome>();
  }();
  return *home;
}

std::string MemoryFile(std::string_view bytes) {
  static const int fd = ::memfd_create("quelmav-fuzz", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    // A write returning 0 would loop forever, so it aborts like an error.
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace quelm::fuzz
