#include "platform/FolderWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/Drives.h"
#include "platform/StateRoot.h"
#include "platform/SystemInfo.h"
#include "platform/UniqueFd.h"

namespace platform {
namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// True when `folder` (with "/") is a root or lies below one, without a part
// beginning with "." below that root.
bool BelowRoots(const std::string& folder, const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    if (folder.compare(0, root.size(), root) != 0) continue;
    if (folder.find("/.", root.size() - 1) == std::string::npos) return true;
  }
  return false;
}

// The thread that waits for events of `fd` and for the stop signal; the
// derived watch reads the events.
class PollingWatch : public FolderWatch {
 public:
  PollingWatch(int fd, FolderWatchCallbacks callbacks)
      : fd_(fd), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), callbacks_(std::move(callbacks)) {}

  ~PollingWatch() override { Stop(); }

  bool WaitReady(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(readyMutex_);
    return readyWake_.wait_for(lock, timeout, [this] { return ready_; });
  }

 protected:
  void Start() {
    thread_ = std::thread([this] {
      Prepare();
      {
        std::lock_guard lock(readyMutex_);
        ready_ = true;
      }
      readyWake_.notify_all();
      Loop();
    });
  }
  // Called by the derived destructor first: its members go before ours.
  void Stop() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }
  virtual void Prepare() {}
  virtual void ReadEvents() = 0;
  void Opened(const std::string& folder) {
    if (callbacks_.opened) callbacks_.opened(folder);
  }
  void Warn(const std::string& message) {
    if (callbacks_.warning) callbacks_.warning(message);
  }

  UniqueFd fd_;

 private:
  void Loop() {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) ReadEvents();
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    }
  }

  UniqueFd stop_;
  FolderWatchCallbacks callbacks_;
  std::thread thread_;
  std::mutex readyMutex_;
  std::condition_variable readyWake_;
  bool ready_ = false;
};

// ---------------------------------------------------------------- inotify

constexpr uint32_t kInotifyMask = IN_OPEN | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

class InotifyWatch final : public PollingWatch {
 public:
  InotifyWatch(int fd, std::vector<std::string> roots, FolderWatchCallbacks callbacks, size_t watchLimit)
      : PollingWatch(fd, std::move(callbacks)), initialRoots_(std::move(roots)), watchLimit_(watchLimit) {
    Start();
  }
  ~InotifyWatch() override { Stop(); }

  FolderWatchKind Kind() const override { return FolderWatchKind::Inotify; }
  size_t WatchedFolders() const override {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  void AddRoot(const std::string& root) override {
    std::lock_guard lock(mutex_);
    Walk(WithSlash(root), -1, "");
  }

 private:
  // A watched folder: its parent's watch (-1 for a root, whose name is its
  // whole path) and its name there. Paths are put together on demand, so a
  // renamed folder needs one entry changed, and its subfolders none.
  struct Entry {
    int parent;
    ino_t inode;
    std::string name;
  };

  void Prepare() override {
    std::lock_guard lock(mutex_);
    for (const auto& root : initialRoots_) Walk(WithSlash(root), -1, "");
  }

  std::string PathOf(int wd) const {
    const auto it = entries_.find(wd);
    if (it == entries_.end()) return {};
    if (it->second.parent < 0) return it->second.name;
    const std::string parent = PathOf(it->second.parent);
    return parent.empty() ? std::string() : parent + it->second.name + "/";
  }

  void Walk(const std::string& path, int parent, const std::string& name) {
    limitReached_ = false;
    AddTree(path, parent, name);
  }

  // Watches `path` and every folder below it. The folder is opened before
  // its watch is added, so this walk reports no opens of its own.
  void AddTree(const std::string& path, int parent, const std::string& name) {
    if (limitReached_) return;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    const bool full = watchLimit_ > 0 && entries_.size() >= watchLimit_;
    if (full) errno = ENOSPC;
    const int wd = full ? -1 : ::inotify_add_watch(fd_.get(), path.c_str(), kInotifyMask);
    if (wd < 0) {
      if (errno == ENOSPC) ReportLimit();
      ::closedir(dir);
      return;
    }
    struct stat st {};
    ::fstat(::dirfd(dir), &st);
    const auto [it, added] = entries_.try_emplace(wd, Entry{parent, st.st_ino, parent < 0 ? path : name});
    if (!added) {
      // Already watched: a folder moved within the tree keeps its watch, and
      // opening it above was reported; that report is this watch's own.
      ++ownOpens_[wd];
      it->second.parent = parent;
      it->second.name = parent < 0 ? path : name;
      ::closedir(dir);
      return;
    }
    if (parent < 0) roots_.push_back(path);
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      bool folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat child {};
        folder = ::fstatat(::dirfd(dir), e->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(child.st_mode);
      }
      if (folder) AddTree(path + e->d_name + "/", wd, e->d_name);
      if (limitReached_) break;
    }
    ::closedir(dir);
  }

