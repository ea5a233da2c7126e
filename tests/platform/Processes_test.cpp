/*
 * Tests how processes are listed and described. ParseWineProcess takes the text of /proc/PID/maps
 * and the NUL-separated command line. It decides whether the process is Wine, meaning an ntdll is
 * mapped from Wine's library folders, and which mapped file is the program it runs. It also
 * reports whether that file is one of Wine's builtins and whether it was deleted. Map and
 * WineBackground build synthetic maps text. Later tests start real processes, copies of sleep and,
 * when a WineSession is available, Wine programs, and compare ListProcesses and DescribeProcess
 * with /proc/PID/exe.
 */
#include "platform/Processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/TempHome.h"
#include "tests/support/WineSession.h"

namespace platform {
namespace {

using namespace std::string_literals;
using quelm::test::ChildProcesses;
using quelm::test::ReadWholeFile;
using quelm::test::TempHome;
using quelm::test::WineSession;

const std::string kNtdllSo = "/usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so";
const std::string kNtdllDll = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll";
// Files mapped from this folder count as Wine builtins. A folder that is merely named alike
// elsewhere does not.
const std::string kBuiltins = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";

// One line of /proc/PID/maps for a file mapped at `range`.
std::string Map(const char* range, const std::string& path) {
  // The path starts after padding in the inode column, as in the kernel's own lines. The
  // permissions, offset, device and inode are fixed.
  return std::string(range) + " r--p 00000000 fe:00 10954227                   " + path + "\n";
}

// What a Wine process maps besides its programs: the loader, ntdll on both
// sides, anonymous memory and the kernel's named regions.
std::string WineBackground() {
  // The background includes a non-.exe file at a low address, anonymous lines without a path, the
  // heap, and one malformed line that the parser must skip.
  return Map("00010000-00012000", "/usr/share/wine/nls/l_intl.nls") +
         "7d000000-7d001000 r--p 00000000 00:00 0 \n" + Map("7d400000-7d401000", "/usr/lib/wine/wine64") +
         Map("170000000-170001000", kNtdllDll) + "87341000-87362000 rw-p 00000000 00:00 0      [heap]\n" +
         Map("7f514e6eb000-7f514e6f5000", kNtdllSo) + "not a maps line\n";
}

TEST(ParseWineProcess, FindsTheProgramTheProcessRuns) {
  struct Case {
    const char* what;
    std::string maps;
    std::string commandLine;
    bool wine;
    std::string path;
    std::string name;
    bool builtin = false;
    bool deleted = false;
  };
  // When the first word of the command line matches a mapped file, that file wins even if another
  // .exe lies lower. The word can match as a Unix path, a Z: path in any letter case, or a bare
  // name with ".exe" added. A file with another extension can match by its name. When there is no
  // usable match, the lowest-addressed .exe wins: the cut "winede" picks winedevice.exe at
  // 140000000 over ntoskrnl.exe at 31ca90000.
  const Case cases[] = {
      {"the command line names the program; a library .exe lies lower",
       Map("010a0000-010a1000", "/tmp/x/Helper.exe") + WineBackground() + Map("180000000-180001000", "/tmp/x/Sleeper.exe") +
           Map("180004000-180005000", "/tmp/x/Sleeper.exe"),
       "/tmp/x/Sleeper.exe\0Z:\\tmp\\x\\Helper.exe\0\0\0"s, true, "/tmp/x/Sleeper.exe", "Sleeper.exe"},
      {"a Windows path in other letter case", WineBackground() + Map("140000000-140001000", "/tmp/x/sleeper.exe"),
       "Z:\\TMP\\X\\SLEEPER.EXE"s, true, "/tmp/x/sleeper.exe", "sleeper.exe"},
      {"a word without extension", Map("00a00000-00a01000", "/tmp/x/data.exe") + WineBackground() +
       Map("140000000-140001000", "/tmp/x/noext.exe"), "noext\0b"s, true, "/tmp/x/noext.exe", "noext.exe"},
      {"a program with another extension", WineBackground() + Map("140000000-140001000", "/tmp/x/evil.scr"),
       "C:\\users\\evil.scr"s, true, "/tmp/x/evil.scr", "evil.scr"},
      {"spaces in the path and the arguments",
       WineBackground() + Map("140000000-140001000", "/tmp/dir with space/My Sleeper.EXE"),
       "/tmp/dir with space/My Sleeper.EXE\0a1\0b c"s, true, "/tmp/dir with space/My Sleeper.EXE", "My Sleeper.EXE"},
      {"a cut command line: the lowest .exe",
       WineBackground() + Map("140000000-140001000", kBuiltins + "winedevice.exe") +
           Map("31ca90000-31ca91000", kBuiltins + "ntoskrnl.exe"),
       "C:\\windows\\system32\\winede"s, true, kBuiltins + "winedevice.exe", "winedevice.exe", true},
      {"no command line: the lowest .exe, any letter case",
       Map("00a00000-00a01000", "/tmp/x/readme.txt") + WineBackground() + Map("140000000-140001000", "/tmp/x/UP.EXE"),
       "", true, "/tmp/x/UP.EXE", "UP.EXE"},
      {"Wine's own service, mapped from Wine's folder", WineBackground() + Map("140000000-140001000", kBuiltins + "services.exe"),
       "C:\\windows\\system32\\services.exe"s, true, kBuiltins + "services.exe", "services.exe", true},
      {"a Windows name in a folder named like Wine's", WineBackground() + Map("140000000-140001000", "/home/u/wine/explorer.exe"),
       "C:\\windows\\explorer.exe"s, true, "/home/u/wine/explorer.exe", "explorer.exe"},
      {"a copy of a builtin program elsewhere", WineBackground() + Map("140000000-140001000", "/tmp/x/x86_64-windows/wscript.exe"),
       "wscript"s, true, "/tmp/x/x86_64-windows/wscript.exe", "wscript.exe"},
      {"a program deleted since it started", WineBackground() + Map("180000000-180001000", "/tmp/x/Doomed.exe (deleted)"),
       "/tmp/x/Doomed.exe"s, true, "/tmp/x/Doomed.exe (deleted)", "Doomed.exe", false, true},
      {"a builtin program replaced by an update", WineBackground() + Map("140000000-140001000", kBuiltins + "wscript.exe (deleted)"),
       "wscript.exe"s, true, kBuiltins + "wscript.exe (deleted)", "wscript.exe", true, true},
      {"a backslash in a Unix file name", WineBackground() + Map("140000000-140001000", "/tmp/x/back\\slash.exe"),
       "/tmp/x/back\\slash.exe"s, true, "/tmp/x/back\\slash.exe", "back\\slash.exe"},
      {"a newline in the path", WineBackground() + Map("140000000-140001000", "/tmp/a\\012b/S.exe"), "S.exe"s, true,
       "/tmp/a\nb/S.exe", "S.exe"},
      {"Wine's ntdll but no program yet", WineBackground(), "/tmp/x/Late.exe"s, true, "", ""},
      {"an older Wine's ntdll", Map("7f0000000000-7f0000001000", "/usr/lib/wine/ntdll.dll.so") +
       Map("140000000-140001000", "/tmp/x/Old.exe"), "Old.exe"s, true, "/tmp/x/Old.exe", "Old.exe"},
      {"no ntdll: not Wine", Map("140000000-140001000", "/tmp/x/a.exe") + Map("7f0000000000-7f0000001000", "/usr/lib/libc.so.6"),
       "/tmp/x/a.exe"s, false, "", ""},
      {"an ntdll.dll read as data is not Wine's",
       Map("00a00000-00a01000", "/home/u/samples/ntdll.dll") + Map("00b00000-00b01000", "/home/u/samples/evil.exe"),
       "/home/u/samples/evil.exe"s, false, "", ""},
      {"empty maps", "", "x.exe"s, false, "", ""},
  };
  for (const Case& c : cases) {
    const WineProcess found = ParseWineProcess(c.maps, c.commandLine);
    EXPECT_EQ(found.wine, c.wine) << c.what;
    EXPECT_EQ(found.path, c.path) << c.what;
    EXPECT_EQ(found.name, c.name) << c.what;
    EXPECT_EQ(found.builtin, c.builtin) << c.what;
    EXPECT_EQ(found.deleted, c.deleted) << c.what;
  }
}

// Here a file whose name really contains backslash, 0, 1, 2 exists on disk, so that path is kept
// as written instead of being turned into a newline.
TEST(ParseWineProcess, ANameThatReallyHoldsBackslash012IsKept) {
  TempHome home;
  const std::string real = home.WriteFile("a\\012b/S.exe", "MZ");
  const WineProcess found = ParseWineProcess(WineBackground() + Map("140000000-140001000", real), "S.exe");
  EXPECT_EQ(found.path, real);
}

// The kernel marks a deleted file by writing " (deleted)" after its name; a
// file may also really be named so. Only the mapped file's inode tells.
TEST(ParseWineProcess, TheDeletedMarkIsCheckedAgainstTheFile) {
  TempHome home;
  const std::string named = home.WriteFile("odd.exe (deleted)", "MZ");
  struct stat st {};
  ASSERT_EQ(::stat(named.c_str(), &st), 0);
  // The maps line carries the given inode. With the file's real inode, the suffix is part of the
  // name. With any other inode, the suffix is read as the kernel's mark: it is dropped from the
  // name but kept in the path.
  auto map = [&](unsigned long long inode) {
    return WineBackground() + "140000000-140001000 r--p 00000000 fe:00 " + std::to_string(inode) + "    " + named + "\n";
  };
  const WineProcess real = ParseWineProcess(map(st.st_ino), "odd.exe (deleted)");
  EXPECT_FALSE(real.deleted) << "the file of that name is the one mapped";
  EXPECT_EQ(real.name, "odd.exe (deleted)");
  const WineProcess decoy = ParseWineProcess(map(st.st_ino + 1), "odd.exe");
  EXPECT_TRUE(decoy.deleted) << "a file put where the deleted one was named is another file";
  EXPECT_EQ(decoy.name, "odd.exe");
  EXPECT_EQ(decoy.path, named);
}

// The error_code overload yields an empty path instead of throwing when the link cannot be read.
std::string ExeLink(int pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// A linear search by pid. It returns null when the pid is absent, so callers assert before
// dereferencing.
const ProcessEntry* Find(const std::vector<ProcessEntry>& list, int pid) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const ProcessEntry& e) { return e.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST(ListProcesses, AnOrdinaryProcessKeepsItsExecutable) {
  ChildProcesses started;
  const pid_t pid = started.Start({"sleep", "600"});
  ASSERT_GT(pid, 0);
  // Waits up to 200 times 5 ms for the exe link to name sleep, because right after the fork it can
  // still show the parent's program.
  for (int i = 0; i < 200 && ExeLink(pid).find("sleep") == std::string::npos; ++i) ::usleep(5000);
  const auto list = ListProcesses();
  // The list is sorted by pid and includes this test's own process.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
  EXPECT_NE(Find(list, OwnProcessId()), nullptr);
  const ProcessEntry* sleep = Find(list, pid);
  ASSERT_NE(sleep, nullptr);
  EXPECT_EQ(sleep->path, ExeLink(pid));
  EXPECT_EQ(sleep->name, "sleep");
  EXPECT_FALSE(sleep->wine);
  EXPECT_EQ(DescribeProcess(pid)->path, ExeLink(pid));
}

TEST(ListProcesses, DeletedProgramsAreMarked) {
  TempHome home;
  const std::string doomed = home.path() + "doomed";
  const std::string odd = home.path() + "napper (deleted)";
  // Two copies of sleep are started. One is removed after it starts; the other really has a name
  // ending in " (deleted)".
  for (const std::string& copy : {doomed, odd}) {
    std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  }
  ChildProcesses started;
  const pid_t gone = started.Start({doomed, "600"});
  const pid_t named = started.Start({odd, "600"});
  ASSERT_GT(gone, 0);
  ASSERT_GT(named, 0);
  // The exe links must show both copies before `doomed` is removed. Otherwise the deleted state
  // would not be what the child runs.
  for (int i = 0; i < 200 && (ExeLink(gone) != doomed || ExeLink(named) != odd); ++i) ::usleep(5000);
  std::filesystem::remove(doomed);
  // A file now stands where the deleted one was, under the marked name.
  std::filesystem::copy_file("/bin/sleep", doomed + " (deleted)");

  const auto deleted = DescribeProcess(gone);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->deleted);
  EXPECT_EQ(deleted->path, doomed + " (deleted)");
  EXPECT_EQ(deleted->name, "doomed");
  const auto real = DescribeProcess(named);
  ASSERT_TRUE(real);
  EXPECT_FALSE(real->deleted) << "its name merely ends like the kernel's mark";
  EXPECT_EQ(real->name, "napper (deleted)");
}

std::string Copy(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  // Creates the missing parent folders and overwrites any file already at the target, so the same
  // target can be reused.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// "Z:" and the Unix path with backslashes, in capitals.
std::string UpperDosPath(const std::string& unixPath) {
  // For example, "/tmp/a b/x.exe" becomes "Z:\TMP\A B\X.EXE".
  std::string dos = "Z:" + unixPath;
  for (char& c : dos) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return dos;
}

TEST(WineProcesses, ReportTheWindowsProgramTheyRun) {
  WineSession& wine = WineSession::Shared();
  if (!wine.skip().empty()) GTEST_SKIP() << wine.skip();
  const std::string dir = wine.folder();
  const std::string helper = Copy(wine.program(), dir + "Helper.exe");

  // The program is started with the helper as its argument, so both files end up mapped in the
  // same process.
  const pid_t main = wine.Run({wine.program(), helper});
  ASSERT_GT(main, 0);
  ASSERT_TRUE(WineSession::WaitMapped(main, {wine.program(), helper}, std::chrono::seconds(60))) << wine.LogTail();
  const std::string upper = Copy(wine.program(), dir + "dir with space/Upper.exe");
  // These cover a program started by an upper-case DOS path, a program deleted after it is mapped,
  // and one run through a renamed loader, whose exe link does not name Wine.
  const pid_t byDosPath = wine.Run({UpperDosPath(upper)});
  const std::string doomed = Copy(wine.program(), dir + "Doomed.exe");
  const pid_t deleted = wine.Run({doomed});
  const std::string hidden = Copy(wine.program(), dir + "Hidden.exe");
  const pid_t renamed = wine.Run({hidden}, wine.RenamedLoader(ExeLink(main)));
  ASSERT_TRUE(WineSession::WaitMapped(renamed, {hidden}, std::chrono::seconds(60))) << wine.LogTail();
  ASSERT_TRUE(WineSession::WaitMapped(byDosPath, {upper}, std::chrono::seconds(60))) << wine.LogTail();
  ASSERT_TRUE(WineSession::WaitMapped(deleted, {doomed}, std::chrono::seconds(60))) << wine.LogTail();
  std::filesystem::remove(doomed);

  const std::string maps = ReadWholeFile("/proc/" + std::to_string(main) + "/maps");
  // The helper must lie below the program in the maps, so the test exercises the rule that a lower
  // .exe is not chosen over the command line's.
  ASSERT_LT(maps.find(helper), maps.find(wine.program())) << "the library copy must lie below the program:\n" << maps;

  const auto list = ListProcesses();
  struct Expected {
    pid_t pid;
    std::string path;
    std::string name;
  };
  const Expected expected[] = {
      {main, wine.program(), "Sleeper.exe"},
      {byDosPath, upper, "Upper.exe"},
      {deleted, doomed + " (deleted)", "Doomed.exe"},
      {renamed, hidden, "Hidden.exe"},
  };
  // All four are Wine and none is a builtin. Only the one whose file was removed is marked
  // deleted, and its path keeps the suffix.
  for (const Expected& e : expected) {
    const ProcessEntry* entry = Find(list, e.pid);
    ASSERT_NE(entry, nullptr) << e.path;
    EXPECT_TRUE(entry->wine) << e.path;
    EXPECT_EQ(entry->path, e.path);
    EXPECT_EQ(entry->name, e.name);
    EXPECT_EQ(entry->deleted, e.pid == deleted) << e.path;
    EXPECT_FALSE(entry->wineBuiltin) << e.path;
    EXPECT_EQ(DescribeProcess(e.pid)->path, e.path);
  }

  // Wine's own processes: the wineserver is an ordinary program; the
  // services process runs Wine's own services.exe from Wine's folders.
  bool sawServer = false, sawServices = false;
  // Polls up to 200 times 100 ms, because the prefix's server and services processes can appear
  // late. The wineserver is identified by its name prefix and lists as an ordinary program.
  // services.exe is a builtin whose path differs from its exe link but exists.
  for (int i = 0; i < 200 && !(sawServer && sawServices); ++i) {
    const auto now = ListProcesses();
    for (int pid : wine.ProcessesOfPrefix()) {
      const ProcessEntry* entry = Find(now, pid);
      if (!entry) continue;
      if (entry->name.rfind("wineserver", 0) == 0) {
        sawServer = true;
        EXPECT_FALSE(entry->wine);
        EXPECT_EQ(entry->path, ExeLink(pid));
      } else if (entry->name == "services.exe") {
        sawServices = true;
        EXPECT_TRUE(entry->wine);
        EXPECT_TRUE(entry->wineBuiltin);
        EXPECT_NE(entry->path, ExeLink(pid));
        EXPECT_EQ(std::filesystem::path(entry->path).filename(), "services.exe");
        EXPECT_TRUE(std::filesystem::exists(entry->path)) << entry->path;
      }
    }
    if (!(sawServer && sawServices)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(sawServer);
  EXPECT_TRUE(sawServices);
}

}  // namespace
}  // namespace platform
