/*
 * Gives each test its own QUELMAV_HOME. The constructor makes a unique temporary folder, points
 * the variable at it and calls mRegistry::ReopenStore. The destructor calls it again, puts back
 * whatever value the variable had before and deletes the folder. WriteFile and MakeFolder create
 * entries below that folder.
 */
#include "tests/support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "registry/mRegistry.h"

namespace quelm::test {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quelmav-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern then holds the created folder's
  // name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
  if (const char* prev = std::getenv("QUELMAV_HOME")) {
    hadPrevious_ = true;
    previous_ = prev;
  }
  ::setenv("QUELMAV_HOME", path_.c_str(), 1);
  // Runs only once QUELMAV_HOME names the new folder.
  mRegistry::ReopenStore();
}

TempHome::~TempHome() {
  mRegistry::ReopenStore();
  if (hadPrevious_) {
    ::setenv("QUELMAV_HOME", previous_.c_str(), 1);
  } else {
    ::unsetenv("QUELMAV_HOME");
  }
  std::error_code ec;
  // Read-only folders left by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner_all lets remove_all enter and empty folders a test made read-only; a failure
    // here also sets ec and ends the walk.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempHome::WriteFile(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string TempHome::MakeFolder(const std::string& relative) const {
  const std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p);
  return p.string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quelm::test
