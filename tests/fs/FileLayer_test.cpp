// mUnicode, mFileFolder and mLibrary on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fs/ByteSource.h"
#include "fs/mFileFolder.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "tests/support/TempHome.h"

namespace {

using quelm::test::TempHome;

// For each path here at most one of FileExists and FolderExists holds. GetLongPath gives an
// existing file's path back unchanged and an empty string for a missing one.
TEST(FileTests, FilesFoldersAndMissingPaths) {
  TempHome home;
  const std::string file = home.WriteFile("a.txt", "abc");
  const std::string folder = home.MakeFolder("dir");
  EXPECT_TRUE(mUnicode::FileExists(file));
  EXPECT_FALSE(mUnicode::FolderExists(file));
  EXPECT_TRUE(mUnicode::FolderExists(folder));
  EXPECT_FALSE(mUnicode::FileExists(folder));
  EXPECT_FALSE(mUnicode::FileExists(home.path() + "missing"));
  EXPECT_EQ(fs::ByteSource::OpenFile(file).Size(), 3);
  EXPECT_FALSE(fs::ByteSource::OpenFile(folder).IsOpen()) << "a folder cannot be opened as a file";
  EXPECT_EQ(mUnicode::GetLongPath(file), file);
  EXPECT_EQ(mUnicode::GetLongPath(home.path() + "missing"), "");
}

TEST(FileTests, APipeIsNeverOpenedAsAFile) {
  TempHome home;
  const std::string fifo = home.path() + "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Would block forever waiting for a writer if it were opened normally.
  EXPECT_EQ(mUnicode::ReadFileHead(fifo, 4), "");
  EXPECT_FALSE(fs::ByteSource::OpenFile(fifo).IsOpen());
}

TEST(FileTests, UnreadableFileReadsAsNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  TempHome home;
  const std::string file = home.WriteFile("secret", "MZ");
  ::chmod(file.c_str(), 0);
  // With every permission bit cleared, both readers report nothing: a closed source and an empty
  // head.
  EXPECT_FALSE(fs::ByteSource::OpenFile(file).IsOpen());
  EXPECT_EQ(mUnicode::ReadFileHead(file, 2), "");
}

TEST(ReadFileHead, Lengths) {
  TempHome home;
  // The eight bytes hold a NUL after "MZ", so the expected strings are built with an explicit
  // length to keep the bytes past it.
  const std::string file = home.WriteFile("f", std::string("MZ\0\x90rest", 8));
  const std::string empty = home.WriteFile("e", "");
  EXPECT_EQ(mUnicode::ReadFileHead(file, 2), "MZ");
  EXPECT_EQ(mUnicode::ReadFileHead(file, 100), std::string("MZ\0\x90rest", 8)) << "more than the file: all of it";
  // A length of 0 means the whole file and a negative length means nothing. A length past the end
  // is cut to the file's size.
  EXPECT_EQ(mUnicode::ReadFileHead(file, 0), std::string("MZ\0\x90rest", 8)) << "0: the whole file";
  EXPECT_EQ(mUnicode::ReadFileHead(empty, 0), "");
  EXPECT_EQ(mUnicode::ReadFileHead(file, -1), "");
  EXPECT_EQ(mUnicode::ReadFileHead(home.path() + "missing", 2), "");
}

TEST(DeleteFileForced, RemovesReadOnlyFilesAndLinksButNotTheirTargets) {
  TempHome home;
  const std::string ro = home.WriteFile("ro.exe", "x");
  ::chmod(ro.c_str(), 0444);
  // Mode 0444 leaves no write bit, yet DeleteFileForced removes the file and returns true.
  EXPECT_TRUE(mUnicode::DeleteFileForced(ro));
  EXPECT_FALSE(mUnicode::FileExists(ro));

  const std::string target = home.WriteFile("target.txt", "keep");
  const std::string link = home.path() + "link.exe";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ::chmod(target.c_str(), 0444);
  // Deleting the link removes only the link: the target keeps its text and its read-only mode.
  EXPECT_TRUE(mUnicode::DeleteFileForced(link));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(quelm::test::ReadWholeFile(target), "keep");
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none) << "the target's attributes are untouched";

