// A Windows installation for tests, laid out below a folder as its system
// drive would be mounted: real hive files (Windows/System32/config/SOFTWARE,
// SYSTEM with Select\Current and ControlSet001, and for each profile
// Users/NAME/NTUSER.DAT and its UsrClass.dat) written with RegfWriter, and
// any files the test adds.
//
// It starts clean: every value the registry scan expects holds what a clean
// installation holds (the program's baseline), so a scan finds nothing until
// a test plants something.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RegfWriter.h"

namespace quelm::test {

class WindowsFixture {
 public:
  explicit WindowsFixture(std::vector<std::string> profiles = {"alice"});
  ~WindowsFixture();
  WindowsFixture(WindowsFixture&&) noexcept;
  WindowsFixture& operator=(WindowsFixture&&) noexcept;

  // Sets a value as Windows shows it. `key` begins with HKLM\SOFTWARE,
  // HKLM\SYSTEM\CurrentControlSet, HKCR (the machine's classes) or HKCU (the
  // profile `profile`, or every profile when it is empty). Texts are UTF-8
  // and stored with their terminating zero.
  WindowsFixture& Text(const std::string& key, const std::string& name, const std::string& text,
                       const std::string& profile = "");
  WindowsFixture& Dword(const std::string& key, const std::string& name, uint32_t value,
                        const std::string& profile = "");
  WindowsFixture& Remove(const std::string& key, const std::string& name, const std::string& profile = "");
  // A text of the profile's own classes (UsrClass.dat), which its
  // HKEY_CLASSES_ROOT shows over the machine's; `key` is below the classes.
  WindowsFixture& UserClassText(const std::string& profile, const std::string& key, const std::string& name,
                                const std::string& text);
  // A file of the drive (`relative` with "/"), its folders made.
  WindowsFixture& File(const std::string& relative, const std::string& bytes);

  // Writes the installation below `mount` (made when missing); false when a
  // file cannot be written.
  bool WriteTo(const std::string& mount) const;

  // Where the hive files lie below a mount.
  static std::string Software(const std::string& mount);
  static std::string System(const std::string& mount);
  static std::string NtUser(const std::string& mount, const std::string& profile);
  static std::string UsrClass(const std::string& mount, const std::string& profile);

 private:
  // The hive files and key paths a key of Windows lives in.
  std::vector<std::pair<RegfWriter*, std::string>> Places(const std::string& key, const std::string& profile);
  void Set(const std::string& key, const std::string& name, uint32_t type, const std::string& raw,
           const std::string& profile);

  std::vector<std::string> profiles_;
  std::unique_ptr<RegfWriter> software_;
  std::unique_ptr<RegfWriter> system_;
  std::map<std::string, std::unique_ptr<RegfWriter>> ntuser_;
  std::map<std::string, std::unique_ptr<RegfWriter>> usrClass_;
  std::map<std::string, std::string> files_;
};

// What a hive file holds, read with libhivex: "KEY\PATH|Name" (the root's
// own values under "|Name") to the value's type and bytes, "type:bytes";
// every key also as "KEY\PATH|" plus "<key>". Empty when the file does not
// open.
std::map<std::string, std::string> HiveContents(const std::string& file);

// The entries that differ between two contents: "-" for one only in
// `before`, "+" for one only in `after`, "~" for one changed, then its name.
std::vector<std::string> HiveChanges(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after);

}  // namespace quelm::test
