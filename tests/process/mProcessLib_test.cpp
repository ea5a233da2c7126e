#include "process/mProcessLib.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "fs/mLibrary.h"
#include "platform/Processes.h"
#include "tests/engine/EngineTestSupport.h"
#include "services/TextCase.h"
#include "tests/support/RecordingReport.h"
#include "tests/support/WineSession.h"

extern char** environ;

namespace mProcessLib {
namespace {

using quelm::test::EngineSandbox;
using quelm::test::ProcessEnded;
using quelm::test::UniqueSleeper;
using quelm::test::WaitProcessEnded;
using quelm::test::WineSession;
using namespace std::chrono_literals;

// Children started by a test, ended and reaped at the end whatever happened.
class Children {
 public:
  ~Children() {
    for (pid_t pid : alive_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t Start(const std::string& exe, const char* seconds = "30") {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(seconds), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    alive_.insert(pid);
    // Wait until the child runs the new executable (not the fork of the test).
    std::error_code ec;  // a child that already ended has no executable to read
    for (int i = 0; i < 200 && std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != exe;
         ++i) {
      ::usleep(5000);
    }
    return pid;
  }
  // True when the child was ended by SIGKILL (it is reaped then).
  bool Killed(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        alive_.erase(pid);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      }
      ::usleep(5000);
    }
    return false;
  }
  bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  ProcessFilter Only() const {
    const std::set<pid_t> mine = alive_;
    return [mine](int pid) { return mine.count(pid) > 0; };
  }
  void Forget(pid_t pid) { alive_.erase(pid); }

