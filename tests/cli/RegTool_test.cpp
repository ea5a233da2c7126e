/*
 * Drives RunRegTool in process through Reg, which feeds a string as standard input and captures
 * the exit code and both output streams. Results are checked in the store through
 * mRegistry::Store() and Snapshot. Each test first opens a TempHome, and the round-trip test opens
 * a second one to import into. The tests cover every value type through export and import, the
 * query format, prompts on add and delete, error messages and exit codes, escaping of control
 * characters in output, and key trees too deep for recursion.
 */
#include "cli/RegTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/RegistryStore.h"
#include "registry/RegFile.h"
#include "registry/mRegistry.h"
#include "tests/support/SmallStack.h"
#include "tests/support/TempHome.h"

namespace cli {
namespace {

using quelm::test::ReadWholeFile;
using quelm::test::TempHome;

// Exit code and the two captured streams of one RunRegTool call.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// input is everything the tool can read, so the default empty string leaves every prompt without
// an answer.
Result Reg(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = RunRegTool(args, in, out, err);
  return {code, out.str(), err.str()};
}

// Everything in the store, as an export of every hive.
std::string Snapshot() {
  // Joins the exports of the four hives in a fixed order, so two snapshots are equal only if every
  // hive exported the same text.
  std::string all;
  for (auto hive : {platform::kHiveCurrentUser, platform::kHiveLocalMachine, platform::kHiveClassesRoot,
                    platform::kHiveUsers}) {
    std::string text, error;
    EXPECT_TRUE(registry::ExportRegFile(*mRegistry::Store(), hive, "", &text, &error)) << error;
    all += text;
  }
  return all;
}

// Covers a default value, escaped quotes and backslashes, DWORD, binary, empty binary, expand,
// multi-string, QWORD, a none type, an unknown numeric type and a string without terminator. It
// also has a subkey and a key in the current-user hive.
const char* const kAllTypes =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Round Trip]\r\n"
    "@=\"default text\"\r\n"
    "\"Sz\"=\"quote \\\" and backslash \\\\ and ümlaut\"\r\n"
    "\"Dword\"=dword:deadbeef\r\n"
    "\"Binary\"=hex:00,01,02,fe,ff\r\n"
    "\"Empty\"=hex:\r\n"
    "\"Expand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\r\n"
    "\"None\"=hex(0):ab\r\n"
    "\"Odd type\"=hex(1234):01\r\n"
    "\"NoTerminator\"=hex(1):61,00,62,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Round Trip\\Sub key]\r\n"
    "\"Nested\"=dword:00000001\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\QuelmAntivirus]\r\n"
    "\"ScanMemory\"=dword:00000001\r\n";

TEST(RegTool, ImportExportImportGivesTheSameStore) {
  TempHome home;
  const std::string source = home.WriteFile("all.reg", kAllTypes);
  ASSERT_EQ(Reg({"import", source}).code, 0);
  // A value written without a terminating zero and one that is not UTF-8
  // must survive too.
  ASSERT_EQ(mRegistry::Store()->SetValue(platform::kHiveLocalMachine, "SOFTWARE\\Round Trip", "Raw",
                                           platform::kRegSz, std::string("\xff\xfe raw", 6)),
            0);
  // first holds every hive after the import and the raw write, so the later comparison needs the
  // re-imported store to match byte for byte.
  const std::string first = Snapshot();

  const std::string exported = home.path() + "export.reg";
  // Only these two subtrees are exported; between them they hold everything the fixture and the
  // raw value wrote.
  ASSERT_EQ(Reg({"export", "HKLM\\SOFTWARE\\Round Trip", exported}).code, 0);
  ASSERT_EQ(Reg({"export", "HKCU\\Software", home.path() + "user.reg"}).code, 0);
  EXPECT_EQ(ReadWholeFile(exported).substr(0, 2), "\xFF\xFE") << "exports are UTF-16 with a byte-order mark";

  {
    // While the nested TempHome lives, importing the two exports there must rebuild exactly the
    // snapshot taken in the first home.
    TempHome fresh;
    ASSERT_EQ(Reg({"import", exported}).code, 0);
    ASSERT_EQ(Reg({"import", home.path() + "user.reg"}).code, 0);
    EXPECT_EQ(Snapshot(), first);
  }
}

TEST(RegTool, QueryShowsValuesAndSubkeys) {
  TempHome home;
  ASSERT_EQ(Reg({"import", home.WriteFile("a.reg", kAllTypes)}).code, 0);
  // The query output has a blank line, then the full hive name and path, then each value indented
  // four spaces as name, type and data separated by four spaces. DWORDs print as 0x hex, binary as
  // uppercase hex without separators, and a multi-string as its parts joined by \0.
  const Result r = Reg({"query", "HKLM\\SOFTWARE\\Round Trip"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Round Trip\n    (Default)    REG_SZ    default text\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    Dword    REG_DWORD    0xdeadbeef\n"), std::string::npos);
  EXPECT_NE(r.out.find("    Binary    REG_BINARY    000102FEFF\n"), std::string::npos);
  EXPECT_NE(r.out.find("    Multi    REG_MULTI_SZ    a\\0b\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Round Trip\\Sub key\n"), std::string::npos);
  // Key path and value name match regardless of case, while the output keeps the stored spelling
  // Dword.
  const Result v = Reg({"query", "hklm\\software\\round trip", "/v", "dword"});
  EXPECT_EQ(v.code, 0);
  EXPECT_NE(v.out.find("Dword    REG_DWORD    0xdeadbeef"), std::string::npos);
}

TEST(RegTool, AddAndDelete) {
  TempHome home;
  // /d 0x10 is read as hex and stored as four little-endian bytes. a\0b is stored with a zero
  // after each string and one more at the end, five bytes.
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Q", "/v", "N", "/t", "REG_DWORD", "/d", "0x10"}).code, 0);
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Q", "/ve", "/d", "hello"}).code, 0);
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Q", "/v", "M", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}).code, 0);
  platform::RegValue v;
  ASSERT_EQ(mRegistry::Store()->QueryValue(platform::kHiveCurrentUser, "Software\\Q", "N", &v), 0);
  EXPECT_EQ(v.data, std::string("\x10\0\0\0", 4));
  ASSERT_EQ(mRegistry::Store()->QueryValue(platform::kHiveCurrentUser, "Software\\Q", "M", &v), 0);
  EXPECT_EQ(v.data, std::string("a\0b\0\0", 5));

  // Overwriting asks; "no" (or no answer) keeps the value.
  Result r = Reg({"add", "HKCU\\Software\\Q", "/v", "N", "/t", "REG_DWORD", "/d", "5"}, "no\n");
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(mRegistry::Store()->QueryValue(platform::kHiveCurrentUser, "Software\\Q", "N", &v), 0);
  EXPECT_EQ(v.data, std::string("\x10\0\0\0", 4));
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Q", "/v", "N", "/t", "REG_DWORD", "/d", "5"}, "yes\n").code, 0);

  // /f skips the question, so the value goes and then the whole key. Deleting the key again then
  // fails with 1 because it no longer exists.
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Q", "/v", "N"}).code, 1) << "no answer: nothing deleted";
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Q", "/v", "N", "/f"}).code, 0);
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Q", "/f"}).code, 0);
  EXPECT_EQ(mRegistry::Store()->OpenKey(platform::kHiveCurrentUser, "Software\\Q"), platform::kErrorFileNotFound);
  r = Reg({"delete", "HKCU\\Software\\Q", "/f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("unable to find"), std::string::npos);
}

TEST(RegTool, BadInputFailsCleanlyAndWritesNothing) {
  TempHome home;
  ASSERT_EQ(Reg({"add", "HKCU\\Keep", "/v", "v", "/d", "1"}).code, 0);
  const std::string before = Snapshot();
  // This file has a valid value on its third line and a DWORD that is not hex on its fourth. The
  // import must fail without keeping the earlier value, which the closing Snapshot comparison
  // checks.
  const std::string broken = home.WriteFile("broken.reg",
                                            "REGEDIT4\r\n[HKCU\\New]\r\n\"ok\"=\"1\"\r\n\"bad\"=dword:nothex\r\n");
  // 4294967296 is one past the largest 32-bit value, and abc has an odd number of hex digits.
  struct Case {
    std::vector<std::string> args;
    const char* message;
    int code;  // 1 the operation failed, 2 bad usage
  } cases[] = {
      {{"query", "HKXY\\Software"}, "Invalid key name", 2},
      {{"add", "HKCU\\K", "/v", "n", "/t", "REG_WORD", "/d", "1"}, "Invalid type", 1},
      {{"add", "HKCU\\K", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"}, "Invalid data for REG_DWORD", 1},
      {{"add", "HKCU\\K", "/v", "n", "/t", "REG_BINARY", "/d", "abc"}, "even number", 1},
      {{"add", "HKCU\\K", "/v"}, "needs a value", 2},
      {{"import", broken}, "broken.reg:4: dword: takes", 1},
      {{"import", home.path() + "missing.reg"}, "Cannot open the file", 1},
      {{"import"}, "a file name is needed", 2},
      {{"query", "HKCU\\Keep", "extra"}, "unexpected argument extra", 2},
      {{"frobnicate"}, "Unknown command", 2},
      {{}, "Usage", 2},
  };
  for (const Case& c : cases) {
    const Result r = Reg(c.args);
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in: " << r.err;
  }
  // None of the failing commands may have changed the store, including a partly read import.
  EXPECT_EQ(Snapshot(), before);
}

TEST(RegTool, ACorruptStoreIsReportedAndKept) {
  TempHome home;
  // A user store file filled with one repeated byte, which the store cannot read.
  const std::string garbage(2048, '\x5a');
  home.WriteFile("registry-user.db", garbage);
  const Result r = Reg({"add", "HKCU\\K", "/v", "v", "/d", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("registry-user.db"), std::string::npos) << r.err;
  const Result imported = Reg({"import", home.WriteFile("k.reg", "REGEDIT4\r\n[HKCU\\K]\r\n\"v\"=\"1\"\r\n")});
  EXPECT_EQ(imported.code, 1);
  EXPECT_NE(imported.err.find("registry-user.db"), std::string::npos) << imported.err;
  // Neither the failing add nor the failing import may overwrite or rebuild the unreadable file.
  EXPECT_EQ(ReadWholeFile(home.path() + "registry-user.db"), garbage);
}

TEST(RegTool, NamesWithLineBreaksExportAndImportBack) {
  TempHome home;
  auto store = mRegistry::Store();
  // The key parts contain LF, CRLF, a lone CR and a trailing CR. The value names contain a line
  // break, and CR LF with spaces and quotes. The exported text must carry all of them so that the
  // line-based import reads them back.
  const std::string key = "Software\\Lines\\two\nlines\\crlf\r\nend\\cr\rmid\\ends\r";
  ASSERT_EQ(store->SetValue(platform::kHiveCurrentUser, key, "value\nname", platform::kRegSz, std::string("a\0", 2)),
            0);
  ASSERT_EQ(store->SetValue(platform::kHiveCurrentUser, key, "\r\n  spaced \"quoted\"\r\n", platform::kRegDword,
                            std::string(4, '\2')),
            0);
  // 19 bytes: "line one" (8), CRLF (2), "line two" (8) and a terminating zero (1).
  ASSERT_EQ(store->SetValue(platform::kHiveCurrentUser, "Software\\Lines", "data", platform::kRegSz,
                            std::string("line one\r\nline two\0", 19)),
            0);
  const std::string before = Snapshot();
  const std::string file = home.path() + "lines.reg";
  ASSERT_EQ(Reg({"export", "HKCU\\Software\\Lines", file}).code, 0);
  // The subtree is deleted first, so the import alone must recreate every key and value the
  // snapshot holds.
  ASSERT_EQ(Reg({"delete", "HKCU\\Software\\Lines", "/f"}).code, 0);
  const Result r = Reg({"import", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Snapshot(), before);
}

TEST(RegTool, MessagesSayWhatIsWrong) {
  TempHome home;
  // The doubled backslash leaves an empty part between a and b. The message must say so and must
  // not contain the text 161.
  const Result empty = Reg({"add", "HKCU\\a\\\\b", "/v", "v", "/d", "1"});
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find("a part of the key path is empty"), std::string::npos) << empty.err;
  EXPECT_EQ(empty.err.find("161"), std::string::npos) << empty.err;

  // The key and value names hold raw control bytes and are stored as given, with /f avoiding a
  // prompt. query must print them as \x1B and \x07 escapes instead.
  const std::string escape = "HKCU\\bad\x1b[2Jname";
  const Result shown = Reg({"add", escape, "/v", "v\x1b]0;title\x07", "/d", "1", "/f"});
  ASSERT_EQ(shown.code, 0);
  const Result q = Reg({"query", "HKCU\\bad\x1b[2Jname"});
  EXPECT_EQ(q.out.find('\x1b'), std::string::npos) << "no control character reaches the terminal";
  EXPECT_NE(q.out.find("HKEY_CURRENT_USER\\bad\\x1B[2Jname"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find("v\\x1B]0;title\\x07"), std::string::npos) << q.out;

  // The broken line is 5000 characters long and ends in control bytes. The error echo cuts it at
  // 200 characters: the four characters "v"= plus 196 x, then "...". The escape byte is therefore
  // never reached.
  const std::string longLine = "\"v\"=" + std::string(5000, 'x') + "\x1b[31m";
  const Result cut = Reg({"import", home.WriteFile("long.reg", "REGEDIT4\r\n[HKCU\\K]\r\n" + longLine + "\r\n")});
  EXPECT_EQ(cut.code, 1);
  EXPECT_NE(cut.err.find("\n    \"v\"=" + std::string(196, 'x') + "...\n"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.err.find('\x1b'), std::string::npos);

  // A user part that cannot be made is no question of administrator rights.
  const std::string previous = std::getenv("QUELMAV_HOME");
  home.WriteFile("blocker", "not a folder");
  ::setenv("QUELMAV_HOME", (home.path() + "blocker/home").c_str(), 1);
  mRegistry::ReopenStore();
  const Result denied = Reg({"add", "HKCU\\K", "/v", "v", "/d", "1"});
  ::setenv("QUELMAV_HOME", previous.c_str(), 1);
  mRegistry::ReopenStore();
  EXPECT_EQ(denied.code, 1);
  EXPECT_NE(denied.err.find("Access is denied"), std::string::npos) << denied.err;
  EXPECT_EQ(denied.err.find("administrator"), std::string::npos) << denied.err;
}

// Query /s, export and import of a tree deeper than a small stack could
// follow by recursion.
TEST(RegTool, DeepKeysNeedNoDeepStack) {
  // 3000 levels of \k below Deep. RunOnSmallStack runs the import, the recursive /s query and the
  // export on a small stack, so none of them may use a stack frame per level.
  TempHome home;
  std::string deep = "HKCU\\Deep";
  for (int i = 0; i < 3000; ++i) deep += "\\k";
  const std::string file = home.WriteFile("deep.reg", std::string(registry::kHeader5) + "\r\n[" + deep +
                                                          "]\r\n\"v\"=dword:00000001\r\n");
  Result query, exported, imported;
  quelm::test::RunOnSmallStack([&] {
    imported = Reg({"import", file});
    query = Reg({"query", "HKCU\\Deep", "/s"});
    exported = Reg({"export", "HKCU\\Deep", home.path() + "out.reg"});
  });
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(query.code, 0);
  // deep.substr(9) drops the 9 characters of HKCU\Deep and leaves the chain of \k. The expected
  // line is the full hive name with the whole path, then the value printed as 0x1.
  EXPECT_NE(query.out.find("HKEY_CURRENT_USER\\Deep" + deep.substr(9) + "\n    v    REG_DWORD    0x1\n"),
            std::string::npos);
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_NE(ReadWholeFile(home.path() + "out.reg").size(), 0u);
}

}  // namespace
}  // namespace cli
