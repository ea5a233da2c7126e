/*
 * Decides whether an X or Wayland display can be reached by opening a stream socket to it and
 * nothing more. Each attempt goes through ConnectWithin, which connects without blocking and waits
 * at most two seconds. X displays map to a Unix socket or a TCP port, and Wayland names map to a
 * Unix socket path.
 */
#include "platform/Display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {
namespace {

constexpr int kConnectTimeoutMs = 2000;

// A non-blocking connect that waits at most the timeout.
bool ConnectWithin(int family, int type, int protocol, const sockaddr* address, socklen_t length) {
  const UniqueFd s(::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
  if (s.get() < 0) return false;
  if (::connect(s.get(), address, length) == 0) return true;
  // Any error other than a connect still in progress is a failure.
  if (errno != EINPROGRESS) return false;
  pollfd p{s.get(), POLLOUT, 0};
  if (::poll(&p, 1, kConnectTimeoutMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // Writability only says the attempt ended; SO_ERROR tells whether it succeeded.
  return ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// `abstract`: the name lives in the abstract namespace (a leading NUL byte).
bool ConnectUnix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  // Names that would not fit together with a terminating byte are refused.
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name counts no terminator while a file path counts its NUL; "/tmp/.X11-unix/X0"
  // (17 bytes) gives 2 + 1 + 17 = 20 when abstract.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return ConnectWithin(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<const sockaddr*>(&address), length);
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // Addresses are tried in resolver order, and the loop stops at the first that connects.
  for (const addrinfo* a = found; a && !ok; a = a->ai_next) {
    ok = ConnectWithin(a->ai_family, a->ai_socktype, a->ai_protocol, a->ai_addr, a->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

bool XDisplayReachable(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  const std::string digits = rest.substr(0, rest.find('.'));
  // At most five digits keeps atoi and the port sum from overflowing.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return false;
  const int number = std::atoi(digits.c_str());
  const size_t slash = host.find('/');  // "host/unix"
  if (slash != std::string::npos) host = host.substr(0, slash);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + digits;
    return ConnectUnix(path, true) || ConnectUnix(path, false);
  }
  // "host:10.0" keeps the digits "10" and connects to port 6010.
  return ConnectTcp(host, 6000 + number);
}

bool WaylandDisplayReachable(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/') return ConnectUnix(name, false);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative name needs XDG_RUNTIME_DIR set and non-empty.
  if (!runtime || !*runtime) return false;
  return ConnectUnix(std::string(runtime) + "/" + name, false);
}

}  // namespace platform
