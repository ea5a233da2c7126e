#include "platform/Processes.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace platform {

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (!proc) return entries;
  while (const dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      continue;
    }
    const int pid = std::atoi(name.c_str());
    const std::string exe = ProcessExecutable(pid);
    if (exe.empty()) continue;
    entries.push_back({pid, exe.substr(exe.rfind('/') + 1)});
  }
  ::closedir(proc);
  std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return entries;
}

std::string ProcessExecutable(int pid) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

bool TerminateProcess(int pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

int OwnProcessId() { return static_cast<int>(::getpid()); }

}  // namespace platform
