#include "process/mProcessLib.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "fs/mLibrary.h"
#include "tests/engine/EngineTestSupport.h"
#include "services/TextCase.h"
#include "tests/support/RecordingReport.h"

extern char** environ;

namespace mProcessLib {
namespace {

using quelm::test::EngineSandbox;

// A private copy of sleep with random bytes after it: its MD5 matches no
// other program on the machine.
std::string UniqueSleeper(const std::string& folder, const std::string& name) {
  std::string bytes = quelm::test::ReadWholeFile("/bin/sleep");
  std::random_device rd;
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(rd());
  const std::string path = folder + name;  // folder ends with "/"
  std::ofstream(path, std::ios::binary) << bytes;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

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

TEST(KillProcess, NeverTheFirstProcessNorThisOne) {
  EXPECT_FALSE(KillProcess(1, true, ""));
  EXPECT_FALSE(KillProcess(static_cast<int>(::getpid()), true, ""));
  EXPECT_FALSE(KillProcess(0, true, ""));
}

}  // namespace
}  // namespace mProcessLib
