// Running processes, from /proc.
//
// A process that runs a Windows program under Wine has Wine's loader as its
// /proc/PID/exe; for such a process the executable reported here is the
// Windows program's file, found among the files the process has mapped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  int pid = 0;
  std::string name;          // the executable's file name (without " (deleted)")
  std::string path;          // the executable, as DescribeProcess reports it
  bool wine = false;         // the process runs under Wine (Wine's ntdll is mapped)
  bool wineBuiltin = false;  // the program is one of Wine's own (see WineProcess)
  bool deleted = false;      // the file that runs is no longer at `path`
};

// Every process whose executable can be read, in ascending id order. Only
// processes that look like Wine's (the executable is named or placed like
// Wine's loader, or the process calls itself "*.exe") have their memory map
// read.
std::vector<ProcessEntry> ListProcesses();

// One process; nothing when its executable cannot be read (the process is
// gone or belongs to another user). The path is normally the target of
// /proc/PID/exe; for a process under Wine the Windows program it runs (see
// ParseWineProcess), or the loader while that program is not mapped yet. A
// file deleted since it was started keeps the kernel's " (deleted)" after its
// path and is marked `deleted`; a file whose name really ends that way is not.
std::optional<ProcessEntry> DescribeProcess(int pid);

// What a process's memory map says about Wine.
struct WineProcess {
  bool wine = false;     // Wine's ntdll (ntdll.so, ntdll.dll or ntdll.dll.so) is
                         // mapped from one of Wine's library folders
  std::string path;      // the Windows program's file; empty when none is mapped
  std::string name;      // its file name, without " (deleted)"
  bool builtin = false;  // the program lies in the folder Wine's ntdll is
                         // mapped from: one of Wine's own programs
  bool deleted = false;  // the map shows " (deleted)" after the path, and no
                         // file of that whole name is the mapped one
};

// Reads the text of /proc/PID/maps and the process's command line (its
// words separated by NULs, as /proc/PID/cmdline holds them). The Windows
// program is the mapped file that the command line's first word names (a
// Windows or Unix path; its file name compared ignoring case, ".exe" added
// when the word has none), else the lowest-mapped ".exe". Paths are those
// the map shows, with its "\012" read back as a newline (unless only the
// undecoded name exists). Nothing is looked for when Wine's ntdll is missing.
WineProcess ParseWineProcess(const std::string& maps, const std::string& commandLine);

// Ends the process (SIGKILL). False when it cannot be signalled.
bool TerminateProcess(int pid);

// This process's id.
int OwnProcessId();

}  // namespace platform
