// Symbolic links and fresh private folders, for the installer.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Creates the symbolic link `link` pointing at `target`. False when `link`
// exists already (whatever it is) or the link cannot be made.
bool CreateSymbolicLink(const std::string& target, const std::string& link);

// What the symbolic link `link` points at; nothing when `link` is not a
// symbolic link.
std::optional<std::string> SymbolicLinkTarget(const std::string& link);

// Creates a new folder, private to the user (0700), with a name made of
// `prefix` and six random characters inside `parent` (which must exist);
// no existing file or link is ever reused. Returns its path ending with "/",
// or empty when it cannot be made.
std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix);

}  // namespace platform
