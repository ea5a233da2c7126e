// The byte source: a file read through its cached head, or bytes in memory;
// and the bounded little-endian reader.
#include "fs/ByteSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fs/LittleEndian.h"
#include "tests/support/TempHome.h"

namespace {

using fs::ByteSource;
using quelm::test::TempHome;

// The same bytes as a file and in memory: every read must agree.
struct Pair {
  ByteSource file;
  ByteSource memory;
};

// The file source and the memory source are built from the same string, so any disagreement in a
// later check points at one of the two readers.
Pair Both(const TempHome& home, const std::string& bytes) {
  return {ByteSource::OpenFile(home.WriteFile("f", bytes)), ByteSource::OfBytes(bytes)};
}

TEST(ByteSource, StartsWith) {
  TempHome home;
  struct Case {
    std::string bytes;
    bool mz;
    bool shortcut;
  } cases[] = {
      {"", false, false}, {"M", false, false},      {"ZM", false, false},           {"mz", false, false},
      {"MZ", true, false}, {"MZ\x90", true, false}, {std::string("L\0\0\0", 4), false, true}, {"l", false, false},
  };
  // StartsWith is exact and case-sensitive. "mz" and "ZM" fail, and an empty source fails both
  // prefixes. A prefix followed by more bytes, as in the three-byte case, still matches.
  for (const Case& c : cases) {
    const Pair p = Both(home, c.bytes);
    for (const ByteSource* s : {&p.file, &p.memory}) {
      EXPECT_EQ(s->StartsWith("MZ"), c.mz) << c.bytes;
      EXPECT_EQ(s->StartsWith("L"), c.shortcut) << c.bytes;
    }
  }
}

TEST(ByteSource, ReadsWithinAndBeyondTheHead) {
  TempHome home;
  // kHeadBytes plus 5000 bytes leaves room to read inside the cached head, across its end and
  // wholly beyond it.
  std::string bytes(ByteSource::kHeadBytes + 5000, '\0');
  // i * 7 cut to a char makes neighbouring bytes differ, so a read from the wrong offset shows.
  // Byte 37, for example, is 259 mod 256, which is 3.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const Pair p = Both(home, bytes);
  for (const ByteSource* s : {&p.file, &p.memory}) {
    EXPECT_EQ(s->Size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(s->Head(), std::string_view(bytes).substr(0, ByteSource::kHeadBytes));
    // Starting ten bytes before the head's end, a 100-byte read takes 10 bytes from the head and
    // 90 from the rest of the source.
    const int64_t across = ByteSource::kHeadBytes - 10;
    EXPECT_EQ(s->ReadExactly(across, 100), bytes.substr(across, 100)) << "a read across the head's end";
    EXPECT_EQ(s->ReadExactly(static_cast<int64_t>(bytes.size()) - 4, 4), bytes.substr(bytes.size() - 4));
    EXPECT_FALSE(s->ReadExactly(static_cast<int64_t>(bytes.size()) - 4, 5)) << "one byte more than the source";
    EXPECT_FALSE(s->ReadExactly(-1, 1));
    int64_t arrived = -1;
    // Only three bytes lie past size minus 3. ReadZeroFilled returns those three, pads the other
    // five of the eight with NULs and reports 3 through arrived.
    const std::string tail = s->ReadZeroFilled(static_cast<int64_t>(bytes.size()) - 3, 8, &arrived);
    EXPECT_EQ(arrived, 3);
    EXPECT_EQ(tail, bytes.substr(bytes.size() - 3) + std::string(5, '\0'));
    EXPECT_EQ(s->ReadZeroFilled(static_cast<int64_t>(bytes.size()) + 10, 4, &arrived), std::string(4, '\0'));
    EXPECT_EQ(arrived, 0);
  }
}

TEST(ByteSource, WhatCannotBeOpenedHasNoBytes) {
  TempHome home;
  const std::string fifo = home.path() + "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe, a folder and a missing path each give a closed source with size 0, an empty head and
  // -1 from ReadAt.
  for (const std::string& path : {fifo, home.MakeFolder("dir"), home.path() + "missing"}) {
    const ByteSource s = ByteSource::OpenFile(path);
    EXPECT_FALSE(s.IsOpen()) << path;
    EXPECT_EQ(s.Size(), 0);
    EXPECT_TRUE(s.Head().empty());
    char c;
    EXPECT_EQ(s.ReadAt(0, &c, 1), -1);
    EXPECT_FALSE(s.StartsWith(""));
  }
}

TEST(LittleEndian, ReadsStopAtTheEndOfTheBytes) {
  const std::string b = "\x01\x02\x03\x04\x05";
  EXPECT_EQ(fs::Le16(b, 0), 0x0201);
  EXPECT_EQ(fs::Le32(b, 1), 0x05040302u);
  EXPECT_EQ(fs::Le32(b, 3), 0x0504u) << "bytes past the end read as 0";
  EXPECT_EQ(fs::Le32(b, 100), 0u);
  std::string out;
  fs::PutLe32(out, 0x05040302u);
  fs::PutLe16(out, 0x0201);
  EXPECT_EQ(out, "\x02\x03\x04\x05\x01\x02");
}

}  // namespace
