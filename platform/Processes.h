// Running processes, from /proc.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  int pid = 0;
  std::string name;  // the executable's file name
};

// Every process whose executable can be read, in ascending id order.
std::vector<ProcessEntry> ListProcesses();

// The executable of a process (the target of /proc/PID/exe); empty when it
// cannot be read (the process is gone or belongs to another user).
std::string ProcessExecutable(int pid);

// Ends the process (SIGKILL). False when it cannot be signalled.
bool TerminateProcess(int pid);

// This process's id.
int OwnProcessId();

}  // namespace platform
