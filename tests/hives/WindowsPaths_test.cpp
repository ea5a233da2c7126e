/*
 * Checks that WindowsPaths turns Windows-style paths (drive letters, NT prefixes,
 * environment-variable roots, either separator) into paths below a mounted drive folder, matching
 * each component regardless of letter case. MakeDrive builds one shared drive with folders cased
 * differently from the Windows names, plus several directory links. Map is expected to follow
 * links that stay inside the mount and to refuse links that leave it or never resolve. The second
 * test covers the folder lookups, the profile queries and Find, which resolves a relative path
 * below a given folder.
 */
#include "hives/WindowsPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempHome.h"

namespace hives {
namespace {

using quelm::test::TempHome;

// An installation whose folder names differ in letter case from how Windows
// paths name them, with junction-like links as ntfs-3g shows them.
std::string MakeDrive(const TempHome& home) {
  home.WriteFile("c/WINDOWS/system32/drivers/etc/hosts", "127.0.0.1 localhost\n");
  home.WriteFile("c/Program Files/App/app.exe", "MZ");
  home.WriteFile("c/ProgramData/p.txt", "p");
  home.WriteFile("c/Users/alice/Desktop/x.lnk", "L");
  home.MakeFolder("c/Users/Bob");
  home.WriteFile("secret.txt", "outside the drive");
  const std::string root = home.path() + "c";
  std::filesystem::create_directory_symlink("Users", root + "/Documents and Settings");
  // From c/Users/alice, "../../.." lands on the sandbox home, one level above the drive root, so
  // following it leaves the mount.
  std::filesystem::create_directory_symlink("../../..", root + "/Users/alice/up");   // climbs out
  std::filesystem::create_directory_symlink(home.path(), root + "/Users/alice/abs");  // absolute, outside
  // An absolute target that points back inside the mount, so mapping through it is expected to
  // succeed.
  std::filesystem::create_directory_symlink(root + "/WINDOWS", root + "/Users/alice/win");  // absolute, inside
  // A link naming itself never resolves, so mapping through it has to give up rather than loop.
  std::filesystem::create_directory_symlink("loop", root + "/Users/loop");
  return root;
}

TEST(WindowsPaths, MapsWindowsPathsBelowTheMountIgnoringCase) {
  TempHome home;
  const std::string root = MakeDrive(home);
  // The root is given with a trailing slash, yet every expected result has none.
  const WindowsPaths paths(root + "/");
  const std::string hosts = root + "/WINDOWS/system32/drivers/etc/hosts";
  // ".." is clamped at the drive root: C:\Windows\..\..\..\secret.txt stays below the root and
  // gives root/secret.txt, which does not exist there. A missing tail is still mapped, keeping the
  // unmatched components as written, but with exists false.
  struct Case {
    const char* windows;
    std::string mapped;  // empty: not mapped
    bool exists;
  } cases[] = {
      {"C:\\Windows\\System32\\DRIVERS\\etc\\HOSTS", hosts, true},
      {"c:/windows/system32/drivers/etc/hosts", hosts, true},
      {"\\??\\C:\\Windows\\System32\\drivers\\etc\\hosts", hosts, true},
      {"\\\\?\\C:\\Windows\\System32\\drivers\\etc\\hosts", hosts, true},
      {"%SystemRoot%\\System32\\drivers\\etc\\hosts", hosts, true},
      {"%WINDIR%\\system32\\drivers\\etc\\hosts", hosts, true},
      {"\\SystemRoot\\System32\\drivers\\etc\\hosts", hosts, true},
      {"%SystemDrive%\\Windows\\.\\System32\\drivers\\etc\\hosts", hosts, true},
      {"%ProgramFiles%\\app\\APP.EXE", root + "/Program Files/App/app.exe", true},
      {"%programdata%\\P.TXT", root + "/ProgramData/p.txt", true},
      {"C:\\", root, true},
      {"C:\\Windows\\System32\\Missing\\File.EXE", root + "/WINDOWS/system32/Missing/File.EXE", false},
      {"C:\\Windows\\..\\..\\..\\secret.txt", root + "/secret.txt", false},
      {"C:\\..\\Windows", root + "/WINDOWS", true},
      {"%SystemRoot%\\..\\..\\Users", root + "/Users", true},
      {"C:\\Documents and Settings\\ALICE\\desktop\\x.lnk", root + "/Users/alice/Desktop/x.lnk", true},
      {"C:\\Users\\alice\\win\\System32", root + "/WINDOWS/system32", true},
      {"C:\\Users\\alice\\up\\secret.txt", "", false},
      {"C:\\Users\\alice\\abs\\secret.txt", "", false},
      {"C:\\Users\\loop\\x", "", false},
      {"D:\\Windows", "", false},
      {"C:Windows", "", false},
      {"Windows\\System32", "", false},
      {"\\\\server\\share\\x.exe", "", false},
      {"%USERPROFILE%\\x.exe", "", false},
      {"%ProgramFiles(x86)%\\x.exe", "", false},
      {"%SystemRoot", "", false},
  };
  for (const Case& c : cases) {
    // Starting exists at the opposite of the expected value proves that Map wrote it, rather than
    // leaving it untouched.
    bool exists = !c.exists;
    EXPECT_EQ(paths.Map(c.windows, &exists), c.mapped) << c.windows;
    EXPECT_EQ(exists, c.exists) << c.windows;
  }
}

TEST(WindowsPaths, FindsTheInstallationsFolders) {
  TempHome home;
  const std::string root = MakeDrive(home);
  // The same root without a trailing slash gives the same folders.
  const WindowsPaths paths(root);
  EXPECT_EQ(paths.WindowsFolder(), root + "/WINDOWS");
  EXPECT_EQ(paths.System32Folder(), root + "/WINDOWS/system32");
  EXPECT_EQ(paths.ProgramFilesFolder(), root + "/Program Files");
  // The fixture has no x86 program folder, so the lookup gives an empty string.
  EXPECT_EQ(paths.ProgramFilesX86Folder(), "");
  EXPECT_EQ(paths.ProgramDataFolder(), root + "/ProgramData");
  EXPECT_EQ(paths.ProfileFolder("ALICE"), root + "/Users/alice");
  EXPECT_EQ(paths.ProfileFolder("carol"), "");
  // Names that contain ".." or a separator are refused, even when they would resolve to a real
  // profile.
  EXPECT_EQ(paths.ProfileFolder(".."), "");
  EXPECT_EQ(paths.ProfileFolder("alice/../Bob"), "");
  // The self-referencing link inside Users is not reported as a profile.
  EXPECT_EQ(paths.ProfileNames(), (std::vector<std::string>{"alice", "Bob"})) << "links are no profiles";
  // The relative part may mix both separators and any letter case.
  EXPECT_EQ(paths.Find(root + "/WINDOWS", "SYSTEM32\\Drivers/ETC/hosts"), root + "/WINDOWS/system32/drivers/etc/hosts");
  EXPECT_EQ(paths.Find(root, "Windows/System32/config/SOFTWARE"), "");
  // A relative path that climbs above the mount is refused, even though the target file exists.
  EXPECT_EQ(paths.Find(root, "Windows/../../secret.txt"), "");
  EXPECT_EQ(paths.Find(home.path(), "secret.txt"), "") << "a folder outside the mount";

  // An installation whose system folder is WINNT rather than WINDOWS still yields a System32
  // folder.
  home.MakeFolder("xp/WINNT/System32");
  EXPECT_EQ(WindowsPaths(home.path() + "xp").System32Folder(), home.path() + "xp/WINNT/System32");
}

}  // namespace
}  // namespace hives
