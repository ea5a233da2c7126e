#include "fs/clsCRC32.h"
#include "fs/mLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/TempHome.h"

namespace {

using quelm::test::TempHome;

TEST(SampledChecksum, SizeLimitAndKnownValue) {
  TempHome home;
  EXPECT_EQ(mLibrary::GetSampledChecksum(home.WriteFile("a", std::string(10000, '\0'))), "");
  EXPECT_EQ(mLibrary::GetSampledChecksum(home.WriteFile("b", std::string(10001, '\0'))), "1991EE3D");
  EXPECT_EQ(mLibrary::GetSampledChecksum(home.path() + "missing"), "");
}

TEST(SampledChecksum, OnlyTheSeventySampledBytesCount) {
  TempHome home;
  std::string data(40000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const std::string base = mLibrary::GetSampledChecksum(home.WriteFile("base", data));
  std::string changed = data;
  changed[510] ^= 1;    // next to a sample
  changed[35840] ^= 1;  // past the last sample (offset 35839)
  changed[512] ^= 1;
  EXPECT_EQ(mLibrary::GetSampledChecksum(home.WriteFile("same", changed)), base);
  changed[511] ^= 1;  // the first sample
  EXPECT_NE(mLibrary::GetSampledChecksum(home.WriteFile("other", changed)), base);

  // The text is the decimal values joined: 77, 0, 255 at the first three samples.
  std::string three(10001, '\0');
  three[511] = 77;
  three[1535] = static_cast<char>(255);
  std::string text = "770255" + std::string(67, '0');
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  char want[16];
  std::snprintf(want, sizeof want, "%lX", crc);
  EXPECT_EQ(mLibrary::GetSampledChecksum(home.WriteFile("three", three)), want);
}

TEST(StringChecksum, HexadecimalWithoutLeadingZeros) {
  EXPECT_EQ(clsCRC32::StringChecksum(""), "");
  EXPECT_EQ(clsCRC32::StringChecksum("123456789"), "CBF43926");  // the CRC-32 check value
  // Find texts whose CRC has a zero top digit: they must come out shorter.
  int shortOnes = 0;
  for (int i = 0; i < 400 && shortOnes < 3; ++i) {
    const std::string text = std::to_string(i);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    const std::string key = clsCRC32::StringChecksum(text);
    ASSERT_NE(key[0], '0') << text;
    if (crc < 0x10000000) {
      EXPECT_LT(key.size(), 8u) << text;
      ++shortOnes;
    }
  }
  EXPECT_GT(shortOnes, 0);
}

TEST(FileMD5, Digests) {
  TempHome home;
  EXPECT_EQ(mLibrary::GetFileMD5(home.WriteFile("abc", "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(mLibrary::GetFileMD5(home.WriteFile("empty", "")), "");
  EXPECT_EQ(mLibrary::GetFileMD5(home.path() + "missing"), "");
  // Longer than the head read: the rest is streamed.
  EXPECT_EQ(mLibrary::GetFileMD5(home.WriteFile("big", std::string(100000, 'a'))),
            "1af6d6f2f682f76f80e606aeaaee1680");
}

}  // namespace
