#include "process/mProcessLib.h"

#include "engine/mEngine.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "platform/Processes.h"
#include "services/MessagePump.h"
#include "services/TextCase.h"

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
  const auto at = services::AsciiLower(path).find(marker);
  if (at != std::string::npos) path.replace(at, marker.size(), mUnicode::GetWindowsFolder());
  return path;
}

bool IsOwnProcess(int pid, const std::string& ownChecksum) {
  if (ownChecksum.empty()) return false;
  const std::string path = GetProcessFilePath(pid);
  return !path.empty() && mLibrary::GetSampledChecksum(path) == ownChecksum;
}

bool KillProcess(int pid, bool force, const std::string& ownChecksum) {
  // The system's first process and this one are never ended: a false
  // detection must not bring the machine or the scan down.
  if (pid <= 1 || pid == platform::OwnProcessId()) return false;
  if (!force && IsOwnProcess(pid, ownChecksum)) return false;
  const bool ended = platform::TerminateProcess(pid);
  services::PumpMessages(1);
  return ended;
}

void KillProcessesByPath(const std::string& path, bool force, const std::string& ownChecksum,
                         const ProcessFilter& filter) {
  const std::string wanted = services::AsciiLower(path);
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid) || services::AsciiLower(GetProcessFilePath(p.pid)) != wanted) continue;
    if (force || !IsOwnProcess(p.pid, ownChecksum)) KillProcess(p.pid, force, ownChecksum);
    services::PumpMessages(1);
  }
}

void KillProcessesByName(const std::string& name, const std::string& ownChecksum, const ProcessFilter& filter) {
  const std::string wanted = services::AsciiLower(name);
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid) || !EndsWith(services::AsciiLower(p.name), wanted)) continue;
    if (!IsOwnProcess(p.pid, ownChecksum)) KillProcess(p.pid, false, ownChecksum);
    services::PumpMessages(1);
  }
}

void ScanRunningProcesses(const engine::ScanContext& ctx, engine::ScanState& state, engine::ScanReport& report,
                          bool progress, const ProcessFilter& filter) {
  state.ScannedProcessCount = 0;
  const std::string scriptHost = services::AsciiLower(mUnicode::GetSystemFolder() + "wscript.exe");
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid)) continue;
    const std::string path = GetProcessFilePath(p.pid);
    if (path.empty()) continue;
    if (progress) {
      report.ShowScanObject(mUnicode::GetLongPath(path));
      ++state.ScannedProcessCount;
    }
    if (p.name == "wscript.exe" && services::AsciiLower(path) == scriptHost) {
      KillProcessesByName("wscript.exe", ctx.ownChecksum(), filter);
    }
    if (!mEngine::ScanFile(path, ctx).detected()) continue;
    if (!IsOwnProcess(p.pid, ctx.ownChecksum())) KillProcess(p.pid, false, ctx.ownChecksum());
  }
}

}  // namespace mProcessLib
