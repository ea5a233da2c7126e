/*
 * Tests the escaping, line-cutting and Base64 helpers that the command-line tools use before text
 * reaches a terminal.
 */
#include "cli/Printable.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Printable, ControlCharactersAndBrokenBytesAreEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain/path ümlaut €", "plain/path ümlaut €"},
      {"a\x1b[31mred", "a\\x1B[31mred"},
      {"tab\tnew\nline\r", "tab\\x09new\\x0Aline\\x0D"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      {"c1 \xC2\x9B" "6n", "c1 \\u009B6n"},
      {"lone \x9b byte \xff", "lone \\x9B byte \\xFF"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"\xF0\x9F\x98\x80 emoji", "\xF0\x9F\x98\x80 emoji"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

TEST(Printable, EchoedLinesAreCutAt200Characters) {
  EXPECT_EQ(EchoedLine(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(EchoedLine(std::string(201, 'a')), std::string(200, 'a') + "...");
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "é";
  std::string first;
  for (int i = 0; i < 200; ++i) first += "é";
  EXPECT_EQ(EchoedLine(wide), first + "...") << "characters, not bytes";
  EXPECT_EQ(EchoedLine("\x1b"), "\\x1B");
}

TEST(Printable, Base64) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  // 0xFF 0xFE 0x00 are 24 bits, split into the 6-bit groups 63, 63, 56 and 0, which gives //4A
  // with no padding.
  EXPECT_EQ(Base64(std::string_view("\xff\xfe\x00", 3)), "//4A");
}

}  // namespace
}  // namespace cli
