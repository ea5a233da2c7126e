/*
 * Runs the child processes of tests and a private Wine installation for the tests that need a real
 * Windows process. ChildProcesses spawns with posix_spawnp, with stdin from /dev/null and stdout
 * and stderr appended to a log, and remembers each pid until Finish reaps it; its destructor kills
 * and reaps whatever is left. WineSession::Shared makes one session on first use. That session
 * creates a temporary folder, finds the Wine loader, wineserver and cross compiler, builds a
 * padded Sleeper.exe and starts Wine once to make the prefix, putting any reason to skip in skip_.
 * A gtest environment deletes the session after the last test: it stops the wineserver, kills any
 * processes of the prefix that remain, and removes the folder.
 */
#include "tests/support/WineSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/TempHome.h"

extern char** environ;

namespace quelm::test {
namespace {

using namespace std::string_literals;

// The program's padding: a marked array of zeros in its data, early in the
// file. Rewriting it changes both file keys: its size covers at least one of
// the bytes the sampled checksum reads (every 512th of the first 35840).
const std::string kPadMark = "QuelmAV test program ";
// UniqueProgram needs the mark's offset plus this size to stay within kSampledBytes, so that the
// randomised run lies inside the sampled range. A run of about 1500 bytes always spans at least
// two multiples of 512.
constexpr size_t kPadSize = 1536;
constexpr size_t kSampledBytes = 35840;

// Owned here: Shared creates it and EndSharedSession::TearDown deletes it and resets it, so a
// later Shared call would build a fresh session.
WineSession* g_session = nullptr;

// Ends the shared session after the last test of the binary.
class EndSharedSession final : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_session;
    g_session = nullptr;
  }
};
// Registered during static initialisation, so gtest calls TearDown once, after every test of the
// binary has run; gtest takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const g_end = ::testing::AddGlobalTestEnvironment(new EndSharedSession);

// This process's environment without what would make Wine use another
// prefix or server, or reach the user's display and home folder.
std::vector<std::string> InheritedEnvironment() {
  // These are prefix matches. "WINE" drops WINEPREFIX, WINESERVER and WINEDEBUG, so the values the
  // session appends later are the only ones. "HOME=" drops HOME but keeps a variable such as
  // HOMEBREW_PREFIX.
  static const char* const kDropped[] = {"WINE", "TMPDIR=", "HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (std::none_of(std::begin(kDropped), std::end(kDropped), [&](const char* d) { return var.rfind(d, 0) == 0; })) {
      env.push_back(var);
    }
  }
  return env;
}

}  // namespace

// Any pid that Finish never reaped is still in pids_ and gets SIGKILL, then a blocking waitpid so
// that no zombie is left.
ChildProcesses::~ChildProcesses() {
  for (pid_t pid : pids_) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

pid_t ChildProcesses::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const std::string& log) {
  std::vector<char*> argv;
  // The pointers point into `args` and `env`, which outlive the spawn call; the const_cast only
  // fits the char* const[] signature.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The actions run in order in the child: fd 0 from /dev/null, fd 1 opened on the log (created
  // 0600, append), then fd 2 duplicated from fd 1. The dup2 must come after the open.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // An empty `env` passes this process's own environment, not an empty one.
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // Only successfully started pids are tracked, so the destructor never signals a pid that was not
  // spawned.
  pids_.insert(pid);
  return pid;
}

int ChildProcesses::Finish(pid_t pid, std::chrono::seconds limit) {
  // Lets a call such as Finish(Start(...)) pass a failed start (-1) through as -1.
  if (pid <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 20 ms. After the deadline the process is killed and reaped, and its signalled
  // status makes the result -1.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pids_.erase(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FindProgram(const std::vector<std::string>& names, const std::vector<std::string>& fallbacks) {
  // Every name is tried in every PATH directory before the next name, then the fallbacks follow.
  // For {"wine64","wine"}, a wine64 anywhere on PATH wins over a wine in the first directory.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::vector<std::string> candidates;
  for (const auto& name : names) {
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) candidates.push_back(dir + "/" + name);
  }
  candidates.insert(candidates.end(), fallbacks.begin(), fallbacks.end());
  for (const auto& c : candidates) {
    if (::access(c.c_str(), X_OK) == 0) return c;
  }
  return {};
}

WineSession& WineSession::Shared() {
  if (!g_session) {
    g_session = new WineSession;
    // In the XML report of the test that made it: what Wine's first start costs here.
    if (g_session->skip().empty()) ::testing::Test::RecordProperty("wine_first_start_ms", g_session->prefixTime().count());
  }
  return *g_session;
}

