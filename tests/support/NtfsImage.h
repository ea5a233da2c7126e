// A small NTFS file system, made with mkntfs and mounted through ntfs-3g
// (FUSE) for the life of the object, so tests read and write real DOS
// attributes. When the machine cannot do that, `ok()` is false and `why()`
// says what is missing: the test should skip with that message.
#pragma once

#include <string>

namespace quelm::test {

class NtfsImage {
 public:
  // `megabytes`: the volume's size; `readOnly`: mounted read-only.
  explicit NtfsImage(int megabytes = 8, bool readOnly = false);
  ~NtfsImage();
  NtfsImage(const NtfsImage&) = delete;
  NtfsImage& operator=(const NtfsImage&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  // The mount point, ending with "/".
  const std::string& root() const { return root_; }

 private:
  std::string dir_;
  std::string root_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace quelm::test
