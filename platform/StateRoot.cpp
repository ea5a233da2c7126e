/*
 * Turns the environment into QuelmAV's state locations. Each public locator first asks StateHome;
 * when QUELMAV_HOME is non-empty it returns a path below that folder, otherwise an XDG-derived or
 * fixed system path. Env, WithSlash, HomeDir and XdgDir build those fallbacks, reading the
 * environment afresh on every call. EnsureFolder makes a folder by recursing on its parent first,
 * so creation runs from the top down.
 */
#include "platform/StateRoot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {
namespace {

// An unset variable and one set to empty both give an empty string, so callers treat them alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string WithSlash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

// Without HOME the root stands in, so a fallback like ".config/" becomes "/.config/".
std::string HomeDir() {
  std::string h = Env("HOME");
  return h.empty() ? std::string("/") : WithSlash(h);
}

std::string XdgDir(const char* var, const char* fallbackBelowHome) {
  std::string v = Env(var);
  // XDG requires absolute paths; a relative value is ignored.
  if (!v.empty() && v[0] == '/') return WithSlash(v);
  return HomeDir() + fallbackBelowHome;
}

// WithSlash supplies the separator QUELMAV_HOME may lack, so QUELMAV_HOME=/x gives
// "/x/registry-user.db".
std::string Sandboxed(const char* below) { return WithSlash(StateHome()) + below; }

}  // namespace

std::string StateHome() { return Env("QUELMAV_HOME"); }

std::string UserRegistryFile() {
  if (!StateHome().empty()) return Sandboxed("registry-user.db");
  return XdgDir("XDG_CONFIG_HOME", ".config/") + "quelmav/registry-user.db";
}

std::string MachineRegistryFile() {
  if (!StateHome().empty()) return Sandboxed("registry-machine.db");
  return "/var/lib/quelmav/registry-machine.db";
}

std::string ProgramDataFolder() {
  if (!StateHome().empty()) return WithSlash(StateHome());
  return XdgDir("XDG_DATA_HOME", ".local/share/") + "quelmav/";
}

std::string QuarantineFolder() {
  if (!StateHome().empty()) return Sandboxed("Quelm-Quarantine-Zone/");
  return ProgramDataFolder() + "Quelm-Quarantine-Zone/";
}

std::string ProgramFilesFolder() {
  if (!StateHome().empty()) return Sandboxed("Program Files/");
  return "/opt/";
}

std::string ProfileFolder() {
  if (!StateHome().empty()) return Sandboxed("profile/");
  return HomeDir();
}

std::string TempFolder() {
  if (!StateHome().empty()) return Sandboxed("tmp/");
  std::string t = Env("TMPDIR");
  return t.empty() ? std::string("/tmp/") : WithSlash(t);
}

std::string RuntimeFolder() {
  if (!StateHome().empty()) return Sandboxed("run/");
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR the folder carries the real uid, so uid 1000 gets
  // "/tmp/quelmav-1000/".
  return runtime.empty() ? "/tmp/quelmav-" + std::to_string(::getuid()) + "/" : WithSlash(runtime) + "quelmav/";
}

std::string AutostartFolder() {
  if (!StateHome().empty()) return Sandboxed("autostart/");
  return "/etc/xdg/autostart/";
}

std::string ApplicationsFolder() {
  if (!StateHome().empty()) return Sandboxed("applications/");
  return "/usr/local/share/applications/";
}

std::string IconThemeFolder() {
  if (!StateHome().empty()) return Sandboxed("icons/hicolor/");
  return "/usr/local/share/icons/hicolor/";
}

std::string CommandFolder() {
  if (!StateHome().empty()) return Sandboxed("bin/");
  return "/usr/local/bin/";
}

std::string PackageMarkerFile() {
  if (!StateHome().empty()) return Sandboxed("package");
  return "/usr/share/quelmav/package";
}

bool EnsurePrivateFolder(const std::string& path) { return EnsureFolder(path, 0700); }

// An existing path succeeds only when it is a directory; a regular file there gives false and is
// left alone.
bool EnsureFolder(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  // Trailing slashes are stripped before finding the parent, so "/a/b/" recurses on "/a"; a cut at
  // 0, as in "/a", means the parent is the root, which is never made.
  const auto cut = parent.rfind('/');
  if (cut != std::string::npos && cut > 0 && !EnsureFolder(parent.substr(0, cut), mode)) {
    return false;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // EEXIST after the earlier stat failed means the folder appeared in between, which counts as
  // success when it is a directory.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
