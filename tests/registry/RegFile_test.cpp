/*
 * Tests the .reg text parser. ParseRegFile turns a whole file into an ordered list of RegEdit
 * records: a key line gives one CreateKey, each value line gives one edit, and a [-key] line gives
 * one DeleteTree. On bad input it instead fails with a ParseError that names the line and gives a
 * message. ParseKeyName splits a key name into a hive handle and the path below it. The cases
 * cover each value form, a UTF-16 file, the REGEDIT4 header and one input per error message.
 */
#include "registry/RegFile.h"

#include <gtest/gtest.h>

#include "services/Utf16.h"

namespace registry {
namespace {

using platform::RegEdit;

// EXPECT_TRUE lets the test go on after a parse failure and returns whatever was gathered, so the
// caller's size assertions are what stop it.
std::vector<RegEdit> ParseOk(const std::string& text) {
  std::vector<RegEdit> edits;
  ParseError e;
  EXPECT_TRUE(ParseRegFile(text, &edits, &e)) << e.line << ": " << e.message;
  return edits;
}

TEST(RegFileParse, EveryValueForm) {
  const auto edits = ParseOk(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
      "@=\"default\"\r\n"
      "\"Quote\"=\"say \\\"hi\\\" C:\\\\dir\"\r\n"
      "\"Num\"=dword:0000002a\r\n"
      "\"Bin\"=hex:de,ad,\\\r\n"
      "  be,ef\r\n"
      "\"Exp\"=hex(2):25,00,41,00,00,00\r\n"
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"Gone\"=-\r\n"
      "[-HKCU\\Old]\r\n");
  // Nine edits come from one CreateKey, one per value line and one DeleteTree; the continuation
  // "be,ef" belongs to Bin's line and makes no edit of its own.
  ASSERT_EQ(edits.size(), 9u);
  EXPECT_EQ(edits[0].kind, RegEdit::Kind::CreateKey);
  EXPECT_EQ(edits[0].keyPath, "SOFTWARE\\Test");
  EXPECT_EQ(edits[1].valueName, "");
  // Quoted text gets a terminating zero, so "default" is 7 bytes and is stored as 8.
  EXPECT_EQ(edits[1].data, std::string("default\0", 8));
  EXPECT_EQ(edits[2].valueName, "Quote");
  // Each escape (backslash-quote, double backslash) becomes one character, so the text is 15 bytes
  // and the added zero makes 16.
  EXPECT_EQ(edits[2].data, std::string("say \"hi\" C:\\dir\0", 16));
  EXPECT_EQ(edits[3].type, platform::kRegDword);
  // dword data is stored as four little-endian bytes, with 0x2a first.
  EXPECT_EQ(edits[3].data, std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(edits[4].data, "\xde\xad\xbe\xef");
  EXPECT_EQ(edits[5].type, platform::kRegExpandSz);
  // The hex(2) bytes 25,00,41,00,00,00 are three UTF-16LE units (%, A and a zero), so three UTF-8
  // bytes remain.
  EXPECT_EQ(edits[5].data, std::string("%A\0", 3)) << "UTF-16 text bytes become UTF-8";
  EXPECT_EQ(edits[6].type, platform::kRegQword);
  EXPECT_EQ(edits[7].kind, RegEdit::Kind::DeleteValue);
  EXPECT_EQ(edits[8].kind, RegEdit::Kind::DeleteTree);
  EXPECT_EQ(edits[8].hive, platform::kHiveCurrentUser);
}

TEST(RegFileParse, Utf16FileAndRegedit4) {
  // The file begins with the FF FE byte-order mark and the rest is UTF-16LE.
  const std::string utf16 =
      "\xFF\xFE" + services::Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n[HKCU\\K]\r\n\"Name\"=\"Grüße\"\r\n");
  const auto a = ParseOk(utf16);
  ASSERT_EQ(a.size(), 2u);
  // Grüße takes 7 UTF-8 bytes (ü and ß take two each), and the added zero makes 8.
  EXPECT_EQ(a[1].data, std::string("Grüße\0", 8));
  // REGEDIT4 keeps text bytes as they are.
  const auto b = ParseOk("REGEDIT4\n[HKCU\\K]\n\"E\"=hex(2):25,41,00\n");
  ASSERT_EQ(b.size(), 2u);
  // These are the same three bytes as in the 5.00 hex(2) case, reached here with no UTF-16
  // decoding.
  EXPECT_EQ(b[1].data, std::string("%A\0", 3));
}

TEST(RegFileParse, ErrorsSayWhere) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"REGEDIT5\r\n", 1, "the first line must be"},
      {"", 1, "the first line must be"},
      {"REGEDIT4\r\n\"v\"=\"x\"\r\n", 2, "a value line must follow a key line"},
      {"REGEDIT4\r\n[HKEY_NOWHERE\\X]\r\n", 2, "unknown registry hive"},
      {"REGEDIT4\r\n[HKCU\\X\r\n", 2, "must end with"},
      {"REGEDIT4\r\n[HKCU\\X]\r\n\"v\"=dword:123456789\r\n", 3, "dword: takes"},
      {"REGEDIT4\r\n[HKCU\\X]\r\n\"v\"=dword:xyz\r\n", 3, "dword: takes"},
      {"REGEDIT4\r\n[HKCU\\X]\r\n\"v\"=hex:1,2\r\n", 3, "two hexadecimal digits"},
      {"REGEDIT4\r\n[HKCU\\X]\r\n\"v\"=hex(zz):00\r\n", 3, "hexadecimal type"},
      {"REGEDIT4\r\n[HKCU\\X]\r\n\"v\"=word:1\r\n", 3, "unknown value data"},
      {"REGEDIT4\r\n[HKCU\\X]\r\n\"v\"=\"open\r\n", 3, "one quoted text"},
      {"REGEDIT4\r\n[HKCU\\X]\r\n\"v\" \"x\"\r\n", 3, "expected \"=\""},
      {"REGEDIT4\r\n[HKCU\\X]\r\nv=\"x\"\r\n", 3, "value name must be"},
      {"Windows Registry Editor Version 5.00\r\n[HKCU\\X]\r\n\"v\"=hex(1):41\r\n", 3, "not valid UTF-16"},
      {"REGEDIT4\r\n[HKCU\\X\\\\Y]\r\n", 2, "empty part"},
  };
  for (const Case& c : cases) {
    std::vector<RegEdit> edits;
    ParseError e;
    EXPECT_FALSE(ParseRegFile(c.text, &edits, &e)) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " gave: " << e.message;
  }
}

// Hive names match ignoring case, and short forms such as hklm are accepted. A bare hive yields an
// empty path. A hive name must end at a backslash or at the end of the text, so the X suffix
// fails, and a name with no hive fails.
TEST(ParseKeyName, HivesAndAliases) {
  platform::HiveHandle hive = 0;
  std::string path;
  ASSERT_TRUE(ParseKeyName("hklm\\Software\\X", &hive, &path));
  EXPECT_EQ(hive, platform::kHiveLocalMachine);
  EXPECT_EQ(path, "Software\\X");
  ASSERT_TRUE(ParseKeyName("HKEY_USERS", &hive, &path));
  EXPECT_EQ(hive, platform::kHiveUsers);
  EXPECT_EQ(path, "");
  EXPECT_FALSE(ParseKeyName("HKEY_LOCAL_MACHINEX\\a", &hive, &path));
  EXPECT_FALSE(ParseKeyName("Software", &hive, &path));
}

}  // namespace
}  // namespace registry