  // Stops the walk under way; the warning is given once per watch.
  void ReportLimit() {
    limitReached_ = true;
    if (warned_) return;
    warned_ = true;
    std::string limit = "?";
    std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;
    Warn("The guard watches " + std::to_string(entries_.size()) +
         " folders: the system's limit of inotify watches (fs.inotify.max_user_watches = " + limit +
         ") is reached, so folders beyond them are not watched. Raise it with: "
         "sudo sysctl fs.inotify.max_user_watches=1048576");
  }

  void ReadEvents() override {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      std::vector<std::string> opened;
      {
        std::lock_guard lock(mutex_);
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          Handle(*e, &opened);
        }
      }
      for (const auto& folder : opened) Opened(folder);
    }
  }

  void Handle(const inotify_event& e, std::vector<std::string>* opened) {
    if (e.mask & IN_IGNORED) {
      entries_.erase(e.wd);
      ownOpens_.erase(e.wd);
      return;
    }
    if (!(e.mask & IN_ISDIR)) return;
    if ((e.mask & IN_OPEN) && e.len == 0) {
      if (const auto own = ownOpens_.find(e.wd); own != ownOpens_.end()) {
        if (--own->second == 0) ownOpens_.erase(own);
        return;
      }
      const auto it = entries_.find(e.wd);
      const std::string path = PathOf(e.wd);
      struct stat st {};
      // A folder moved out of the tree keeps its watch; its old path must
      // still lead to it.
      if (it == entries_.end() || path.empty() || ::stat(path.c_str(), &st) != 0 || st.st_ino != it->second.inode) {
        return;
      }
      opened->push_back(path);
      return;
    }
    if ((e.mask & (IN_CREATE | IN_MOVED_TO)) && e.len > 0 && e.name[0] != '.') {
      const std::string parent = PathOf(e.wd);
      if (!parent.empty()) Walk(parent + e.name + "/", e.wd, e.name);
    }
  }

  std::vector<std::string> initialRoots_;
  size_t watchLimit_;
  mutable std::mutex mutex_;
  std::unordered_map<int, Entry> entries_;
  std::unordered_map<int, int> ownOpens_;  // opens of watched folders by this watch, not yet read back
  std::vector<std::string> roots_;
  bool limitReached_ = false;  // during one walk
  bool warned_ = false;
};

// ---------------------------------------------------------------- fanotify

// The program's own executables (this one and the scanners beside it):
// their opens are not the user's.
class OwnPrograms {
 public:
  OwnPrograms() : folder_(ProgramFolder()) {}
  bool Ours(int pid) {
    if (pid == self_) return true;
    if (const auto it = known_.find(pid); it != known_.end()) return it->second;
    if (known_.size() > 4096) known_.clear();
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    bool ours = false;
    if (n > 0 && !folder_.empty()) {
      const std::string exe(target, static_cast<size_t>(n));
      ours = exe.compare(0, folder_.size(), folder_) == 0 && exe.compare(folder_.size(), 7, "quelmav") == 0 &&
             exe.find('/', folder_.size()) == std::string::npos;
    }
    known_[pid] = ours;
    return ours;
  }

 private:
  int self_ = ::getpid();
  std::string folder_;
  std::unordered_map<int, bool> known_;
};

// Two ways to learn which object an event is about. With file identifiers
// (FAN_REPORT_FID) the kernel opens nothing for an event: the opens of
// files, which are most events, cost only their record, and a folder is
// opened by its handle when its event comes. Without them (older kernels,
// file systems without file handles) every event carries an open
// descriptor.
// FAN_MARK_IGNORE | FAN_MARK_IGNORED_SURV_MODIFY, spelled out for headers
// older than Linux 6.0.
constexpr unsigned kIgnoreSurvivingModify = 0x400 | FAN_MARK_IGNORED_SURV_MODIFY;

