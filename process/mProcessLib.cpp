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

// The file examined for a listed process: its executable, normalised; empty
// when there is none to examine by path.
std::string FilePathOf(const platform::ProcessEntry& p) {
  // The kernel keeps a deleted program's old path with a mark after it; a
  // file there now is another file.
  if (p.deleted) return {};
  std::string path = p.path;
  if (path.rfind("\\??\\", 0) == 0) return {};
  const std::string marker = "\\systemroot\\";
  const auto at = services::AsciiLower(path).find(marker);
  if (at != std::string::npos) path.replace(at, marker.size(), mUnicode::GetWindowsFolder());
  return path;
}

bool IsOwnFile(const std::string& path, const std::string& ownChecksum) {
  return !ownChecksum.empty() && !path.empty() && mLibrary::GetSampledChecksum(path) == ownChecksum;
}

// Ends a process, then pumps messages once. The system's first process and
// this one are never ended: a false detection must not bring the machine or
// the scan down.
bool EndProcess(int pid) {
  if (pid <= 1 || pid == platform::OwnProcessId()) return false;
  const bool ended = platform::TerminateProcess(pid);
  services::PumpMessages(1);
  return ended;
}

// The system's script host: wscript.exe in the system folder. Under Wine the
// system folder is a prefix's drive_c/windows/system32; Wine keeps a copy of
// its own wscript.exe there but runs the one in its own folder, while a
// script host installed into the prefix runs from there.
bool IsSystemScriptHost(const platform::ProcessEntry& p, const std::string& path) {
  if (p.name != "wscript.exe") return false;
  const std::string lower = services::AsciiLower(path);
  if (lower == services::AsciiLower(mUnicode::GetSystemFolder() + "wscript.exe")) return true;
  return p.wine && (p.wineBuiltin || EndsWith(lower, "/drive_c/windows/system32/wscript.exe"));
}

void KillByName(const std::string& name, const std::string& ownChecksum, const ProcessFilter& filter,
                bool wineBuiltins) {
  const std::string wanted = services::AsciiLower(name);
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid) || !EndsWith(services::AsciiLower(p.name), wanted)) continue;
    if (p.wineBuiltin && !wineBuiltins) continue;
    if (!IsOwnFile(FilePathOf(p), ownChecksum)) EndProcess(p.pid);
    services::PumpMessages(1);
  }
}

}  // namespace

std::string GetProcessFilePath(int pid) {
  const auto p = platform::DescribeProcess(pid);
  return p ? FilePathOf(*p) : std::string();
}

bool IsOwnProcess(int pid, const std::string& ownChecksum) {
  return !ownChecksum.empty() && IsOwnFile(GetProcessFilePath(pid), ownChecksum);
}

bool KillProcess(int pid, bool force, const std::string& ownChecksum) {
  if (pid <= 1 || pid == platform::OwnProcessId()) return false;
  if (!force && IsOwnProcess(pid, ownChecksum)) return false;
  return EndProcess(pid);
}

void KillProcessesByPath(const std::string& path, bool force, const std::string& ownChecksum,
                         const ProcessFilter& filter) {
  const std::string wanted = services::AsciiLower(path);
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid)) continue;
    const std::string file = FilePathOf(p);
    if (file.empty() || services::AsciiLower(file) != wanted) continue;
    if (force || !IsOwnFile(file, ownChecksum)) EndProcess(p.pid);
    services::PumpMessages(1);
  }
}

void KillProcessesByName(const std::string& name, const std::string& ownChecksum, const ProcessFilter& filter) {
  KillByName(name, ownChecksum, filter, /*wineBuiltins=*/false);
}

void ScanRunningProcesses(const engine::ScanContext& ctx, engine::ScanState& state, engine::ScanReport& report,
                          bool progress, const ProcessFilter& filter) {
  state.ScannedProcessCount = 0;
  for (const auto& p : platform::ListProcesses()) {
    if (!Included(filter, p.pid)) continue;
    const std::string path = FilePathOf(p);
    if (path.empty()) continue;
    if (progress) {
      report.ShowScanObject(mUnicode::GetLongPath(path));
      ++state.ScannedProcessCount;
    }
    if (IsSystemScriptHost(p, path)) KillByName("wscript.exe", ctx.ownChecksum(), filter, /*wineBuiltins=*/true);
    const engine::Verdict verdict = mEngine::ScanFile(path, ctx);
    if (!verdict.detected()) continue;
    const engine::ScanResult& r = verdict.result;
    const bool ended = !IsOwnFile(path, ctx.ownChecksum()) && EndProcess(p.pid);
    report.ProcessDetected({r.ThreatName, r.ThreatType, path, r.ThreatSize, r.ScanMethod}, p.pid, ended);
  }
}

}  // namespace mProcessLib
