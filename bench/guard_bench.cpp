// The guard's costs, measured on this machine:
//
//   1. reaction: from a folder listing (opendir + readdir, as `ls` does) to
//      the detection of the file inside it, over 200 folders: median and
//      95th percentile (goal: median under 20 ms), for the inotify watch and,
//      as root, for the fanotify watch;
//   2. idle cost: the CPU time the process uses while the guard watches and
//      nothing happens, over 60 s (goal: under 0.1 s);
//   3. many folders: the start-up time and memory of the inotify watch over
//      a generated tree of 250,000 folders; for fanotify, which needs no
//      per-folder setup, its start-up and the cost of the events it must
//      read for every file opened on the watched file system.
//
//   quelm_guard_bench [--idle-seconds N] [--folders N] [--tree-parent DIR]
//
// The many-folder tree is made below DIR (default /dev/shm where it exists:
// a memory file system, so that making 250,000 folders takes seconds, not
// the minutes a busy disk needs; the watch's costs do not depend on it).
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guard/GuardRunner.h"
#include "platform/FolderWatch.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void List(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  while (dir && ::readdir(dir)) {
  }
  if (dir) ::closedir(dir);
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// Objects and object size of a kernel slab cache (root only); {-1, 0} when unknown.
std::pair<long, long> Slab(const std::string& name) {
  std::ifstream in("/proc/slabinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string n;
    long active = 0, total = 0, size = 0;
    if (words >> n >> active >> total >> size && n == name) return {active, size};
  }
  return {-1, 0};
}

class AnswerIgnore final : public mGuard::AlertPort {
 public:
  void ShowAlert(const mGuard::AlertFields&) override { engine->Answer(mGuard::Choice::Ignore); }
  mGuard::GuardEngine* engine = nullptr;
};

class Timestamps final : public mGuard::RunnerEvents {
 public:
  void Detected(const mGuard::AlertFields& f) override {
    std::lock_guard lock(mutex);
    seen[f.FilePath] = Clock::now();
    wake.notify_all();
  }
  bool WaitFor(const std::string& path, Clock::time_point* at) {
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, 5s, [&] { return seen.count(path) > 0; })) return false;
    *at = seen[path];
    return true;
  }
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, Clock::time_point> seen;
};