 private:
  std::set<pid_t> alive_;
};

TEST(ScanRunningProcesses, EndsDetectedProcessesAndCountsThem) {
  EngineSandbox scratch;
  const std::string infected = UniqueSleeper(scratch.path(), "infected-sleeper");
  const std::string clean = UniqueSleeper(scratch.path(), "clean-sleeper");
  EngineSandbox home(mLibrary::GetFileMD5(infected) + "|Trojan|Test.Sleeper\r\n");
  Children children;
  const pid_t bad = children.Start(infected);
  const pid_t good = children.Start(clean);
  engine::ScanState state;
  quelm::test::RecordingReport report;
  ScanRunningProcesses(home.Context(), state, report, true, children.Only());
  EXPECT_TRUE(children.Killed(bad));
  EXPECT_TRUE(children.Running(good)) << "an undetected process is never ended";
  EXPECT_EQ(state.ScannedProcessCount, 2);
  EXPECT_EQ(state.ScannedCount, 0) << "the file counters are left alone";
  EXPECT_NE(std::find(report.objects.begin(), report.objects.end(), infected), report.objects.end());
  EXPECT_TRUE(report.detections.empty()) << "the memory scan lists nothing";
  ASSERT_EQ(report.processDetections.size(), 1u);
  EXPECT_EQ(report.processDetections[0].row.Path, infected);
  EXPECT_EQ(report.processDetections[0].row.ThreatName, "Test.Sleeper");
  EXPECT_EQ(report.processDetections[0].pid, bad);
  EXPECT_TRUE(report.processDetections[0].ended);
}

TEST(ScanRunningProcesses, TheProgramsOwnProcessesAreSparedUnlessForced) {
  EngineSandbox scratch;
  const std::string exe = UniqueSleeper(scratch.path(), "quelmav-copy");
  EngineSandbox home(mLibrary::GetFileMD5(exe) + "|Worm|Test.Own\r\n");
  const std::string own = mLibrary::GetSampledChecksum(exe);
  const engine::ScanContext ctx(settings::CurrentSettings(), mInternalDatabase::Databases(), own);
  Children children;
  const pid_t pid = children.Start(exe);
  engine::ScanState state;
  quelm::test::RecordingReport report;
  ScanRunningProcesses(ctx, state, report, true, children.Only());
  EXPECT_TRUE(children.Running(pid));
  ASSERT_EQ(report.processDetections.size(), 1u);
  EXPECT_FALSE(report.processDetections[0].ended);
  EXPECT_TRUE(IsOwnProcess(pid, own));
  EXPECT_FALSE(IsOwnProcess(pid, "")) << "an unknown checksum spares nothing";
  KillProcessesByPath(exe, false, own, children.Only());
  EXPECT_TRUE(children.Running(pid));
  KillProcessesByPath(exe, true, own, children.Only());
  EXPECT_TRUE(children.Killed(pid));
}

TEST(KillProcessesByPath, PathsCompareIgnoringCase) {
  EngineSandbox home;
  const std::string exe = UniqueSleeper(home.path(), "sleeper");
  Children children;
  const pid_t pid = children.Start(exe);
  KillProcessesByPath(home.path() + "other", false, "", children.Only());
  EXPECT_TRUE(children.Running(pid));
  KillProcessesByPath(services::AsciiUpper(exe), false, "", children.Only());
  EXPECT_TRUE(children.Killed(pid));
}

TEST(KillProcessesByName, NameEndings) {
  EngineSandbox home;
  Children children;
  const pid_t shell = children.Start(UniqueSleeper(home.path(), "my-Explorer.exe"));
  const pid_t backup = children.Start(UniqueSleeper(home.path(), "explorer.exe.bak"));
  KillProcessesByName("EXPLORER.EXE", "", children.Only());
  EXPECT_TRUE(children.Killed(shell));
  EXPECT_TRUE(children.Running(backup));
}

TEST(ScanRunningProcesses, VanishedProcessesAreSkipped) {
  EngineSandbox home;
  const std::string exe = UniqueSleeper(home.path(), "short");
  Children children;
  const pid_t gone = children.Start(exe, "0");
  ::waitpid(gone, nullptr, 0);
  children.Forget(gone);
  engine::ScanState state;
  quelm::test::RecordingReport report;
  ScanRunningProcesses(home.Context(), state, report, true, [&](int pid) { return pid == gone || pid == 999999999; });
  EXPECT_EQ(state.ScannedProcessCount, 0);
  EXPECT_EQ(GetProcessFilePath(gone), "");
  EXPECT_FALSE(KillProcess(gone, true, ""));
}

// The kernel keeps a deleted program's path with " (deleted)" after it. A
// file put there afterwards is not the program: it is neither scanned for
// the process nor does its path reach the process.
TEST(ScanRunningProcesses, DeletedProgramsArePassedOver) {
  EngineSandbox scratch;
  const std::string doomed = UniqueSleeper(scratch.path(), "doomed");
  const std::string decoy = UniqueSleeper(scratch.path(), "doomed (deleted)");
  EngineSandbox home(mLibrary::GetFileMD5(decoy) + "|Trojan|Test.Decoy\r\n");
  Children children;
  const pid_t pid = children.Start(doomed);
  std::filesystem::remove(doomed);
  engine::ScanState state;
  quelm::test::RecordingReport report;
  ScanRunningProcesses(home.Context(), state, report, true, children.Only());
  EXPECT_TRUE(children.Running(pid));
  EXPECT_EQ(state.ScannedProcessCount, 0);
  EXPECT_TRUE(report.processDetections.empty());
  EXPECT_EQ(GetProcessFilePath(pid), "");
  KillProcessesByPath(decoy, false, "", children.Only());
  EXPECT_TRUE(children.Running(pid));
  KillProcessesByName("doomed", "", children.Only());
  EXPECT_TRUE(children.Killed(pid)) << "the name stays the program's";
}

TEST(KillProcess, NeverTheFirstProcessNorThisOne) {
  EXPECT_FALSE(KillProcess(1, true, ""));
  EXPECT_FALSE(KillProcess(static_cast<int>(::getpid()), true, ""));
  EXPECT_FALSE(KillProcess(0, true, ""));
}

// "Z:" and the Unix path with backslashes: a file as Windows programs under
// Wine name it.
std::string DosPath(const std::string& unixPath) {
  std::string dos = "Z:" + unixPath;
  for (char& c : dos) c = c == '/' ? '\\' : c;
  return dos;
}

ProcessFilter OnlyThese(const std::set<int>& pids) {
  return [pids](int pid) { return pids.count(pid) > 0; };
}

// The processes of the session's prefix that run Wine's own program `name`,
// as soon as one shows (within a minute); none when none does.
std::set<int> WineOwn(const WineSession& wine, const std::string& name) {
  std::set<int> found;
  for (int round = 0; round < 600 && found.empty(); ++round) {
    if (round > 0) std::this_thread::sleep_for(100ms);
    const std::vector<int> prefix = wine.ProcessesOfPrefix();
    for (const auto& p : platform::ListProcesses()) {
      if (p.wineBuiltin && p.name == name && std::count(prefix.begin(), prefix.end(), p.pid)) found.insert(p.pid);
    }
  }
  return found;
}

// A Windows program run by Wine is seen as its .exe: the memory scan
// examines that file and ends the Wine process on a detection; the kills
// find it by the .exe's path and name. Wine's own programs have Windows
// names: the name-based kill (made for the shell, explorer.exe, which
// Wine's desktop process is also called) leaves them alone; its script host
// counts as the system's.
TEST(ScanRunningProcesses, WindowsProgramsUnderWine) {
  WineSession& wine = WineSession::Shared();
  if (!wine.skip().empty()) GTEST_SKIP() << wine.skip();
  const std::string infected = wine.UniqueProgram("Infected.exe");
  const std::string clean = wine.UniqueProgram("dir with space/Clean.exe");
  // A program ("MZ") is looked up by its sampled checksum, in the user's
  // KT9 file; MD5 rows match other files only.
  const std::string key = mLibrary::GetSampledChecksum(infected);
  ASSERT_NE(key, mLibrary::GetSampledChecksum(clean));
  EngineSandbox home("", key + "|Trojan|Test.Wine\r\n");
  const pid_t bad = wine.Run({infected});
  const pid_t good = wine.Run({DosPath(clean)});
  ASSERT_TRUE(WineSession::WaitMapped(bad, {infected}, 60s)) << wine.LogTail();
  ASSERT_TRUE(WineSession::WaitMapped(good, {clean}, 60s)) << wine.LogTail();

  engine::ScanState state;
  quelm::test::RecordingReport report;
  ScanRunningProcesses(home.Context(), state, report, true, OnlyThese({bad, good}));
  EXPECT_TRUE(WaitProcessEnded(bad, 10s)) << "the detected program's Wine process is ended";
  EXPECT_FALSE(ProcessEnded(good)) << "an undetected one is left running";
  EXPECT_EQ(state.ScannedProcessCount, 2);
  EXPECT_EQ(std::set<std::string>(report.objects.begin(), report.objects.end()), (std::set<std::string>{infected, clean}));
  ASSERT_EQ(report.processDetections.size(), 1u);
  EXPECT_EQ(report.processDetections[0].row.Path, infected);
  EXPECT_EQ(report.processDetections[0].row.ThreatName, "Test.Wine");
  EXPECT_EQ(report.processDetections[0].pid, bad);
  EXPECT_TRUE(report.processDetections[0].ended);
  EXPECT_TRUE(report.detections.empty()) << "the memory scan lists nothing";

  // Kills by .exe name and path.
  const std::string locked = wine.UniqueProgram("Locked.exe");
  const pid_t lockedPid = wine.Run({locked});
  ASSERT_TRUE(WineSession::WaitMapped(lockedPid, {locked}, 60s)) << wine.LogTail();
  KillProcessesByName("clean.exe", "", OnlyThese({good, lockedPid}));
  EXPECT_TRUE(WaitProcessEnded(good, 10s)) << "found by its .exe name";
  EXPECT_FALSE(ProcessEnded(lockedPid));
  KillProcessesByPath(services::AsciiUpper(locked), false, "", OnlyThese({lockedPid}));
  EXPECT_TRUE(WaitProcessEnded(lockedPid, 10s)) << "found by its .exe path";

  // Wine's own wscript.exe, running a script that waits for a program it
  // started, beside programs of that name elsewhere. The name-based kill
  // spares Wine's own programs; to the memory scan Wine's is the system's
  // script host, and meeting it ends every wscript.exe.
  const std::string script = wine.WriteFile(
      "wait.vbs", "CreateObject(\"WScript.Shell\").Run \"" + DosPath(wine.program()) + "\", 0, True\r\n");
  const std::string lookalike = wine.UniqueProgram("elsewhere/wscript.exe");
  const pid_t fake = wine.Run({lookalike});
  const pid_t other = wine.Run({lookalike});
  ASSERT_GT(wine.Run({"wscript.exe", "//B", DosPath(script)}), 0);
  ASSERT_TRUE(WineSession::WaitMapped(fake, {lookalike}, 60s)) << wine.LogTail();
  ASSERT_TRUE(WineSession::WaitMapped(other, {lookalike}, 60s)) << wine.LogTail();
  const std::set<int> hosts = WineOwn(wine, "wscript.exe");
  ASSERT_EQ(hosts.size(), 1u) << wine.LogTail();
  const int host = *hosts.begin();
  KillProcessesByName("WSCRIPT.EXE", "", OnlyThese({host, fake}));
  EXPECT_TRUE(WaitProcessEnded(fake, 10s));
  EXPECT_FALSE(ProcessEnded(host)) << "Wine's own program";
  ScanRunningProcesses(home.Context(), state, report, false, OnlyThese({other}));
  EXPECT_FALSE(ProcessEnded(other)) << "a wscript.exe elsewhere is not the system's";
  ScanRunningProcesses(home.Context(), state, report, false, OnlyThese({other, host}));
  EXPECT_TRUE(WaitProcessEnded(host, 10s));
  EXPECT_TRUE(WaitProcessEnded(other, 10s));
}

}  // namespace
}  // namespace mProcessLib
