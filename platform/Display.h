// Whether the desktop session named by the environment can be reached, so
// the window program can say so in one line instead of the window system's
// abort.
#pragma once

#include <string>

namespace platform {

// True when the X display `display` (":0", "unix:1.0", "host:10.0")
// accepts a connection within about two seconds. Only the connection is
// tried; no protocol is spoken.
bool XDisplayReachable(const std::string& display);

// True when the Wayland socket `name` (a name in XDG_RUNTIME_DIR, or an
// absolute path) accepts a connection.
bool WaylandDisplayReachable(const std::string& name);

}  // namespace platform
