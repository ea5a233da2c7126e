/*
 * Tests ParseMountTable and GetDriveType. ParseMountTable reads mountinfo-format text together
 * with a sysfs-like block folder and gives each mount point, in table order, a root ending in a
 * slash and a drive type. FakeSysBlock builds that folder. Its entries are named major:minor and
 * are symlinks into a devices tree, where each disk folder carries a "removable" file.
 */
#include "platform/Drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempHome.h"

namespace platform {
namespace {

using quelm::test::TempHome;

// A sysfs-like tree: 8:0 is a fixed disk with partition 8:1, 8:16 a
// removable disk with partition 8:17, 8:32 a disk on a USB bus.
std::string FakeSysBlock(const TempHome& home) {
  namespace fs = std::filesystem;
  const fs::path devices = fs::path(home.path()) / "devices";
  auto disk = [&](const std::string& path, const char* removable) {
    fs::create_directories(devices / path);
    std::ofstream(devices / path / "removable") << removable << "\n";
  };
  // The partitions sda1 and sdb1 have no "removable" file of their own. Since 8:1 reads Fixed and
  // 8:17 reads Removable, the flag is taken from the enclosing disk.
  disk("pci/sda", "0");
  fs::create_directories(devices / "pci/sda/sda1");
  disk("pci/sdb", "1");
  fs::create_directories(devices / "pci/sdb/sdb1");
  // sdc says "0", yet 8:32 is expected to be Removable because its folder lies under a USB bus.
  disk("pci/usb1/sdc", "0");
  const fs::path block = fs::path(home.path()) / "block";
  fs::create_directories(block);
  fs::create_directory_symlink(devices / "pci/sda/sda1", block / "8:1");
  fs::create_directory_symlink(devices / "pci/sdb/sdb1", block / "8:17");
  fs::create_directory_symlink(devices / "pci/usb1/sdc", block / "8:32");
  return block.string();
}

TEST(MountTable, DriveTypesInTableOrder) {
  TempHome home;
  // In mountinfo the third field is the device number, the fifth is the mount point, and the
  // filesystem type follows the "-". "\040" is the octal escape for a space, so the fourth root
  // becomes "/media/USB STICK/".
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:21 / /proc rw - proc proc rw\n"
      "24 22 0:22 / /tmp rw - tmpfs tmpfs rw\n"
      "30 22 8:17 / /media/USB\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
      "31 22 8:32 / /media/other rw - exfat /dev/sdc rw\n"
      "32 22 0:50 / /net rw - nfs4 server:/export rw\n"
      "33 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
      "34 22 0:60 / /var/lib/docker/x rw - overlay overlay rw\n"
      "35 22 8:17 / /mnt/twice rw - vfat /dev/sdb1 rw\n";
  const auto drives = ParseMountTable(table, FakeSysBlock(home));
  // Types follow the device or the filesystem: tmpfs is RamDisk, nfs4 is Remote, iso9660 is CdRom,
  // and proc and overlay are Unknown. The same device mounted twice gives two entries.
  const std::vector<std::pair<std::string, DriveType>> expected = {
      {"/", DriveType::Fixed},
      {"/proc/", DriveType::Unknown},
      {"/tmp/", DriveType::RamDisk},
      {"/media/USB STICK/", DriveType::Removable},
      {"/media/other/", DriveType::Removable},
      {"/net/", DriveType::Remote},
      {"/media/cdrom/", DriveType::CdRom},
      {"/var/lib/docker/x/", DriveType::Unknown},
      {"/mnt/twice/", DriveType::Removable},
  };
  ASSERT_EQ(drives.size(), expected.size());
  for (size_t i = 0; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].root, expected[i].first);
    EXPECT_EQ(drives[i].type, expected[i].second) << drives[i].root;
  }
}

TEST(MountTable, AMountPointMountedOverKeepsItsNewestEntry) {
  TempHome home;
  // Both mounts sit on /data. Only the later tmpfs line is kept, so the type is RamDisk, and the
  // malformed line is skipped.
  const auto drives = ParseMountTable(
      "1 0 8:1 / /data rw - ext4 /dev/sda1 rw\n"
      "2 1 0:30 / /data rw - tmpfs tmpfs rw\n"
      "garbage line\n",
      FakeSysBlock(home));
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].type, DriveType::RamDisk);
}

TEST(GetDriveType, OnlyDriveRootsHaveAType) {
  // "/" is a mount point and so has a type. A folder inside a mount, or an empty path, gives
  // NoRootDir.
  EXPECT_NE(GetDriveType("/"), DriveType::NoRootDir);
  EXPECT_EQ(GetDriveType("/proc/self/"), DriveType::NoRootDir);
  EXPECT_EQ(GetDriveType(""), DriveType::NoRootDir);
}

}  // namespace
}  // namespace platform
