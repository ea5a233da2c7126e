#include "process/mProcessLib.h"

#include "app/mMain.h"
#include "engine/FileKeys.h"
#include "engine/mEngine.h"
#include "fs/TextCase.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "platform/Processes.h"

namespace mProcessLib {
namespace {

bool Included(const ProcessFilter& filter, int pid) { return !filter || filter(pid); }

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string GetProcessFilePath(int pid) {
  std::string path = platform::ProcessExecutable(pid);
  if (path.rfind("\\??\\", 0) == 0) return {};
  const std::string marker = "\\systemroot\\";
  const auto at = quelm::AsciiLower(path).find(marker);
  if (at != std::string::npos) path.replace(at, marker.size(), mUnicode::GetWindowsFolder());
  return path;
}

bool IsOwnProcess(int pid) {
  const std::string path = GetProcessFilePath(pid);
  return !path.empty() && mLibrary::GetSampledChecksum(path) == mMain::Startup().OwnChecksum;
}

bool KillProcess(int pid, bool force) {
  // The system's first process and this one are never ended: a false
  // detection must not bring the machine or the scan down.
  if (pid <= 1 || pid == platform::OwnProcessId()) return false;
  if (!force && IsOwnProcess(pid)) return false;
  const bool ended = platform::TerminateProcess(pid);
  mLibrary::PumpMessages(1);
  return ended;
}

void KillProcessesByPath(const std::string& path, bool force, const ProcessFilter& filter) {
  const std::string wanted = quelm::AsciiLower(path);
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid) || quelm::AsciiLower(GetProcessFilePath(p.pid)) != wanted) continue;
    if (force || !IsOwnProcess(p.pid)) KillProcess(p.pid, force);
    mLibrary::PumpMessages(1);
  }
}

void KillProcessesByName(const std::string& name, const ProcessFilter& filter) {
  const std::string wanted = quelm::AsciiLower(name);
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid) || !EndsWith(quelm::AsciiLower(p.name), wanted)) continue;
    if (!IsOwnProcess(p.pid)) KillProcess(p.pid, false);
    mLibrary::PumpMessages(1);
  }
}

void ScanRunningProcesses(mEngine::ScanState& state, mEngine::ScanReport& report, bool progress,
                          const ProcessFilter& filter) {
  state.ScannedProcessCount = 0;
  const std::string scriptHost = quelm::AsciiLower(mUnicode::GetSystemFolder() + "wscript.exe");
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid)) continue;
    const std::string path = GetProcessFilePath(p.pid);
    if (path.empty()) continue;
    if (progress) {
      report.ShowScanObject(mUnicode::GetLongPath(path));
      ++state.ScannedProcessCount;
    }
    if (p.name == "wscript.exe" && quelm::AsciiLower(path) == scriptHost) KillProcessesByName("wscript.exe", filter);
    if (!mEngine::ScanFile(path, false, state, report)) continue;
    if (!IsOwnProcess(p.pid)) KillProcess(p.pid, false);
  }
}

}  // namespace mProcessLib
