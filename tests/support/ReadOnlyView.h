// A read-only view of a folder (a bind mount remounted read-only), as a
// volume mounted read-only shows it, for the life of the object. Needs the
// right to mount (root or CAP_SYS_ADMIN); without it `ok()` is false and the
// test should skip.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quelm::test {

class ReadOnlyView {
 public:
  ReadOnlyView(const std::string& source, const std::string& target) : target_(target) {
    std::filesystem::create_directories(target);
    if (std::system(("mount --bind '" + source + "' '" + target + "' 2>/dev/null").c_str()) != 0) return;
    mounted_ = true;
    ok_ = std::system(("mount -o remount,bind,ro '" + target + "' 2>/dev/null").c_str()) == 0;
  }
  ~ReadOnlyView() {
    if (mounted_) std::system(("umount '" + target_ + "'").c_str());
  }
  ReadOnlyView(const ReadOnlyView&) = delete;
  ReadOnlyView& operator=(const ReadOnlyView&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string target_;
  bool mounted_ = false;
  bool ok_ = false;
};

}  // namespace quelm::test