  // A missing path and a folder both give false.
  EXPECT_FALSE(mUnicode::DeleteFileForced(home.path() + "missing"));
  EXPECT_FALSE(mUnicode::DeleteFileForced(home.MakeFolder("folder")));
}

TEST(DeleteFileForced, AFolderSwappedForALinkIsNotFollowed) {
  TempHome home;
  const std::string listed = home.WriteFile("stick/RECYCLER/worm.exe", "found here");
  const std::string elsewhere = home.WriteFile("documents/worm.exe", "the user's own file");
  // After the scan, the folder is replaced by a link to another folder.
  std::filesystem::remove_all(home.path() + "stick/RECYCLER");
  ASSERT_EQ(::symlink((home.path() + "documents").c_str(), (home.path() + "stick/RECYCLER").c_str()), 0);
  ::chmod(elsewhere.c_str(), 0444);
  // The listed path now runs through a link to documents, so both calls refuse it and the file
  // there keeps its text and read-only mode. 128 is the word DescribeAttributeWord shows as
  // [Normal].
  EXPECT_FALSE(mUnicode::DeleteFileForced(listed));
  EXPECT_FALSE(mUnicode::SetAttributes(listed, 128));
  EXPECT_EQ(quelm::test::ReadWholeFile(elsewhere), "the user's own file");
  EXPECT_EQ(std::filesystem::status(elsewhere).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  EXPECT_FALSE(mUnicode::SetAttributes(home.path() + "stick/RECYCLER", 128)) << "a link's own attributes stay";
}

TEST(TrimAtNull, CutsAtTheFirstNul) {
  EXPECT_EQ(mUnicode::TrimAtNull(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(mUnicode::TrimAtNull("abc"), "abc");
  EXPECT_EQ(mUnicode::TrimAtNull(std::string("\0", 1)), "");
}

TEST(PathText, Parts) {
  struct Case {
    const char* path;
    const char* withSlash;
    const char* name;
    const char* folder;
  } cases[] = {
      {"/", "/", "", "/"},
      {"/data", "/data/", "data", "/"},
      {"/media/usb/archive.tar.gz", "/media/usb/archive.tar.gz/", "archive.tar.gz", "/media/usb/"},
      {"README", "README/", "README", ""},
      {"/x/notes.Vbs", "/x/notes.Vbs/", "notes.Vbs", "/x/"},
  };
  // AddBackslash appends "/" to any path not already ending in one, a file path included.
  // GetFolderPart keeps the trailing slash and is empty for a bare name. GetFileNamePart is empty
  // for the root.
  for (const Case& c : cases) {
    EXPECT_EQ(mFileFolder::AddBackslash(c.path), c.withSlash) << c.path;
    EXPECT_EQ(mFileFolder::GetFileNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(mFileFolder::GetFolderPart(c.path), c.folder) << c.path;
  }
}

TEST(PathText, PathBelowNeverLeavesItsRoot) {
  struct Case {
    const char* root;
    const char* relative;
    const char* path;
  } cases[] = {
      {"/media/usb/", "RECYCLER\\run.exe", "/media/usb/RECYCLER/run.exe"},
      {"/media/usb", "run.exe /s", "/media/usb/run.exe /s"},
      {"/media/usb/", "\\.\\a//b\\", "/media/usb/a/b"},
      {"/media/usb/", "a\\..\\b", "/media/usb/b"},
      {"/media/usb/", "..\\..\\..\\etc\\passwd", "/media/usb/etc/passwd"},
      {"/media/usb/", "../x", "/media/usb/x"},
      {"/media/usb/", "a\\..\\..", "/media/usb/"},
      {"/media/usb/", "...\\..x", "/media/usb/.../..x"},
      {"/", "..\\tmp", "/tmp"},
  };
  // PathBelow turns backslashes into slashes and drops empty and "." parts. A ".." removes only
  // parts added below the root, so "..\..\..\etc\passwd" ends at /media/usb/etc/passwd and
  // "a\..\.." at the root itself. A root without a trailing slash gets one, names such as "..." or
  // "..x" are kept, and text after a space stays in the last part.
  for (const Case& c : cases) EXPECT_EQ(mFileFolder::PathBelow(c.root, c.relative), c.path) << c.relative;
}

TEST(SpecialFolders, FollowTheStateRoot) {
  TempHome home;
  // Program Files and profile lie under the TempHome path, the system folder is a fixed
  // Windows-style path, and an unknown id such as 9999 gives an empty string.
  EXPECT_EQ(mFileFolder::GetSpecialFolder(mFileFolder::CSIDL_PROGRAM_FILES), home.path() + "Program Files");
  EXPECT_EQ(mFileFolder::GetSpecialFolder(mFileFolder::CSIDL_PROFILE), home.path() + "profile");
  EXPECT_EQ(mFileFolder::GetSpecialFolder(mFileFolder::CSIDL_SYSTEM), "C:\\Windows\\System32");
  EXPECT_EQ(mFileFolder::GetSpecialFolder(9999), "");
  EXPECT_EQ(mUnicode::GetSystemFolder(), "C:\\Windows\\System32\\");
  EXPECT_EQ(mUnicode::GetWindowsFolder(), "C:\\Windows\\");
}

TEST(FileKinds, ExecutableExtensions) {
  // Matching ignores case and looks only at the last extension. "archive.exe.zip", a trailing
  // space, "exe" with no dot and the short ".ex" all fail.
  for (const char* yes : {"SETUP.EXE", "/x/notes.Vbs", "a.scr", "b.com", "c.cmd", "d.bat", "e.pif"}) {
    EXPECT_TRUE(mLibrary::IsExecutableExtension(yes)) << yes;
  }
  for (const char* no : {"archive.exe.zip", "exe", ".ex", "a.js", "a.exe "}) {
    EXPECT_FALSE(mLibrary::IsExecutableExtension(no)) << no;
  }
}

TEST(AttributeTexts, DescriptionsAndHiddenKinds) {
  struct Desc {
    int32_t word;
    const char* text;
  } descriptions[] = {{1, "[ReadOnly]"},    {6, "[SuperHidden]"}, {39, "[ReadOnly, SuperHidden, Archive]"},
                      {128, "[Normal]"},    {8224, "8224"},       {-1, "-1"}, {16, "16"}};
  // Traced from these cases: 1 is ReadOnly, 2 and 4 together are SuperHidden, 32 is Archive and
  // 128 is Normal, so 39 (1+2+4+32) lists three names. 8224 (8192+32), 16 and -1 come back as
  // plain decimal.
  for (const Desc& d : descriptions) EXPECT_EQ(mLibrary::DescribeAttributeWord(d.word), d.text);
  struct Kind {
    bool folder;
    int32_t word;
    const char* kind;
  } kinds[] = {{true, 18, "Folder, Hidden"}, {true, 55, "Folder, SuperHidden"}, {true, 22, ""},
               {false, 6, "File, SuperHidden"}, {false, 7, "File, ReadOnly + SuperHidden"},
               {false, 38, "File, SuperHidden + Archive"}, {false, 39, "File, ReadOnly + SuperHidden + Archive"},
               {false, 18, ""}, {true, 6, ""}, {false, 2, ""}};
  // In these cases a folder flag that disagrees with bit 16 gives empty (18 as a file, 6 as a
  // folder). 55 (32+16+4+2+1) reads Folder, SuperHidden, while 22 (16+4+2) and a file with only
  // bit 2 give empty.
  for (const Kind& k : kinds) EXPECT_EQ(mLibrary::HiddenObjectKind(k.folder, k.word), k.kind) << k.word;
}

}  // namespace