WineSession::WineSession() {
  // mkdtemp replaces the six X's in place, which is why a writable std::string buffer is used.
  std::string pattern = (std::filesystem::temp_directory_path() / "quelmav-wine-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern + "/";
  loader_ = FindProgram({"wine64", "wine"}, {"/usr/lib/wine/wine64", "/usr/lib/wine/wine"});
  wineserver_ = FindProgram({"wineserver"}, {"/usr/lib/wine/wineserver"});
  const std::string compiler = FindProgram({"x86_64-w64-mingw32-gcc"});
  // Returning here leaves prefix_ empty, so the destructor skips the wineserver shutdown and only
  // removes the folder.
  if (loader_.empty() || wineserver_.empty()) {
    skip_ = "Wine (wine64 and wineserver) is not installed";
    return;
  }
  if (compiler.empty()) {
    skip_ = "the Windows cross compiler x86_64-w64-mingw32-gcc is not installed";
    return;
  }
  prefix_ = MakeFolder("prefix");
  env_ = InheritedEnvironment();
  // These are appended after the inherited variables, which lost every WINE* entry, so there are
  // no duplicates.
  env_.push_back("WINEPREFIX=" + prefix_);
  env_.push_back("WINEDEBUG=-all");
  env_.push_back("WINESERVER=" + wineserver_);
  // No Mono or Gecko installer dialogs, no menu entries in the home folder.
  env_.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
  env_.push_back("TMPDIR=" + MakeFolder("tmp"));
  env_.push_back("HOME=" + MakeFolder("home"));
  log_ = folder_ + "wine.log";
  program_ = BuildProgram(compiler);
  // BuildProgram sets skip_ on failure, so Wine is started only when the program exists.
  if (skip_.empty()) MakePrefix();
}

WineSession::~WineSession() {
  if (!prefix_.empty()) {
    // A failed spawn of `wineserver -k` gives -1 and Finish ignores it. Leftover processes are
    // then killed by their environment in up to 100 rounds of 50 ms, about 5 s in all.
    started_.Finish(started_.Start({wineserver_, "-k"}, env_, log_), std::chrono::seconds(20));
    // Whatever the wineserver did not end: the processes of our prefix.
    for (int round = 0; round < 100; ++round) {
      const std::vector<int> left = ProcessesOfPrefix();
      if (left.empty()) break;
      for (int pid : left) ::kill(pid, SIGKILL);
      ::usleep(50000);
    }
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(folder_, ec);
}

std::string WineSession::MakeFolder(const std::string& relative) const {
  const std::filesystem::path p = std::filesystem::path(folder_) / relative;
  std::filesystem::create_directories(p);
  return p.string();
}

std::string WineSession::WriteFile(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path p = std::filesystem::path(folder_) / relative;
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream truncates any existing file and is closed at the end of the statement;
  // write errors are not reported.
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string WineSession::UniqueProgram(const std::string& relative) const {
  std::string bytes = ReadWholeFile(program_);
  // The first occurrence of the mark is used. For a mark at offset 4096, bytes 4117 to 5631 are
  // randomised, which covers sampled offsets 4608 and 5120; the mark itself is kept.
  const size_t pad = bytes.find(kPadMark);
  if (pad == std::string::npos || pad + kPadSize > kSampledBytes) {
    throw std::runtime_error("the test program's padding is missing or lies beyond the sampled bytes");
  }
  std::random_device rd;
  for (size_t i = pad + kPadMark.size(); i < pad + kPadSize; ++i) bytes[i] = static_cast<char>(rd());
  return WriteFile(relative, bytes);
}

// The first start makes the prefix; a builtin command that ends at once.
bool WineSession::MakePrefix() {
  const auto start = std::chrono::steady_clock::now();
  // A failed spawn returns -1, and Finish turns that into -1, so it also ends in a skip.
  const int code = started_.Finish(Run({"cmd.exe", "/c", "exit"}), std::chrono::seconds(180));
  prefixTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (code != 0) {
    skip_ = "Wine could not make its prefix and run a command within 180 s:\n" + LogTail();
    return false;
  }
  return true;
}

pid_t WineSession::Run(const std::vector<std::string>& args, const std::string& loader) {
  // The loader becomes argv[0] and is searched on PATH by posix_spawnp; each process runs with the
  // session's env_ and log.
  std::vector<std::string> all{loader.empty() ? loader_ : loader};
  all.insert(all.end(), args.begin(), args.end());
  return started_.Start(all, env_, log_);
}

bool WineSession::WaitMapped(pid_t pid, const std::vector<std::string>& files, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const std::string maps = ReadWholeFile("/proc/" + std::to_string(pid) + "/maps");
    // An empty map together with an ended process means it will never map the files, so this
    // returns early instead of waiting out `limit`.
    if (maps.empty() && ProcessEnded(pid)) return false;
    // The loader may look at the program and start itself again before it
    // runs it; Wine's Windows-side ntdll.dll comes only in the final start.
    if (maps.find("/ntdll.dll") != std::string::npos &&
        std::all_of(files.begin(), files.end(), [&](const std::string& f) { return maps.find(f) != std::string::npos; })) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string UniqueSleeper(const std::string& folder, const std::string& name) {
  std::string bytes = ReadWholeFile("/bin/sleep");
  std::random_device rd;
  // The 64 random bytes go after the end of the ELF file. Permissions are then set to exactly 0700
  // so the copy can be executed.
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(rd());
  const std::string path = folder + name;
  std::ofstream(path, std::ios::binary) << bytes;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

bool ProcessEnded(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself contain spaces or ")", so the last ") " is searched
  // for; the state letter follows it, e.g. "1234 (sleep) Z 1 ...". An unreadable file also counts
  // as ended.
  const size_t close = stat.rfind(") ");
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

bool WaitProcessEnded(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ProcessEnded(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<int> WineSession::ProcessesOfPrefix() const {
  std::vector<int> pids;
  const std::string wanted = "WINEPREFIX=" + prefix_;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string env = ReadWholeFile(e.path().string() + "/environ");
    // Entries in environ are NUL-separated and NUL-terminated. Framing the wanted entry with NULs
    // (and prefixing one to the text) matches the first variable too and rejects a longer value
    // such as the prefix path + "2". Processes whose environ cannot be read come back empty and
    // are skipped.
    if (("\0"s + env).find("\0"s + wanted + "\0"s) != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// The loader finds Wine's libraries and data relative to itself ("../",
// "../../"), so the two folders above it are mirrored with links; the
// mirror's own folders have names those folders cannot hold already.
std::string WineSession::RenamedLoader(const std::string& real) const {
  namespace fs = std::filesystem;
  // For /usr/lib/wine/wine64: top mirrors /usr except lib, middle mirrors /usr/lib except wine,
  // and the copy sits in bottom. Its "../" then resolves like /usr/lib and its "../../" like /usr.
  const fs::path dir = fs::path(real).parent_path();
  const fs::path top = MakeFolder("mirror");
  const fs::path middle = top / "quelm-mirror-lib";
  const fs::path bottom = middle / "quelm-mirror-bin";
  fs::create_directory(middle);
  fs::create_directory(bottom);
  auto linkAllBut = [](const fs::path& from, const fs::path& to, const fs::path& except) {
    for (const auto& e : fs::directory_iterator(from)) {
      // create_symlink throws if the target name already exists, so the directory that holds the
      // mirror's own folder is left out.
      if (e.path() != except) fs::create_symlink(e.path(), to / e.path().filename());
    }
  };
  linkAllBut(dir.parent_path().parent_path(), top, dir.parent_path());
  linkAllBut(dir.parent_path(), middle, dir);
  // A real copy rather than a link, so the running process's executable path is the new name.
  fs::copy_file(real, bottom / "update-helper");
  return (bottom / "update-helper").string();
}

std::string WineSession::LogTail() const {
  const std::string log = ReadWholeFile(log_);
  // Only the last 2000 bytes are kept, so the messages stay short when the log is large.
  return log.size() > 2000 ? log.substr(log.size() - 2000) : log;
}

std::string WineSession::BuildProgram(const std::string& compiler) {
  std::random_device rd;
  const std::string source = WriteFile(
      "sleeper.c", "#include <windows.h>\n"
                   "__attribute__((used)) static const char pad[" + std::to_string(kPadSize) + "] = \"" + kPadMark +
                       std::to_string(rd()) + "-" + std::to_string(rd()) +
                       "\";\n"
                       "int main(int argc, char** argv) {\n"
                       "  if (argc > 1) LoadLibraryA(argv[1]);\n"
                       "  Sleep(300000);\n"
                       "  return 0;\n"
                       "}\n");
  // Above the default base, so that a second copy loaded as a library is
  // placed lower.
  const std::string exe = folder_ + "Sleeper.exe";
  // The empty env gives the compiler this process's environment rather than Wine's. A nonzero exit
  // or a timeout leaves program_ empty and sets skip_.
  const pid_t cc = started_.Start({compiler, "-O1", "-Wl,--image-base=0x180000000", "-o", exe, source}, {}, log_);
  if (started_.Finish(cc, std::chrono::seconds(120)) != 0) {
    skip_ = "the cross compiler could not build the test program:\n" + LogTail();
    return {};
  }
  return exe;
}

}  // namespace quelm::test
