// Starting programs that run on by themselves.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts argv[0] with the other words as its arguments, detached from this
// process (its own session; this process does not wait for it and leaves no
// zombie). False when it could not be started.
bool StartDetached(const std::vector<std::string>& argv);

}  // namespace platform