class FanotifyWatch final : public PollingWatch {
 public:
  FanotifyWatch(int fd, bool fid, FolderWatchCallbacks callbacks) : PollingWatch(fd, std::move(callbacks)), fid_(fid) {}
  ~FanotifyWatch() override { Stop(); }

  FolderWatchKind Kind() const override { return FolderWatchKind::Fanotify; }
  size_t WatchedFolders() const override { return 0; }

  bool Mark(const std::string& root, std::string* why) {
    const uint64_t mask = FAN_OPEN | FAN_ONDIR;
    unsigned kind = FAN_MARK_FILESYSTEM;
    if (::fanotify_mark(fd_.get(), FAN_MARK_ADD | kind, mask, AT_FDCWD, root.c_str()) != 0) {
      kind = FAN_MARK_MOUNT;
      if (::fanotify_mark(fd_.get(), FAN_MARK_ADD | kind, mask, AT_FDCWD, root.c_str()) != 0) {
        if (why) *why = "cannot watch " + root + ": " + std::strerror(errno);
        return false;
      }
    }
    // The opens of files are dropped by the kernel itself where it can
    // (since Linux 6.0: an ignore mask without FAN_ONDIR ignores only
    // non-folders); elsewhere they are read and passed over here.
    ::fanotify_mark(fd_.get(), FAN_MARK_ADD | kind | kIgnoreSurvivingModify, FAN_OPEN, AT_FDCWD, root.c_str());
    std::lock_guard lock(mutex_);
    roots_.push_back(WithSlash(root));
    struct statfs fs {};
    if (fid_ && ::statfs(root.c_str(), &fs) == 0) {
      // A fixed drive's root stays open; a removable drive's is opened per
      // event, so that the guard never keeps it from being unmounted.
      std::shared_ptr<UniqueFd> open;
      if (GetDriveType(DriveRootOf(root)) != DriveType::Removable) {
        open = std::make_shared<UniqueFd>(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      }
      mounts_.push_back({fs.f_fsid, root, open});
    }
    return true;
  }
  void AddRoot(const std::string& root) override { Mark(root, nullptr); }
  void Begin() { Start(); }

 private:
  // A handle is opened relative to a folder of its file system: the root.
  struct Mount {
    fsid_t fsid;
    std::string root;
    std::shared_ptr<UniqueFd> open;  // null: opened for each event
  };

  void ReadEvents() override {
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      // Events that carry a file handle have the handle's length, so the
      // next event need not be aligned: each header is copied out.
      size_t offset = 0;
      const size_t got = static_cast<size_t>(n);
      while (got - offset >= sizeof(fanotify_event_metadata)) {
        fanotify_event_metadata m;
        std::memcpy(&m, buffer + offset, sizeof m);
        if (m.event_len < sizeof m || m.event_len > got - offset) break;
        // Who opened it is asked last: most folders opened on a file
        // system lie outside the roots.
        if (m.fd >= 0) {
          UniqueFd file(m.fd);
          if (m.vers == FANOTIFY_METADATA_VERSION) Report(m.fd, m.pid, true);
        } else if (m.vers == FANOTIFY_METADATA_VERSION && (m.mask & FAN_ONDIR)) {
          ReportByHandle(m, buffer + offset);
        }
        offset += m.event_len;
      }
    }
  }

