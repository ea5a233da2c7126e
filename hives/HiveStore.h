// The registry of an attached Windows installation (a Windows system drive
// mounted at MOUNT, to be examined and repaired from Linux), offered as a
// platform::RegistryStore over its hive files.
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
// memory while it runs. Before the first change of a hive in this store's
// life its original is copied to "NAME.quelmav-YYYYMMDD-HHMMSS.bak" beside
// it; the changed hive is written to a new file beside it, flushed and
// renamed over it, so a failure leaves the original as it was. Apply writes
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
// one cannot be read, else why it cannot be changed (found by opening it for
// writing without writing, or the reason of the last refused change), else
// empty.
//
// Thread-safe: calls are serialised.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"

namespace hives {

// Opens the installation mounted at `mountRoot` (its Windows folder must hold
// System32\config\SOFTWARE and SYSTEM; path parts are found ignoring case).
// `userName` chooses the profile for HKEY_CURRENT_USER and the user's
// classes (see ListProfiles); empty for none. Returns null with a sentence in
// `error` when the installation or the profile is not found. The hive files
// are opened on first use: a damaged one shows through the error codes and
// Problem(), not here.
std::shared_ptr<platform::RegistryStore> OpenWindowsInstallation(const std::string& mountRoot,
                                                                 const std::string& userName, std::string* error);

// The profiles of the installation that have an NTUSER.DAT, by folder name,
// sorted ignoring case; each can be passed as `userName` above in turn.
std::vector<std::string> ListProfiles(const std::string& mountRoot);

// Where a 64-bit installation keeps the HKEY_LOCAL_MACHINE\SOFTWARE entries
// of 32-bit programs.
inline constexpr char kWow64Node[] = "SOFTWARE\\Wow6432Node";

// True when `store` has HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node: a 64-bit
// installation whose 32-bit programs' entries are also to be read there.
bool HasWow64Node(platform::RegistryStore& store);

}  // namespace hives
