// The registry of an attached Windows installation (a Windows system drive
// mounted at MOUNT, to be examined and repaired from Linux), offered as
// platform::RegistryStore objects over its hive files, one for each profile.
//
// The predefined hives:
//   HKEY_LOCAL_MACHINE  holds SOFTWARE and SYSTEM, from the files of those
//                       names in Windows\System32\config.
//                       SYSTEM\CurrentControlSet leads to the ControlSet00N that
//                       SYSTEM\Select\Current names; it is not listed when
//                       SYSTEM's subkeys are enumerated, and cannot be
//                       deleted. Other subkeys of HKLM (SAM, SECURITY, ...)
//                       are missing.
//   HKEY_CURRENT_USER   the chosen profile's NTUSER.DAT; its Software\Classes
//                       is the profile's UsrClass.dat when that exists.
//   HKEY_CLASSES_ROOT   the profile's classes (UsrClass.dat) laid over
//                       HKLM\SOFTWARE\Classes, as Windows merges them: a value
//                       is read from the user's key first; enumeration lists
//                       the user's subkeys or values first, then the
//                       machine's that the user's lack (same name ignoring
//                       case). A value is set where the user's key already
//                       holds it, else in the machine's key when that exists,
//                       else in the user's key when only that exists, else in
//                       a new machine key. A deleted value or key is deleted
//                       from both places. Without a profile, only the
//                       machine's classes.
//   HKEY_USERS, HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA
//                       not available: every call gives kErrorFileNotFound.
//
// Names compare ignoring ASCII letter case. Enumeration follows the order
// the hive keeps (subkeys sorted by Windows, values in their stored order).
// Values keep their type and bytes, except that texts (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) are UTF-16LE in the hive and UTF-8 here: each
// UTF-16 unit of zero is one zero byte, so terminating zeros read and write
// as they are stored. A stored text that is not valid UTF-16 reads with
// U+FFFD in place of the bad units (an odd last byte is dropped).
//
// Reading never changes a file; a hive is mapped, not loaded (lookups keep
// name indexes of large keys, bounded to a few MB). Each changing call (and
// each Apply) is one write per hive it touches, which loads that hive into
// memory while it runs. Before the first change of a hive in the
// installation object's life its original is copied to
// "NAME.quelmav-YYYYMMDD-HHMMSS.bak" beside it; the changed hive is written
// to a new file beside it, flushed and renamed over it, so a failure leaves
// the original as it was. Apply writes
// every touched hive to its new file before it renames any; only a failing
// rename between two hives (not expected once the new files are written)
// could change one without the other.
//
// Failures are Windows error codes, as in platform/RegistryStore.h:
//   kErrorFileNotFound  missing key or value, or a hive not available;
//   kErrorBadDb         a hive file that libhivex cannot read or that is
//                       damaged where the call looks;
//   kErrorAccessDenied  a change refused: the volume is mounted read-only
//                       (as ntfs-3g mounts a hibernated or fast-start-up
//                       Windows), the hive cannot be written, Windows did not
//                       close the hive cleanly (its .LOG files hold newer
//                       changes), the key holds a value longer than 16344
//                       bytes (libhivex would rewrite it in a form Windows
//                       misreads), or the change would delete a hive's own
//                       root key or create a key beside SOFTWARE and SYSTEM.
// Problem(hive) gives the sentence for the hive files behind `hive`: why
// one cannot be read or was found damaged (such a hive is never changed),
// else why it cannot be changed (the reason of the last refused change, or
// what a check of its header and permissions finds), else empty.
//
// Thread-safe: calls are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hives/WindowsPaths.h"
#include "platform/RegistryStore.h"

namespace hives {

struct InstallationHives;  // the hive files, shared by the stores of one installation

// An attached Windows installation. Its stores (one for each profile, and one
// without a user) share the hive files: a hive is opened once, backed up
// before its first change in this object's life only, and a change made
// through one store is seen by all of them.
//
// Thread-safe.
class WindowsInstallation {
 public:
  // Opens the installation mounted at `mountRoot` (its Windows folder must
  // hold System32\config\SOFTWARE and SYSTEM; path parts are found ignoring
  // case). Every hive the registry scan will read is opened now, so that one
  // that cannot be read at all is reported before anything looks at it:
  //   - SOFTWARE or SYSTEM unreadable: null, with the hive's sentence;
  //   - `userName` given: the registry scan goes through that profile only,
  //     and a profile that is missing or whose hives cannot be read gives
  //     null, with the reason;
  //   - `userName` empty: through every profile that has an NTUSER.DAT; one
  //     whose hives cannot be read is left out, with a sentence in Notes().
  // Damage deeper in a hive shows later, through the stores' error codes and
  // Problem().
  static std::shared_ptr<WindowsInstallation> Open(const std::string& mountRoot, const std::string& userName,
                                                   std::string* error);
  ~WindowsInstallation();
  WindowsInstallation(const WindowsInstallation&) = delete;
  WindowsInstallation& operator=(const WindowsInstallation&) = delete;

  // The mount root, without a trailing "/".
  const std::string& MountRoot() const { return paths_.MountRoot(); }
  // Its Windows paths (the system drive "C:" is the mount).
  const WindowsPaths& Paths() const { return paths_; }
  // The system folder as this installation's registry names it, with its
  // trailing "\" ("C:\WINDOWS\system32\").
  std::string SystemFolder() const;

  // The profiles the registry scan goes through in turn, in the order of
  // ProfileNames (see Open).
  const std::vector<std::string>& ScanProfiles() const { return scanProfiles_; }
  // Sentences about profiles left out at Open; empty when none was.
  const std::vector<std::string>& Notes() const { return notes_; }
  // True when the profile's classes (UsrClass.dat) are part of its
  // HKEY_CLASSES_ROOT.
  bool HasUserClasses(const std::string& userName);

  // The registry as the profile `userName` sees it (see above), or, for an
  // empty name, without a user: HKEY_CURRENT_USER unavailable and
  // HKEY_CLASSES_ROOT the machine's classes only. The same name (ignoring
  // case) gives the same store. Null, with a sentence in `error`, when the
  // installation has no such profile.
  std::shared_ptr<platform::RegistryStore> Store(const std::string& userName, std::string* error = nullptr);

 private:
  explicit WindowsInstallation(const std::string& mountRoot);

  WindowsPaths paths_;
  std::shared_ptr<InstallationHives> hives_;
  std::vector<std::string> scanProfiles_;
  std::vector<std::string> notes_;
  std::mutex storesMutex_;
  std::unordered_map<std::string, std::shared_ptr<platform::RegistryStore>> stores_;  // by folded name
};

// The profiles of the installation that have an NTUSER.DAT, by folder name,
// sorted ignoring case.
std::vector<std::string> ProfileNames(const WindowsPaths& paths);

// Where a 64-bit installation keeps the HKEY_LOCAL_MACHINE\SOFTWARE entries
// of 32-bit programs.
inline constexpr char kWow64Node[] = "SOFTWARE\\Wow6432Node";

}  // namespace hives
