// Programs the tests run: child processes started and ended by id, private
// copies of programs, and Windows programs under Wine.
//
// The Wine session is for the tests that need a real Wine process: a
// private Wine installation (a fresh prefix with its own wineserver, its
// own temporary and home folders) and a small Windows program built for it
// with the Windows cross compiler.
//
// One session serves the whole test binary: it is made on first use (the
// prefix costs several seconds) and ended after the last test, when every
// process it started, and every process of its prefix, is ended by id.
// Where Wine or the cross compiler is missing, or Wine cannot start, `skip()`
// says why: the test should skip with that message.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace quelm::test {

// Processes a test started, ended (SIGKILL) and reaped when this goes,
// whatever happened.
class ChildProcesses {
 public:
  ChildProcesses() = default;
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;
  ~ChildProcesses();

  // Starts args[0] (found on PATH) with `env` (this process's environment
  // when empty), its output appended to `log`; -1 when it cannot be started.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& log = "/dev/null");
  // Waits for the process to end by itself (killed after `limit`); its exit
  // code, or -1.
  int Finish(pid_t pid, std::chrono::seconds limit);

 private:
  std::set<pid_t> pids_;
};

// A private copy of sleep at `folder` (ending with "/") + `name`, with
// random bytes after it: its MD5 matches no other program on the machine.
std::string UniqueSleeper(const std::string& folder, const std::string& name);

// Gone, or ended and not yet reaped.
bool ProcessEnded(pid_t pid);
// True once the process has ended, within `limit`.
bool WaitProcessEnded(pid_t pid, std::chrono::seconds limit);

// The first of `names` found on PATH, else the first of `fallbacks` that
// exists; "" when none is there.
std::string FindProgram(const std::vector<std::string>& names, const std::vector<std::string>& fallbacks = {});

class WineSession {
 public:
  // The session of this test binary, made on first use.
  static WineSession& Shared();

  WineSession();
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // Why Wine cannot be used here; empty when it can.
  const std::string& skip() const { return skip_; }
  // The Windows program: it loads the library its first argument names,
  // then waits five minutes. Its padding makes its file keys its own.
  const std::string& program() const { return program_; }
  // The session's scratch folder, ending with "/".
  const std::string& folder() const { return folder_; }
  // How long Wine took to make the prefix (its first start).
  std::chrono::milliseconds prefixTime() const { return prefixTime_; }

  // A copy of the program at `relative` below the folder, its padding
  // rewritten with random bytes: it runs the same, and neither its MD5 nor
  // its sampled checksum matches any other file's.
  std::string UniqueProgram(const std::string& relative) const;
  // Writes a file below the folder (parents made); its path.
  std::string WriteFile(const std::string& relative, const std::string& bytes) const;

  // Runs `args` under Wine (with `loader` when given); its process id, or -1.
  // A program given by its Unix path runs in that very process.
  pid_t Run(const std::vector<std::string>& args, const std::string& loader = {});

  // True once every file of `files` shows in the map of the process, started
  // for good (Wine's ntdll.dll mapped), within `limit`.
  static bool WaitMapped(pid_t pid, const std::vector<std::string>& files, std::chrono::seconds limit);
  // The processes that carry this session's prefix in their environment.
  std::vector<int> ProcessesOfPrefix() const;

  // A copy of the loader `real` under a name and in a folder unlike Wine's.
  std::string RenamedLoader(const std::string& real) const;

  // The end of Wine's output, for failure messages.
  std::string LogTail() const;

 private:
  std::string MakeFolder(const std::string& relative) const;
  std::string BuildProgram(const std::string& compiler);
  bool MakePrefix();

  std::string folder_;
  ChildProcesses started_;
  std::string loader_, wineserver_, prefix_, log_, program_, skip_;
  std::vector<std::string> env_;
  std::chrono::milliseconds prefixTime_{0};
};

}  // namespace quelm::test
