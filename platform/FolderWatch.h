// Which folder the user opened: the kernel's report that a folder was opened
// (listed, as a file manager or `ls` does).
//
// Two realisations, both event-driven (a thread blocked in poll(); nothing
// runs while nothing happens):
//   Fanotify  as root: one mark per file system of the roots (FAN_OPEN with
//             FAN_ONDIR; the mount where a file-system mark is refused), so
//             no per-folder setup whatever the number of folders. Opens by
//             this process and by the program's own executables (the
//             scanners beside it) are left out by the event's pid.
//   Inotify   as an ordinary user: an IN_OPEN watch on every folder below the
//             roots, added as folders appear (created or moved in) and
//             dropped as they go. Watches need no file descriptors. When the
//             kernel's watch limit is reached, `warning` is called once with
//             the setting that raises it, and the folders already watched
//             stay watched.
// Folders whose names begin with "." and links to folders are not followed,
// as the scanner's walk does not enter them. Reported folders are absolute
// and end with "/"; only folders below a root (or a root itself) are
// reported.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FolderWatchCallbacks {
  std::function<void(const std::string& folder)> opened;    // on the watch's thread
  std::function<void(const std::string& message)> warning;  // on the watch's thread
};

enum class FolderWatchKind { Fanotify, Inotify };

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  virtual FolderWatchKind Kind() const = 0;
  // Adds a root (a drive mounted later). Thread-safe.
  virtual void AddRoot(const std::string& root) = 0;
  // Waits until the roots given so far are watched; false on timeout.
  virtual bool WaitReady(std::chrono::milliseconds timeout) = 0;
  // Folders with an inotify watch (0 for fanotify).
  virtual size_t WatchedFolders() const = 0;
};

// An inotify watch over `roots`; null with `why` when it cannot start.
// `watchLimit` (tests) acts as a kernel limit of that many watches; 0 leaves
// only the kernel's.
std::unique_ptr<FolderWatch> StartInotifyWatch(const std::vector<std::string>& roots, FolderWatchCallbacks callbacks,
                                               std::string* why = nullptr, size_t watchLimit = 0);
// A fanotify watch over `roots`; null with `why` when the system refuses it
// (not root, or a kernel without it).
std::unique_ptr<FolderWatch> StartFanotifyWatch(const std::vector<std::string>& roots, FolderWatchCallbacks callbacks,
                                                std::string* why = nullptr);
// Fanotify where it is allowed, else inotify.
std::unique_ptr<FolderWatch> StartFolderWatch(const std::vector<std::string>& roots, FolderWatchCallbacks callbacks,
                                              std::string* why = nullptr);

// A scan's walk over a folder tree, announced for its life (in a file of the
// user's runtime folder), so that a guard of this user in any process leaves
// the folders that walk opens alone: the walk scans them anyway.
class AnnouncedWalk {
 public:
  explicit AnnouncedWalk(const std::string& root);
  ~AnnouncedWalk();
  AnnouncedWalk(const AnnouncedWalk&) = delete;
  AnnouncedWalk& operator=(const AnnouncedWalk&) = delete;

 private:
  std::string file_;
};

// True when a live process of this user is walking a tree that holds
// `folder` (announced by AnnouncedWalk).
bool InAnnouncedWalk(const std::string& folder);

}  // namespace platform
