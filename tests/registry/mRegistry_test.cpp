/*
 * Tests the mRegistry helpers, which read and write values through the current registry store. The
 * Store helper writes raw bytes of any type straight into mRegistry::Store(), so reads can be
 * checked against exact stored data. ReadString and ReadDWORD return an empty optional on failure,
 * which ShowRead prints as "Error". Further tests cover key creation by writes, delete error
 * codes, FormatValuePath, enumeration limits, and StoreInUse, which sends the helpers to another
 * store for a scope while the program's own key kProgramKey stays in the process's store.
 */
#include "registry/mRegistry.h"

#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

namespace mRegistry {
namespace {

using quelm::test::TempHome;

constexpr const char* kKey = "Software\\Test";

// Writes the bytes exactly as given to value "v" under kKey, bypassing the Write helpers. This
// lets a test store data those helpers would not produce, such as text without a zero or a DWORD
// shorter than four bytes.
void Store(uint32_t type, const std::string& bytes) {
  ASSERT_EQ(mRegistry::Store()->SetValue(HKEY_CURRENT_USER, kKey, "v", type, bytes), 0);
}

// ReadString behaves like a 255-byte buffer. Stored data of 255 bytes or more fails, data with a
// zero byte is cut at the first zero, and data without one is padded with spaces to 255
// characters. So "abc" reads as 3 letters and 252 spaces, 254 x's without a zero gain one space,
// and empty data reads as 255 spaces.
TEST(ReadString, BufferRules) {
  struct Case {
    std::string stored;
    std::optional<std::string> read;
  } cases[] = {
      {std::string("abc\0", 4), "abc"},
      {"abc", "abc" + std::string(252, ' ')},  // no terminating zero: padded to the buffer
      {std::string("ab\0cd", 5), "ab"},
      {std::string(253, 'x') + '\0', std::string(253, 'x')},
      {std::string(254, 'x'), std::string(254, 'x') + " "},
      {std::string(254, 'x') + '\0', std::nullopt},  // 255 bytes: does not fit
      {std::string(300, 'x'), std::nullopt},
      {"", std::string(255, ' ')},
  };
  for (const Case& c : cases) {
    TempHome home;
    Store(platform::kRegSz, c.stored);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kKey, "v"), c.read) << "stored " << c.stored.size() << " bytes";
  }
}

// ReadDWORD takes up to 4 stored bytes of any type as a little-endian signed number, with missing
// high bytes read as zero. "AB" gives 0x41 + 0x42*256 = 0x4241, the single byte 0x07 gives 7, four
// 0xff bytes give -1, and 5 bytes fail.
TEST(ReadDWORD, RawBytesOfAnyType) {
  struct Case {
    uint32_t type;
    std::string stored;
    std::optional<int32_t> read;
  } cases[] = {
      {platform::kRegDword, std::string("\x01\x00\x00\x00", 4), 1},
      {platform::kRegDword, std::string("\xff\xff\xff\xff", 4), -1},
      {platform::kRegSz, std::string("AB", 2), 0x4241},  // the layer does not check types
      {platform::kRegSz, std::string("ABCD", 4), 0x44434241},
      {platform::kRegBinary, std::string("\x07", 1), 7},
      {platform::kRegSz, "ABCDE", std::nullopt},  // more than 4 bytes
  };
  for (const Case& c : cases) {
    TempHome home;
    Store(c.type, c.stored);
    EXPECT_EQ(ReadDWORD(HKEY_CURRENT_USER, kKey, "v"), c.read) << c.stored;
  }
}

// Missing keys and missing values both give an empty optional, in either hive.
TEST(Registry, MissingKeysAndValuesReadAsError) {
  TempHome home;
  EXPECT_EQ(ShowRead(ReadDWORD(HKEY_CURRENT_USER, "Nope", "v")), "Error");
  EXPECT_EQ(ShowRead(ReadString(HKEY_LOCAL_MACHINE, "Nope", "v")), "Error");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Nope"));
  // A stored text "Error" is a value, not a failure.
  ASSERT_EQ(WriteString(HKEY_CURRENT_USER, kKey, "v", std::string("Error\0", 6)), 0);
  // Only the optional's emptiness tells a failure from data; comparing ShowRead's text with
  // "Error" would mix the two up.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kKey, "v"), std::optional<std::string>("Error"));
}

