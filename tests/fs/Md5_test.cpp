/*
 * Checks fs::Md5 against fixed digests of a byte pattern at lengths around the 64-byte block and
 * its padding, and on a known text. It also checks that the same data fed in pieces of many sizes
 * gives the same digest. One Md5 object is reused throughout, so the tests also rely on HexDigest
 * and Reset leaving it ready for fresh input.
 */
#include "fs/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Each byte is (i*7+3) mod 256, so the first three are 3, 10, 17 and no two neighbours are equal.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// Lengths on both sides of the padding's limits: 55 bytes still fit the
// length in their block, 56 need a second one.
struct Case {
  size_t length;
  const char* digest;
};
// 55 bytes plus the 0x80 pad byte and the 8-byte length fill exactly 64. At 56 the length no
// longer fits and a second block is needed; 119 and 120 repeat that edge one block later.
constexpr Case kCases[] = {
    {0, "d41d8cd98f00b204e9800998ecf8427e"},    {1, "8666683506aacd900bbd5a74ac4edf68"},
    {55, "52c0e574e1198de5fe3f8f11440dcb1b"},   {56, "46c9907fc908ee68b1e7b8e71286a518"},
    {57, "1c805dd236c35cab25fcb1bc73802c51"},   {63, "a62f6d59e837867693f042f5b8f5a236"},
    {64, "7160b8fb5e9e4023d549c3971fbaeead"},   {65, "70bd662e7aefbda85a0f7244167b7897"},
    {119, "e84905d4214f4d1ca56c2cdcc152b143"},  {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
    {127, "acce2474d6cc8302120d09c818d17ef7"},  {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
    {129, "03fefbbcebe2959cf2270241aafe0250"},  {1000, "10046f077f2082ac19676b8079f1cb1a"},
};

TEST(Md5, DigestsAroundThePaddingLimits) {
  fs::Md5 md5;
  for (const Case& c : kCases) {
    const std::string data = Pattern(c.length);
    md5.Update(data.data(), data.size());
    EXPECT_EQ(md5.HexDigest(), c.digest) << c.length << " bytes";
  }
  const std::string text = "The quick brown fox jumps over the lazy dog";
  md5.Update(text.data(), text.size());
  EXPECT_EQ(md5.HexDigest(), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Md5, PiecesOfAnySizeGiveTheSameDigest) {
  const std::string data = Pattern(1000);
  fs::Md5 md5;
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    for (size_t at = 0; at < data.size(); at += piece) {
      md5.Update(data.data() + at, std::min(piece, data.size() - at));
    }
    EXPECT_EQ(md5.HexDigest(), "10046f077f2082ac19676b8079f1cb1a") << "pieces of " << piece;
  }
  // A reset drops what was added before it.
  md5.Update("abc", 3);
  md5.Reset();
  EXPECT_EQ(md5.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