// A child process that lists the folders it is sent, one per line: the
// fanotify watch leaves this process's own opens out.
class Lister {
 public:
  Lister() {
    int toChild[2];
    if (::pipe(toChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      FILE* in = ::fdopen(toChild[0], "r");
      char line[4096];
      while (std::fgets(line, sizeof line, in)) {
        line[std::strcspn(line, "\n")] = 0;
        List(line);
      }
      ::_exit(0);
    }
    ::close(toChild[0]);
    out_ = toChild[1];
  }
  ~Lister() {
    ::close(out_);
    ::waitpid(pid_, nullptr, 0);
  }
  void Send(const std::string& folder) {
    const std::string line = folder + "\n";
    [[maybe_unused]] ssize_t n = ::write(out_, line.data(), line.size());
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

void Percentiles(const char* what, std::vector<double> ms, int missed) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) {
    std::printf("%s: no detection arrived (%d missed)\n", what, missed);
    return;
  }
  const double median = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  std::printf("%s: %zu folders, median %.2f ms, 95th percentile %.2f ms, max %.2f ms%s%s\n", what, ms.size(), median,
              p95, ms.back(), missed ? ", missed " : "", missed ? std::to_string(missed).c_str() : "");
  std::printf("  goal median < 20 ms: %s\n", median < 20 ? "met" : "NOT met");
}

void Reaction(quelm::test::EngineSandbox& sandbox, bool fanotify) {
  const std::string root = sandbox.MakeFolder(fanotify ? "reaction-fan" : "reaction") + "/";
  std::vector<std::string> folders;
  for (int i = 0; i < 200; ++i) {
    const std::string f = root + "f" + std::to_string(i) + "/";
    std::filesystem::create_directories(f);
    for (int j = 0; j < 5; ++j) std::ofstream(f + "clean" + std::to_string(j) + ".txt") << "clean file " << j;
    std::ofstream(f + "eicar.com") << quelm::test::kEicar;
    folders.push_back(f);
  }
  AnswerIgnore alert;
  Timestamps events;
  mGuard::GuardRunner runner(sandbox.Context(), alert, &events);
  alert.engine = &runner.Engine();
  runner.Engine().ActivateGuard();
  std::string why;
  platform::FolderWatchCallbacks callbacks{[&](const std::string& f) { runner.FolderOpened(f); }, {}};
  auto watch = fanotify ? platform::StartFanotifyWatch({root}, callbacks, &why)
                        : platform::StartInotifyWatch({root}, callbacks, &why);
  if (!watch) {
    std::printf("reaction (%s): not measured: %s\n", fanotify ? "fanotify" : "inotify", why.c_str());
    return;
  }
  watch->WaitReady(60s);
  std::unique_ptr<Lister> lister;
  if (fanotify) lister = std::make_unique<Lister>();
  std::vector<double> ms;
  int missed = 0;
  for (const auto& f : folders) {
    const auto start = Clock::now();
    if (lister) {
      lister->Send(f);
    } else {
      List(f);
    }
    Clock::time_point at;
    if (events.WaitFor(f + "eicar.com", &at)) {
      ms.push_back(std::chrono::duration<double, std::milli>(at - start).count());
    } else {
      ++missed;
    }
    runner.WaitIdle(5s);
  }
  Percentiles(fanotify ? "reaction, fanotify (listing to detection)" : "reaction, inotify (listing to detection)", ms,
              missed);
}

// Both watches, one after the other: inotify as an ordinary user has it,
// fanotify as root has it. What fanotify reads depends on what the rest of
// the machine does on the watched file system.
void Idle(quelm::test::EngineSandbox& sandbox, int seconds) {
  const std::string root = sandbox.MakeFolder("idle") + "/";
  for (int i = 0; i < 1000; ++i) std::filesystem::create_directories(root + "d" + std::to_string(i));
  for (const bool fanotify : {false, true}) {
    AnswerIgnore alert;
    mGuard::GuardRunner runner(sandbox.Context(), alert);
    alert.engine = &runner.Engine();
    runner.Engine().ActivateGuard();
    platform::FolderWatchCallbacks callbacks{[&](const std::string& f) { runner.FolderOpened(f); }, {}};
    auto watch = fanotify ? platform::StartFanotifyWatch({root}, callbacks) : platform::StartInotifyWatch({root}, callbacks);
    if (!watch) {
      std::printf("idle (%s): not measured\n", fanotify ? "fanotify" : "inotify");
      continue;
    }
    watch->WaitReady(60s);
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = CpuSeconds() - before;
    std::printf("idle, %s: %.4f s of CPU in %d s while watching %s; goal < 0.1 s over 60 s: %s\n",
                fanotify ? "fanotify" : "inotify", used, seconds,
                fanotify ? "the whole file system" : (std::to_string(watch->WatchedFolders()) + " folders").c_str(),
                used < 0.1 * seconds / 60 ? "met" : "NOT met");
  }
}

void ManyFolders(const std::string& parent, int count) {
  const std::string root = parent + "/quelmav-guard-bench-" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(root);
  struct Cleanup {
    std::string path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{root};
  const int perFolder = 500;
  auto t0 = Clock::now();
  for (int i = 0; i * perFolder < count; ++i) {
    const std::string top = root + "t" + std::to_string(i) + "/";
    ::mkdir(top.c_str(), 0755);
    for (int j = 0; j < perFolder - 1 && i * perFolder + j + 1 < count; ++j) {
      ::mkdir((top + "d" + std::to_string(j)).c_str(), 0755);
    }
  }
  std::printf("many folders: generated %d folders in %.1f s\n", count,
              std::chrono::duration<double>(Clock::now() - t0).count());
  std::string limit;
  std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;

  const long rssBefore = StatusKb("VmRSS:");
  const auto slabBefore = Slab("inotify_inode_mark");
  const double cpuBefore = CpuSeconds();
  std::vector<std::string> warnings;
  t0 = Clock::now();
  auto watch = platform::StartInotifyWatch({root}, {{}, [&](const std::string& w) { warnings.push_back(w); }});
  watch->WaitReady(3600s);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const long rssAfter = StatusKb("VmRSS:");
  const auto slabAfter = Slab("inotify_inode_mark");
  std::printf("inotify over %d folders: watching %zu folders after %.2f s (%.2f s of CPU); process memory +%.1f MB",
              count + 1, watch->WatchedFolders(), seconds, CpuSeconds() - cpuBefore, (rssAfter - rssBefore) / 1024.0);
  if (slabBefore.first >= 0) {
    std::printf(", kernel watch records +%.1f MB (%ld x %ld bytes)",
                (slabAfter.first - slabBefore.first) * slabAfter.second / 1048576.0, slabAfter.first - slabBefore.first,
                slabAfter.second);
  }
  std::printf("; fs.inotify.max_user_watches = %s\n", limit.c_str());
  for (const auto& w : warnings) std::printf("  warning: %s\n", w.c_str());
  // A listing deep in the tree still arrives.
  std::mutex m;
  std::condition_variable wake;
  bool seen = false;
  watch.reset();

  t0 = Clock::now();
  std::string why;
  const std::string deep = root + "t" + std::to_string(count / perFolder / 2) + "/d7/";
  auto fan = platform::StartFanotifyWatch({root},
                                          {[&](const std::string& f) {
                                             std::lock_guard lock(m);
                                             if (f == deep) seen = true;
                                             wake.notify_all();
                                           },
                                           {}},
                                          &why);
  if (!fan) {
    std::printf("fanotify: not measured: %s\n", why.c_str());
    return;
  }
  fan->WaitReady(60s);
  const double fanStart = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  Lister lister;
  lister.Send(deep);
  {
    std::unique_lock lock(m);
    wake.wait_for(lock, 5s, [&] { return seen; });
  }
  std::printf("fanotify over the same tree: ready after %.2f ms, no per-folder setup, memory +%.1f MB; "
              "a listing deep in the tree %s\n",
              fanStart, (StatusKb("VmRSS:") - rssAfter) / 1024.0, seen ? "arrived" : "did NOT arrive");
  // Its cost: every open on the file system is an event to read, opens of
  // files included. Measured with 20,000 file opens by another process.
  const std::string file = root + "t0/opened.txt";
  std::ofstream(file) << "x";
  const double cpu0 = CpuSeconds();
  const pid_t child = ::fork();
  if (child == 0) {
    for (int i = 0; i < 20000; ++i) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      if (fd >= 0) ::close(fd);
    }
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(300ms);
  const double perEvent = (CpuSeconds() - cpu0) / 20000 * 1e6;
  std::printf("fanotify: %.2f us of the guard's CPU per file opened on the watched file system\n", perEvent);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int idleSeconds = 60, folders = 250000;
  std::string parent = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--idle-seconds") idleSeconds = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--folders") folders = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--tree-parent") parent = argv[i + 1];
  }
  quelm::test::EngineSandbox sandbox;
  Reaction(sandbox, /*fanotify=*/false);
  Reaction(sandbox, /*fanotify=*/true);
  Idle(sandbox, idleSeconds);
  ManyFolders(parent, folders);
  return 0;
}