// Writes create every missing key on the path, so writing under A\B\C makes A\B exist.
TEST(Registry, WritesCreateMissingKeysAndStoreExactBytes) {
  TempHome home;
  ASSERT_EQ(WriteDWORD(HKEY_CURRENT_USER, "A\\B\\C", "n", -2), 0);
  // WriteString stores only the bytes it is given, so callers who want a terminating zero include
  // it, as other tests in this file do.
  ASSERT_EQ(WriteString(HKEY_LOCAL_MACHINE, "X\\Y", "", "text"), 0);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "A\\B"));
  platform::RegValue v;
  ASSERT_EQ(mRegistry::Store()->QueryValue(HKEY_CURRENT_USER, "A\\B\\C", "n", &v), 0);
  EXPECT_EQ(v.type, platform::kRegDword);
  // The value -2 is stored as four little-endian two's-complement bytes.
  EXPECT_EQ(v.data, std::string("\xfe\xff\xff\xff", 4));
  ASSERT_EQ(mRegistry::Store()->QueryValue(HKEY_LOCAL_MACHINE, "X\\Y", "", &v), 0);
  EXPECT_EQ(v.type, platform::kRegSz);
  EXPECT_EQ(v.data, "text") << "no terminating zero is stored";
}

// Deleting a missing key or value reports kErrorFileNotFound. DeleteKey refuses a key that still
// has a subkey, returning kErrorAccessDenied, so trees must be removed from the bottom up.
TEST(Registry, Deletes) {
  TempHome home;
  EXPECT_EQ(DeleteKey(HKEY_CURRENT_USER, "Missing\\Key"), platform::kErrorFileNotFound);
  EXPECT_EQ(DeleteValue(HKEY_CURRENT_USER, "Missing", "v"), platform::kErrorFileNotFound);
  ASSERT_EQ(WriteDWORD(HKEY_CURRENT_USER, "P\\C", "n", 1), 0);
  EXPECT_EQ(DeleteKey(HKEY_CURRENT_USER, "P"), platform::kErrorAccessDenied) << "P has a subkey";
  EXPECT_EQ(DeleteValue(HKEY_CURRENT_USER, "P\\C", "n"), 0);
  EXPECT_EQ(DeleteKey(HKEY_CURRENT_USER, "P\\C"), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "P\\C"));
}

// FormatValuePath joins the full hive name, the key and the value name with backslashes. An empty
// value name shows as (Default), and a trailing backslash on the key is not doubled. An unknown
// hive handle gives an empty hive name, so the path starts with a backslash.
TEST(FormatValuePath, Examples) {
  struct Case {
    HiveHandle hive;
    const char* key;
    const char* value;
    const char* shown;
  } cases[] = {
      {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "NoRun",
       "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\NoRun"},
      {HKEY_CLASSES_ROOT, "exefile\\shell\\open\\command", "",
       "HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command\\(Default)"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Run\\", "x", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Run\\x"},
      {HKEY_DYN_DATA, "k", "v", "HKEY_DYN_DATA\\k\\v"},
      {0x12345678u, "k", "v", "\\k\\v"},
      {HKEY_USERS, "a\\\\\\b", "v", "HKEY_USERS\\a\\\\b\\v"},  // three separators: one pass leaves two
  };
  for (const Case& c : cases) EXPECT_EQ(FormatValuePath(c.hive, c.key, c.value), c.shown) << c.key;
}

