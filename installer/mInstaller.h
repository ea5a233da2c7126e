// Install, upgrade and uninstall: the steps that change the machine.
//
// Installing copies the running program (and the command-line programs that
// sit beside it) into the install folder below the Program Files folder,
// writes the machine's Run entry so that the resident guard starts at every
// log-on, marks the installation by the program's settings key, and puts
// the desktop integration in place: the log-on (autostart) entry that really
// starts the guard, the menu entry, the icon in the hicolor theme and links
// in the command folder. Uninstalling removes exactly what installing made,
// except the programs themselves: a removal copy in a private folder of the
// temporary folder, started with "/f", ends the installed guard and deletes
// them (FinishUninstall).
//
// The windows of an operation (the main window's menus, the progress window)
// are the front end's; these functions never open a dialog: they return the
// notices to show, in order. Every step ignores its own failure and the next
// one runs, unless the text below says the operation stops.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/DialogService.h"

namespace mInstaller {

inline constexpr const char* kInstallFolderName = "Quelm Antivirus";
inline constexpr const char* kInstalledExeName = "quelmav";
inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "Quelm Antivirus";
inline constexpr const char* kStartupFlagName = "RunAtStartup";
inline constexpr const char* kAutostartEntryName = "quelmav-guard.desktop";
inline constexpr const char* kDesktopEntryName = "quelmav.desktop";
inline constexpr const char* kIconName = "quelmav";
// A file larger than this many bytes is copied in chunks of this size.
inline constexpr int64_t kCopyChunkSize = 31744;
// The command-line programs installed beside the program when they sit
// beside the running one, and linked into the command folder.
inline constexpr const char* kCompanionPrograms[] = {"quelmav-scan", "quelmav-reg", "quelmav-quarantine",
                                                     "quelmav-guard"};

enum class InstallMode { Install, Upgrade, Remove };
// "Install", "Upgrade" or "Remove".
const char* InstallModeText(InstallMode mode);

std::string InstallFolder();  // Program Files + "Quelm Antivirus", no trailing "/"
std::string InstalledExe();   // InstallFolder() + "/quelmav"

// Installed from a distribution package: the package's marker file exists.
// The package manager then owns the files; the operations below only say so.
bool InstalledByPackage();

// Installed: from a package, or the installed program exists and the
// settings key can be opened.
bool IsInstalled();

// What the running process brings to an operation.
struct InstallContext {
  std::string ownExecutable;  // the running program's file
  std::string ownChecksum;    // its sampled checksum: running copies of it are ended only when forced
  bool administrator = false;
};
// The running process as it is.
InstallContext CurrentContext(const std::string& ownChecksum);

// A message to show: text, title and icon, with an OK button.
using Notice = services::MessageRequest;

// Copies `source` to `destination`. A destination that exists is deleted
// first, after every process running it has been ended (forced). Returns the
// notice for a missing source or a destination that cannot be deleted (or is
// the source itself); nothing when the copy was made, and nothing either
// when a file could not be opened or written (the caller tests the result).
// The destination is created new, never through a link, with mode 0755.
// Between chunks window messages are pumped.
std::optional<Notice> CopyFileChunked(const std::string& source, const std::string& destination,
                                      const std::string& ownChecksum);

// Deletes the Run value and the autostart entry that install wrote.
void RemoveRunEntry();

// The end of an operation's machine steps.
struct Outcome {
  std::vector<Notice> notices;  // to show, in order
  bool proceed = false;         // the progress window follows
  std::string removalCopy;      // uninstall: the copy to start with "/f"
};

// Install (mode Install) or upgrade (mode Upgrade). An upgrade writes the
// Run entry before RunAtStartup and does not create the install folder.
// Stops before any change when the user is no administrator or a package
// owns the installation, and after deleting the old Run entry and settings
// key when the program could not be copied.
Outcome InstallProgram(InstallMode mode, const InstallContext& context);

// Removes the Run entry, the settings key and the desktop integration, then
// makes the removal copy. Stops before any change when the user is no
// administrator or a package owns the installation.
Outcome UninstallProgram(const InstallContext& context);

// The resident guard's command: the installed program and "/g".
std::vector<std::string> GuardCommand();
// The removal copy's command: the copy and "/f".
std::vector<std::string> RemovalCommand(const std::string& removalCopy);

// The removal copy's work ("/f"): ends every process of the installed
// programs (forced), deletes them and removes the install folder when it is
// then empty.
void FinishUninstall(const std::string& ownChecksum);

// The files of the desktop integration and their content as install writes
// them.
std::string AutostartEntryPath();
std::string AutostartEntryText();
std::string DesktopEntryPath();
std::string DesktopEntryText();
// The icon files below the icon theme folder ("256x256/apps/quelmav.png",
// "scalable/apps/quelmav.svg") with their bytes.
struct IconFile {
  std::string relativePath;
  std::string bytes;
};
std::vector<IconFile> IconFiles();

// A command line of a desktop entry's Exec key: each argument quoted where
// needed and escaped for the entry's value syntax.
std::string DesktopExec(const std::vector<std::string>& arguments);

}  // namespace mInstaller
