/*
 * Checks DOS-style attributes on two kinds of volume. On an ordinary filesystem they are derived
 * from the inode: a leading dot means hidden, a folder carries the directory bit, and only
 * read-only is stored, as the owner's write permission. On a mounted NTFS image, which is skipped
 * when none can be made, the attribute bits are stored and read back. The mUnicode and mLibrary
 * calls above the same bits are checked there as well.
 */
#include "platform/Attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "tests/support/NtfsImage.h"
#include "tests/support/TempHome.h"

namespace platform {
namespace {

using quelm::test::NtfsImage;
using quelm::test::TempHome;

TEST(SynthesisedAttributes, FromTheInode) {
  TempHome home;
  const std::string plain = home.WriteFile("plain.txt", "x");
  const std::string dotted = home.WriteFile(".hidden", "x");
  const std::string folder = home.MakeFolder("folder");
  const std::string dotFolder = home.MakeFolder(".config");
  // The values are 128 for normal, 2 for hidden, 16 for directory and 18 for hidden plus
  // directory. A missing path gives -1.
  EXPECT_EQ(GetDosAttributes(plain), 128);
  EXPECT_EQ(GetDosAttributes(dotted), 2);
  EXPECT_EQ(GetDosAttributes(folder), 16);
  EXPECT_EQ(GetDosAttributes(dotFolder + "/"), 18) << "a trailing slash names the same folder";
  EXPECT_EQ(GetDosAttributes(home.path() + "missing"), -1);

  // Setting read-only, hidden and system (7) succeeds, but only read-only is kept, stored by
  // clearing owner write. Setting 128 restores write.
  EXPECT_TRUE(SetDosAttributes(plain, 1 | 2 | 4));
  EXPECT_EQ(GetDosAttributes(plain), 1) << "only read-only is kept here";
  EXPECT_EQ(std::filesystem::status(plain).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  EXPECT_TRUE(SetDosAttributes(plain, 128));
  EXPECT_EQ(GetDosAttributes(plain), 128);
  EXPECT_FALSE(SetDosAttributes(home.path() + "missing", 128));
}

TEST(NtfsAttributes, ReadAndWrittenOnARealVolume) {
  NtfsImage ntfs;
  if (!ntfs.ok()) GTEST_SKIP() << ntfs.why();
  const std::string file = ntfs.root() + "autorun.exe";
  const std::string folder = ntfs.root() + "RECYCLER";
  std::filesystem::create_directory(folder);
  { std::ofstream(file) << "MZ"; }

  EXPECT_EQ(GetDosAttributes(file), 32) << "a new NTFS file carries the archive bit";
  // A folder reads back the same bits plus 16 for directory: 39 becomes 55, 6 becomes 22 and 2
  // becomes 18. Setting normal (128) on a folder reads as 16 alone.
  struct Case {
    uint32_t set;
    int32_t fileReads;
    int32_t folderReads;
  } cases[] = {
      {39, 39, 55},  // read-only + hidden + system + archive
      {6, 6, 22},    // hidden + system
      {2, 2, 18},
      {128, 128, 16},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetDosAttributes(file, c.set)) << c.set;
    ASSERT_TRUE(SetDosAttributes(folder, c.set)) << c.set;
    EXPECT_EQ(GetDosAttributes(file), c.fileReads) << c.set;
    EXPECT_EQ(GetDosAttributes(folder), c.folderReads) << c.set;
  }
  // Value 7 is read-only, hidden and system. Hidden together with system is described as
  // SuperHidden.
  ASSERT_TRUE(mUnicode::SetAttributes(file, 7));
  EXPECT_EQ(mLibrary::DescribeAttributes(file), "[ReadOnly, SuperHidden]");
  EXPECT_EQ(mLibrary::HiddenObjectKind(false, mUnicode::GetAttributes(file)), "File, ReadOnly + SuperHidden");
  ASSERT_TRUE(mUnicode::SetAttributes(folder, 55));
  EXPECT_EQ(mLibrary::HiddenObjectKind(true, mUnicode::GetAttributes(folder)), "Folder, SuperHidden");

  // The forced delete must get past the read-only, hidden and system bits that were just set.
  EXPECT_TRUE(mUnicode::DeleteFileForced(file)) << "read-only, hidden, system";
  EXPECT_FALSE(mUnicode::FileExists(file));
}

}  // namespace
}  // namespace platform
