/*
 * Builds a throwaway NTFS volume for tests through shell commands: it checks /dev/fuse and the
 * tools, makes a temporary folder, sizes an image with truncate, formats it with mkntfs and mounts
 * it with ntfs-3g. Each failing step sets why_ and returns with mounted_ still false. The
 * destructor unmounts if needed and deletes the folder, whatever step was reached.
 */
#include "tests/support/NtfsImage.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quelm::test {
namespace {

// Output is discarded; true only when the shell reports exit status 0.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

NtfsImage::NtfsImage(int megabytes, bool readOnly) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "FUSE is not available (/dev/fuse is missing): DOS attributes on NTFS cannot be tested";
    return;
  }
  if (!Run("command -v mkntfs") || !Run("command -v ntfs-3g")) {
    why_ = "mkntfs or ntfs-3g is not installed (package ntfs-3g)";
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "quelmav-ntfs-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so on success pattern holds the path of the folder it
  // made.
  if (!::mkdtemp(pattern.data())) {
    why_ = "cannot make a temporary folder";
    return;
  }
  dir_ = pattern;
  const std::string image = dir_ + "/volume.img";
  const std::string mountPoint = dir_ + "/mnt";
  std::filesystem::create_directory(mountPoint);
  if (!Run("truncate -s " + std::to_string(megabytes) + "M '" + image + "'") || !Run("mkntfs -F -f -q '" + image + "'")) {
    why_ = "mkntfs could not make an image";
    return;
  }
  if (!Run("ntfs-3g " + std::string(readOnly ? "-o ro " : "") + "'" + image + "' '" + mountPoint + "'")) {
    why_ = "ntfs-3g could not mount the image (FUSE mounts may be refused here)";
    return;
  }
  mounted_ = true;
  root_ = mountPoint + "/";
}

NtfsImage::~NtfsImage() {
  // Tries each unmount tool in turn and stops at the first that succeeds.
  if (mounted_ && !Run("fusermount3 -u '" + root_ + "'") && !Run("fusermount -u '" + root_ + "'") &&
      !Run("umount '" + root_ + "'")) {
    // Still busy (something of the test holds a file open on it): detached
    // now, so the volume goes with its last open file and no mount is left.
    if (!Run("fusermount3 -uz '" + root_ + "'")) Run("umount -l '" + root_ + "'");
  }
  // dir_ is set only after mkdtemp succeeded; the error_code overload keeps remove_all from
  // throwing in a destructor.
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

}  // namespace quelm::test
