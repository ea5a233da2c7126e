// Facts about the running program and the machine.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running executable; empty if it cannot be read.
std::string OwnExecutablePath();

// Folder of the running executable, ending with "/"; empty if unknown.
std::string ProgramFolder();

// True when the process runs with administrator rights (effective uid 0).
bool IsAdministrator();

// Texts of a clean Windows installation, used where rules name the system's
// folders (registry values, process names). Linux has no counterpart.
inline constexpr const char* kWindowsFolder = "C:\\Windows\\";
inline constexpr const char* kSystemFolder = "C:\\Windows\\System32\\";

}  // namespace platform
