/*
 * Reports removable drives as they get mounted by reading the mount table again whenever the
 * kernel marks it changed. The constructor takes a first reading into drives_. Changed() parses
 * the table again, compares it with that reading through NewRemovableRoots, stores the new reading
 * and reports each new root through arrival_. Start() runs a poll loop on the table's file and an
 * eventfd. The destructor writes to the eventfd to end that loop, then joins the thread.
 */
#include "platform/MountWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {
namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";

std::string ReadMountInfo() {
  std::ifstream in(kMountInfo);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::string> NewRemovableRoots(const std::vector<Drive>& before, const std::vector<Drive>& after) {
  std::set<std::string> known;
  for (const auto& d : before) known.insert(d.root);
  std::vector<std::string> roots;
  for (const auto& d : after) {
    // Only roots absent from `before` count; a root listed twice in `after` is returned twice.
    if (d.type == DriveType::Removable && !known.count(d.root)) roots.push_back(d.root);
  }
  return roots;
}

MountWatch::MountWatch(Arrival arrival, TableReader read, std::string sysBlock)
    : arrival_(std::move(arrival)),
      read_(read ? std::move(read) : TableReader(ReadMountInfo)),
      sysBlock_(sysBlock.empty() ? "/sys/dev/block" : std::move(sysBlock)),
      drives_(ParseMountTable(read_(), sysBlock_)) {}

MountWatch::~MountWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (stop_ >= 0) ::close(stop_);
}

bool MountWatch::Start() {
  if (thread_.joinable()) return true;
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_ < 0) return false;
  const int table = ::open(kMountInfo, O_RDONLY | O_CLOEXEC);
  if (table < 0) return false;
  thread_ = std::thread([this, table] {
    // POLLPRI on the table signals a change; the eventfd becomes readable when the destructor
    // writes to it.
    pollfd fds[2] = {{table, POLLPRI, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // A stop request wins over a pending change.
      if (fds[1].revents) break;
      if (fds[0].revents & (POLLPRI | POLLERR)) {
        // The notice stays raised until the table is read from the start.
        char buffer[4096];
        ::lseek(table, 0, SEEK_SET);
        while (::read(table, buffer, sizeof buffer) > 0) {
        }
        Changed();
      }
    }
    ::close(table);
  });
  return true;
}

void MountWatch::Changed() {
  std::vector<Drive> now = ParseMountTable(read_(), sysBlock_);
  const std::vector<std::string> arrived = NewRemovableRoots(drives_, now);
  // The new reading is stored before the roots are reported, so the next change is compared with
  // it.
  drives_ = std::move(now);
  for (const auto& root : arrived) arrival_(root);
}

}  // namespace platform
