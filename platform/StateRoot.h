// Where QuelmAV keeps its state.
//
// When the environment variable QUELMAV_HOME is set, every piece of state
// (both registry stores, the user signature files, the quarantine, the
// install target, profile and temporary folders) lives below it, so tests and
// demonstrations run sandboxed. Otherwise the XDG locations are used.
//
// The environment is read on every call, so a test may change QUELMAV_HOME
// between cases. Folder results end with "/".
#pragma once

#include <string>

namespace platform {

// The value of QUELMAV_HOME, or empty when it is unset or empty.
std::string StateHome();

std::string UserRegistryFile();     // HKEY_CURRENT_USER
std::string MachineRegistryFile();  // HKEY_LOCAL_MACHINE and the other hives
std::string ProgramDataFolder();    // user signature files
std::string QuarantineFolder();
std::string ProgramFilesFolder();   // install target
std::string ProfileFolder();        // the user's profile ("home") folder
std::string TempFolder();
std::string AutostartFolder();      // log-on entries (XDG autostart)
// What running processes of this user tell each other (the walks a guard
// leaves alone): $XDG_RUNTIME_DIR/quelmav/, or /tmp/quelmav-UID/ without it.
std::string RuntimeFolder();
// Where an installation puts its desktop integration: menu entries, the
// icon theme, and the command folder on the search path. Under QUELMAV_HOME
// these are "applications/", "icons/hicolor/" and "bin/" below it.
std::string ApplicationsFolder();   // /usr/local/share/applications/
std::string IconThemeFolder();      // /usr/local/share/icons/hicolor/
std::string CommandFolder();        // /usr/local/bin/
// The file a distribution package installs beside its programs, naming the
// package that holds them; it is absent when the program was not installed
// from a package.
std::string PackageMarkerFile();    // /usr/share/quelmav/package

// Creates `path` and its missing parents; folders created here get `mode`.
// Returns true when the folder exists afterwards.
bool EnsureFolder(const std::string& path, unsigned mode);

// EnsureFolder with mode 0700, for folders that hold user data.
bool EnsurePrivateFolder(const std::string& path);

}  // namespace platform
