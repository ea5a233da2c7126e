// Paths of an attached Windows installation, found below the folder where its
// system drive is mounted ("MOUNT").
//
// Windows compares file names ignoring letter case; a Linux file system does
// not. Every part of a path is therefore matched against the real entries of
// its folder, ignoring ASCII letter case (an exact match wins; among several
// inexact ones the first in byte order). Results use the names as they are
// on disk.
//
// Nothing here leaves MOUNT: ".." at MOUNT stays at MOUNT (as "C:\.." is
// "C:\" on Windows), and a symbolic link in the installation (a junction as
// ntfs-3g shows it) is followed only when its target lies below MOUNT;
// otherwise the path is not mapped. Paths are returned without a trailing
// "/". Thread-safe: the object holds no mutable state (the file system may
// of course change between calls).
#pragma once

#include <string>
#include <vector>

namespace hives {

class WindowsPaths {
 public:
  // `mountRoot`: the mounted system drive; `driveLetter`: the letter the
  // installation gives that drive.
  explicit WindowsPaths(std::string mountRoot, char driveLetter = 'C');

  // The mount root without a trailing "/" ("/" stays "/").
  const std::string& MountRoot() const { return root_; }

  // The Linux path of a Windows path on the installation's system drive.
  // Understood forms (separators "\" or "/", letters in any case):
  //   C:\dir\file                  \??\C:\dir\file   \\?\C:\dir\file
  //   %SystemRoot%\… %windir%\…    \SystemRoot\…     %SystemDrive%\…
  //   %ProgramFiles%\…  %ProgramFiles(x86)%\…  %ProgramData%\…
  // Parts that exist take their on-disk spelling; from the first missing part
  // on, the rest is kept as written, and `exists` (when given) is false.
  // Empty for any other form: another drive, a relative or network path, a
  // variable of a user's profile, or a link that leads out of MOUNT.
  std::string Map(const std::string& windowsPath, bool* exists = nullptr) const;

  // Well-known folders, as on disk; empty when the installation lacks them.
  std::string WindowsFolder() const;          // "Windows" (or "WINNT")
  std::string System32Folder() const;         // Windows\System32
  std::string ProgramFilesFolder() const;     // "Program Files"
  std::string ProgramFilesX86Folder() const;  // "Program Files (x86)": 64-bit installations
  std::string ProgramDataFolder() const;      // "ProgramData"
  // The profile folder of `userName`: "Users\NAME", or on older
  // installations "Documents and Settings\NAME".
  std::string ProfileFolder(const std::string& userName) const;
  // The names of the profile folders (in both places above; "Documents and
  // Settings" is skipped when it is a link), sorted ignoring case.
  std::vector<std::string> ProfileNames() const;

  // `relative` ("Windows/System32/config/SOFTWARE", separators "/" or "\")
  // found below `folder` (itself below MOUNT); empty when a part is missing.
  std::string Find(const std::string& folder, const std::string& relative) const;

 private:
  std::string root_;
  char drive_;
};

}  // namespace hives