  // `event` is the whole event that `m` heads, as read (not aligned).
  void ReportByHandle(const fanotify_event_metadata& m, const char* event) {
    fanotify_event_info_fid info;
    if (m.event_len < sizeof m + sizeof info + sizeof(file_handle)) return;
    std::memcpy(&info, event + sizeof m, sizeof info);
    if (info.hdr.info_type != FAN_EVENT_INFO_TYPE_FID) return;
    const char* handleBytes = event + sizeof m + sizeof info;
    const size_t room = m.event_len - sizeof m - sizeof info;
    union {
      file_handle header;
      unsigned char bytes[sizeof(file_handle) + MAX_HANDLE_SZ];
    } handle;
    std::memcpy(&handle.header, handleBytes, sizeof(file_handle));
    if (handle.header.handle_bytes > MAX_HANDLE_SZ || sizeof(file_handle) + handle.header.handle_bytes > room) return;
    std::memcpy(handle.bytes, handleBytes, sizeof(file_handle) + handle.header.handle_bytes);
    std::string root;
    std::shared_ptr<UniqueFd> open;
    {
      std::lock_guard lock(mutex_);
      for (const auto& mt : mounts_) {
        if (std::memcmp(&mt.fsid, &info.fsid, sizeof mt.fsid) != 0) continue;
        root = mt.root;
        open = mt.open;
      }
    }
    if (root.empty()) return;
    const UniqueFd opened(open ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int mount = open ? open->get() : opened.get();
    if (mount < 0) return;
    UniqueFd folder(::open_by_handle_at(mount, &handle.header, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) Report(folder.get(), m.pid, false);
  }

  // The folder that `fd` is open on, when it lies below a root and `pid` is
  // not one of the program's own.
  void Report(int fd, int pid, bool check) {
    struct stat st {};
    if (check && (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) return;
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
    if (len <= 0) return;
    const std::string folder = WithSlash(std::string(target, static_cast<size_t>(len)));
    bool below;
    {
      std::lock_guard lock(mutex_);
      below = BelowRoots(folder, roots_);
    }
    if (below && !own_.Ours(pid)) Opened(folder);
  }

  bool fid_;
  std::mutex mutex_;
  std::vector<std::string> roots_;
  std::vector<Mount> mounts_;
  OwnPrograms own_;
};

}  // namespace

std::unique_ptr<FolderWatch> StartInotifyWatch(const std::vector<std::string>& roots, FolderWatchCallbacks callbacks,
                                               std::string* why, size_t watchLimit) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    if (why) *why = std::string("inotify is not available: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<InotifyWatch>(fd, roots, std::move(callbacks), watchLimit);
}

std::unique_ptr<FolderWatch> StartFanotifyWatch(const std::vector<std::string>& roots, FolderWatchCallbacks callbacks,
                                                std::string* why) {
  for (const bool fid : {true, false}) {
    const unsigned flags = FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | (fid ? FAN_REPORT_FID : 0);
    const int fd = ::fanotify_init(flags, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (why) *why = std::string("fanotify is not available: ") + std::strerror(errno);
      continue;
    }
    auto watch = std::make_unique<FanotifyWatch>(fd, fid, callbacks);
    bool marked = true;
    for (const auto& root : roots) marked = marked && watch->Mark(root, why);
    if (!marked) continue;
    watch->Begin();
    return watch;
  }
  return nullptr;
}

std::unique_ptr<FolderWatch> StartFolderWatch(const std::vector<std::string>& roots, FolderWatchCallbacks callbacks,
                                              std::string* why) {
  if (IsAdministrator()) {
    if (auto watch = StartFanotifyWatch(roots, callbacks, nullptr)) return watch;
  }
  return StartInotifyWatch(roots, std::move(callbacks), why);
}

// ---------------------------------------------------------------- walks

namespace {

std::string WalksFolder() { return RuntimeFolder() + "walks/"; }

std::atomic<int> g_walkSerial{0};

}  // namespace

AnnouncedWalk::AnnouncedWalk(const std::string& root) {
  if (!EnsureFolder(WalksFolder(), 0700)) return;
  file_ = WalksFolder() + std::to_string(::getpid()) + "-" + std::to_string(++g_walkSerial);
  std::ofstream(file_) << WithSlash(root);
}

AnnouncedWalk::~AnnouncedWalk() {
  if (!file_.empty()) ::unlink(file_.c_str());
}

bool InAnnouncedWalk(const std::string& folder) {
  const std::string path = WithSlash(folder);
  // The announcements themselves: reading them opens that folder.
  if (path.compare(0, RuntimeFolder().size(), RuntimeFolder()) == 0) return true;
  const std::string dirPath = WalksFolder();
  DIR* dir = ::opendir(dirPath.c_str());
  if (!dir) return false;
  bool inside = false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string file = dirPath + e->d_name;
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
      ::unlink(file.c_str());  // left by a walk that ended without tidying up
      continue;
    }
    std::string root;
    std::getline(std::ifstream(file), root);
    if (!root.empty() && path.compare(0, root.size(), root) == 0) {
      inside = true;
      break;
    }
  }
  ::closedir(dir);
  return inside;
}

}  // namespace platform
