// Drive arrivals: the mount table watched for new mounts of removable drives.
//
// The table (/proc/self/mountinfo) is read again each time the kernel marks
// it changed (poll() wakes with POLLPRI); mount points that were not in the
// previous reading and whose drive is removable (platform/Drives.h) are
// arrivals. Removals and other mounts report nothing. The table source is
// injectable: tests hand in the texts and call Changed() themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Drives.h"

namespace platform {

// The roots in `after` of removable drives whose roots are not in `before`.
std::vector<std::string> NewRemovableRoots(const std::vector<Drive>& before, const std::vector<Drive>& after);

class MountWatch {
 public:
  using Arrival = std::function<void(const std::string& root)>;
  using TableReader = std::function<std::string()>;

  // Reads the table once (the drives already there are no arrivals).
  // `read` empty: /proc/self/mountinfo; `sysBlock` empty: /sys/dev/block.
  MountWatch(Arrival arrival, TableReader read = {}, std::string sysBlock = {});
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;

  // Starts the thread that waits for the kernel's change notice (only with
  // the real table). False when the table cannot be watched.
  bool Start();
  // Reads the table again and reports the arrivals (the thread calls this;
  // tests call it directly).
  void Changed();

 private:
  Arrival arrival_;
  TableReader read_;
  std::string sysBlock_;
  std::vector<Drive> drives_;
  int stop_ = -1;
  std::thread thread_;
};

}  // namespace platform
