// The message-pump hook: long loops of the core call PumpMessages between
// items so that a window front end may process its events there. The
// command line and worker threads install nothing, and the call does
// nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace services {

// Runs the installed pump once for each odd number from 1 to n: a short
// pause that keeps windows responsive. Does nothing until a pump is set.
void PumpMessages(int32_t n);

// Installs the pump that PumpMessages runs (the windows' event loop); an
// empty function removes it. Called once at start-up, before any other thread.
void SetMessagePump(std::function<void()> pump);

}  // namespace services