// The 255-character value name makes EnumValueName return kErrorMoreData at index 1, while a
// 254-character key name still fits. Index 0 is "short", which is the first value set but not the
// first alphabetically, so the test relies on this store listing values in creation order.
TEST(Enumeration, NamesOfTheBufferSizeEndTheListing) {
  TempHome home;
  auto s = mRegistry::Store();
  ASSERT_EQ(s->SetValue(HKEY_CURRENT_USER, "K", "short", platform::kRegSz, "1"), 0);
  ASSERT_EQ(s->SetValue(HKEY_CURRENT_USER, "K", std::string(255, 'n'), platform::kRegDword, "1"), 0);
  ASSERT_EQ(s->SetValue(HKEY_CURRENT_USER, "K", "after", platform::kRegSz, "1"), 0);
  std::string name;
  uint32_t type = 0;
  EXPECT_EQ(EnumValueName(HKEY_CURRENT_USER, "K", 0, &name, &type), 0);
  EXPECT_EQ(name, "short");
  EXPECT_EQ(type, platform::kRegSz);
  EXPECT_EQ(EnumValueName(HKEY_CURRENT_USER, "K", 1, &name, &type), platform::kErrorMoreData);
  ASSERT_EQ(s->CreateKey(HKEY_CURRENT_USER, "K\\" + std::string(254, 'k')), 0);
  EXPECT_EQ(EnumKeyName(HKEY_CURRENT_USER, "K", 0, &name), 0);
  EXPECT_EQ(name.size(), 254u);
  EXPECT_EQ(EnumKeyName(HKEY_CURRENT_USER, "K", 1, &name), platform::kErrorNoMoreItems);
}


// Inside a StoreInUse scope the helpers read and write the attached store. The process's value is
// not seen there, so the read shows Error, and writes made there land only in the attached store.
TEST(UseStore, AnotherStoreServesAllButTheProgramsOwnKey) {
  TempHome home;
  // The attached store is opened on two files of its own under the temporary home.
  auto attached = platform::OpenRegistryStore(home.path() + "other-user.db", home.path() + "other-machine.db");
  ASSERT_EQ(WriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "where", std::string("process\0", 8)), 0);
  ASSERT_EQ(WriteDWORD(HKEY_CURRENT_USER, kProgramKey, "Heuristic", 1), 0);
  {
    StoreInUse use(attached);
    EXPECT_EQ(ShowRead(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "where")), "Error");
    ASSERT_EQ(WriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "where", "attached"), 0);
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "where"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "other"));
    // The program's options, in any spelling and below, stay this machine's.
    EXPECT_EQ(ReadDWORD(HKEY_CURRENT_USER, "software\\quelmantivirus\\", "Heuristic"), 1);
    ASSERT_EQ(WriteDWORD(HKEY_CURRENT_USER, std::string(kProgramKey) + "\\Sub", "n", 2), 0);
    // QuelmAntivirusX only begins with the program key's name, so it is not the program's key and
    // goes to the attached store.
    ASSERT_EQ(WriteDWORD(HKEY_CURRENT_USER, "Software\\QuelmAntivirusX", "n", 3), 0);
    {
      // StoreInUse with nullptr puts the process's store back for this inner scope.
      StoreInUse back(nullptr);
      EXPECT_EQ(ShowRead(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "where")), "process");
    }
    // Leaving the inner scope brings back the outer redirection, not the process's store, so these
    // scopes nest.
    EXPECT_EQ(StoreFor(HKEY_LOCAL_MACHINE, "SOFTWARE"), attached);
  }
  EXPECT_EQ(ShowRead(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "where")), "process");
  // The program key's subkey was written to the process's store even while the redirection was
  // active.
  EXPECT_EQ(ReadDWORD(HKEY_CURRENT_USER, std::string(kProgramKey) + "\\Sub", "n"), 2);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\QuelmAntivirusX")) << "another key, written there";
  platform::RegValue v;
  EXPECT_EQ(attached->QueryValue(HKEY_CURRENT_USER, "Software\\QuelmAntivirusX", "n", &v), 0);
  EXPECT_EQ(attached->QueryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "where", &v), 0);
  EXPECT_EQ(v.data, "attached");
}

}  // namespace
}  // namespace mRegistry
