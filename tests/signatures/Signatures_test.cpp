/*
 * Checks the signature tables and the user database files. BuildTables puts the shipped rows first
 * and appends the given MD5 rows and CRC rows after them. LoadDatabases reads MD5.xvd and KT9.xvd
 * from the TempHome into shared tables that Databases returns, and UnloadDatabases clears them, so
 * tests that load call it before and after. The file handler parses CRLF records of
 * checksum|type|name, appends to or rewrites a file, and decides whether a sample file may be
 * added and where.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "signatures/mExternalDatabaseHandler.h"
#include "signatures/mInternalDatabase.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempHome.h"

namespace {

using mExternalDatabaseHandler::Database;
using mInternalDatabase::SignatureRow;
using quelm::test::ReadWholeFile;
using quelm::test::ScriptedDialogs;
using quelm::test::TempHome;

// FindChecksum gives an empty result when no row has the key, shown here as "(none)".
std::string NameFor(const mInternalDatabase::SignatureTable& t, const std::string& key) {
  const auto pos = t.FindChecksum(key);
  return pos ? t.Row(*pos).ThreatName : std::string("(none)");
}

TEST(InternalTables, ShippedRowsInOrder) {
  const auto t = mInternalDatabase::BuildTables({}, {});
  // The checksum tables are read through Row with positions 1 to size(), while the other lists
  // index from 0.
  EXPECT_EQ(t->CRCSignatures.size(), 15u);
  EXPECT_EQ(t->MD5Signatures.size(), 8u);
  ASSERT_EQ(t->StringSignatures.size(), 4u);
  EXPECT_EQ(t->IconSignatures.size(), 5u);
  EXPECT_EQ(t->EngineDetectionNames.size(), 18u);
  ASSERT_EQ(t->ExecutableTypes.size(), 7u);
  EXPECT_EQ(t->CRCSignatures.Row(1).ThreatName, "Evolution");
  EXPECT_EQ(t->CRCSignatures.Row(t->CRCSignatures.size()).ThreatName, "Parents");
  EXPECT_EQ(t->StringSignatures[0].ThreatName, "EICAR-TestFile");
  EXPECT_EQ(t->StringSignatures[0].Pattern1,
            "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
  EXPECT_EQ(t->StringSignatures[0].Pattern1, t->StringSignatures[0].Pattern2);
  EXPECT_EQ(t->StringSignatures[1].Pattern1.size(), 23u);
  EXPECT_EQ(t->StringSignatures[3].Pattern1, "'Vbs.Vbswg.");
  EXPECT_EQ(t->IconSignatures.back().IconSerial, "168");
  EXPECT_EQ(t->ExecutableTypes[5].Description, "Shortcut to MS-DOS Program");
}

TEST(InternalTables, TheFirstRowWithAKeyWins) {
  // The user CRC row reuses a shipped key, and because user rows come after the shipped ones, the
  // shipped name is found.
  const auto t = mInternalDatabase::BuildTables({}, {{"F0D2143B", "Worm", "User.Name"}});
  EXPECT_EQ(NameFor(t->CRCSignatures, "F0D2143B"), "VBX.Brontok.E");
  EXPECT_EQ(NameFor(t->CRCSignatures, "6C8EF72F"), "VBX.Brontok.G");
  EXPECT_EQ(NameFor(t->CRCSignatures, "772F322"), "Sephirot");
  EXPECT_EQ(NameFor(t->CRCSignatures, "0772F322"), "(none)") << "keys compare as whole texts";
  EXPECT_EQ(*t->CRCSignatures.FindChecksum("F0D2143B"), 8u) << "the position counts from 1";
  const auto u = mInternalDatabase::BuildTables({{"A0F98AF67121514A5DDDFC038A4B41EC", "Worm", "Upper"}}, {});
  // MD5 keys are case-sensitive: the shipped lowercase digest and the user's uppercase one are
  // separate rows.
  EXPECT_EQ(NameFor(u->MD5Signatures, "a0f98af67121514a5dddfc038a4b41ec"), "Chameleon.A");
  EXPECT_EQ(NameFor(u->MD5Signatures, "A0F98AF67121514A5DDDFC038A4B41EC"), "Upper");
}

TEST(DetectionList, EveryRowWithPrefixesDropped) {
  const auto t = mInternalDatabase::BuildTables({{"x", "Worm", "VBX.Mine"}}, {{"y", "Virus", "W32.Theirs"}});
  const auto rows = mInternalDatabase::DetectionListRows(*t);
  // The list holds 16 CRC rows (15 shipped + 1), then 9 MD5 rows (8 + 1), then 18 engine names.
  // The user CRC row sits at index 15 and the user MD5 row at 15 + 1 + 8 = 24.
  ASSERT_EQ(rows.size(), 16u + 9u + 18u);
  EXPECT_EQ(rows[4].ThreatName, "Parite.A");  // W32.Parite.A
  EXPECT_EQ(rows[13].ThreatName, "VBS.Encrypted.B");
  EXPECT_EQ(rows[15].ThreatName, "Theirs");
  EXPECT_EQ(rows[15 + 1 + 8].ThreatName, "Mine");
  EXPECT_EQ(rows.back().ThreatName, "RunOnce");
  // Without user rows the list holds 15 + 8 + 18 = 41.
  EXPECT_EQ(mInternalDatabase::DetectionListRows(*mInternalDatabase::BuildTables({}, {})).size(), 41u);
}

// Records end with CRLF, and a last record without one still counts. Lines with fewer than three
// fields are dropped, fields after the third are ignored, and empty or padded fields are kept as
// they are.
TEST(UserFiles, Parsing) {
  struct Case {
    std::string text;
    std::vector<SignatureRow> rows;
  } cases[] = {
      {"", {}},
      {"AB|Worm|One\r\nCD|Virus|Two\r\n", {{"AB", "Worm", "One"}, {"CD", "Virus", "Two"}}},
      {"AB|Worm|One\nCD|Virus|Two\n", {{"AB", "Worm", "One\nCD"}}},  // LF alone is text
      {"AB\r\nAB|Worm\r\nCD|Virus|Two\r\n", {{"CD", "Virus", "Two"}}},
      {"AB|Worm|Na|me|x\r\n", {{"AB", "Worm", "Na"}}},
      {"|Script|Empty\r\n", {{"", "Script", "Empty"}}},
      {" AB | Worm | Spaced \r\n", {{" AB ", " Worm ", " Spaced "}}},
  };
  for (const Case& c : cases) {
    const auto rows = mExternalDatabaseHandler::ParseDatabaseText(c.text);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.text;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Checksum, c.rows[i].Checksum) << c.text;
      EXPECT_EQ(rows[i].ThreatType, c.rows[i].ThreatType) << c.text;
      EXPECT_EQ(rows[i].ThreatName, c.rows[i].ThreatName) << c.text;
    }
  }
}

TEST(UserFiles, LoadedAfterTheInternalRowsOnce) {
  TempHome home;
  home.WriteFile("MD5.xvd", "0123456789abcdef0123456789abcdef|Worm|Mine\r\n");
  home.WriteFile("KT9.xvd", "F0D2143B|Worm|NeverWins\r\n1234|Virus|Kt9Row\r\n");
  mInternalDatabase::UnloadDatabases();
  mInternalDatabase::LoadDatabases();
  // The second LoadDatabases adds nothing, leaving 8 + 1 MD5 and 15 + 2 CRC rows. The duplicate
  // key still takes a row, but lookups find the shipped name.
  mInternalDatabase::LoadDatabases();
  const auto t = mInternalDatabase::Databases();
  EXPECT_EQ(t->MD5Signatures.size(), 9u);
  EXPECT_EQ(t->CRCSignatures.size(), 17u);
  EXPECT_EQ(NameFor(t->CRCSignatures, "1234"), "Kt9Row");
  EXPECT_EQ(NameFor(t->CRCSignatures, "F0D2143B"), "VBX.Brontok.E");
  // Unloading leaves no loaded tables for the tests that follow.
  mInternalDatabase::UnloadDatabases();
}

// A user file of any size is read in one pass: one beyond 2 GiB (sparse
// here) still gives its records, and a line far too long to be a record is
// passed over without being held.
TEST(UserFiles, AFileBeyondTwoGiBIsRead) {
  TempHome home;
  const std::string path = home.WriteFile("MD5.xvd", "0123456789abcdef0123456789abcdef|Worm|First\r\n");
  // 2 << 30 is 2147483648 bytes, so with 4096 more the file passes 2 GiB. The zeros form one line
  // between the first record's CRLF and the appended one.
  std::filesystem::resize_file(path, (int64_t{2} << 30) + 4096);  // a hole: one line of zeros, 2 GiB long
  {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << "\r\nfedcba9876543210fedcba9876543210|Virus|Last\r\n";
  }
  mInternalDatabase::UnloadDatabases();
  mInternalDatabase::LoadDatabases();
  const auto t = mInternalDatabase::Databases();
  EXPECT_EQ(t->MD5Signatures.size(), 10u);
  EXPECT_EQ(NameFor(t->MD5Signatures, "0123456789abcdef0123456789abcdef"), "First");
  EXPECT_EQ(NameFor(t->MD5Signatures, "fedcba9876543210fedcba9876543210"), "Last");
  mInternalDatabase::UnloadDatabases();
}

TEST(SignatureTable, FirstRowWinsAmongManyRows) {
  mInternalDatabase::SignatureTable table;
  // Keys are i % 60000, so 0 to 39999 appear twice (at i and i + 60000) and 40000 to 59999 appear
  // once.
  for (int i = 0; i < 100000; ++i) table.Append({std::to_string(i % 60000), "Worm", "N" + std::to_string(i)});
  ASSERT_EQ(table.size(), 100000u);
  EXPECT_EQ(table.Row(*table.FindChecksum("59999")).ThreatName, "N59999");
  // The first copy wins, so key 0 finds N0 and not N60000.
  EXPECT_EQ(table.Row(*table.FindChecksum("0")).ThreatName, "N0");
  // Key 123 comes from i = 123, the 124th row, because positions start at 1.
  EXPECT_EQ(*table.FindChecksum("123"), 124u);
  EXPECT_FALSE(table.FindChecksum("60000"));
  // The last row is i = 99999, whose key is 99999 % 60000 = 39999.
  EXPECT_EQ(table.Row(100000).Checksum, "39999");
  EXPECT_EQ(table.Row(100000).ThreatType, "Worm");
}

TEST(UserFiles, AppendAndRewrite) {
  TempHome home;
  // Appending the same record twice keeps both copies, each ended by CRLF.
  ASSERT_TRUE(mExternalDatabaseHandler::AppendDatabaseRecord(Database::KT9, "ABC|Worm|First").ok());
  ASSERT_TRUE(mExternalDatabaseHandler::AppendDatabaseRecord(Database::KT9, "ABC|Worm|First").ok());
  EXPECT_EQ(ReadWholeFile(home.path() + "KT9.xvd"), "ABC|Worm|First\r\nABC|Worm|First\r\n");
  EXPECT_STREQ(mExternalDatabaseHandler::kUpdatedMessage,
               "Updated successfull.\r\n\r\nPlease restart application to take effect!\r\n"
               "(File > Restart Quelm Antivirus)");

  // Rewrite replaces the whole file with the given rows, each ended by CRLF.
  ASSERT_TRUE(
      mExternalDatabaseHandler::RewriteDatabaseFile(Database::KT9, {{"1", "Virus", "A"}, {"2", "Worm", "B"}}).ok());
  EXPECT_EQ(ReadWholeFile(home.path() + "KT9.xvd"), "1|Virus|A\r\n2|Worm|B\r\n");
  ASSERT_TRUE(mExternalDatabaseHandler::RewriteDatabaseFile(Database::KT9, {}).ok());
  EXPECT_FALSE(std::filesystem::exists(home.path() + "KT9.xvd")) << "an emptied database leaves no file";
}

TEST(UserFiles, AFailedWriteKeepsTheFileAndSaysWhy) {
  TempHome home;
  // A folder where the file should be: neither append nor rewrite can work.
  home.MakeFolder("MD5.xvd");
  const std::string path = home.path() + "MD5.xvd";
  // Both calls run while the list is built, before the loop checks either result.
  for (const services::Status& failed :
       {mExternalDatabaseHandler::AppendDatabaseRecord(Database::MD5, "a|Worm|b"),
        mExternalDatabaseHandler::RewriteDatabaseFile(Database::MD5, {{"a", "Worm", "b"}})}) {
    ASSERT_FALSE(failed.ok());
    const std::string text = mExternalDatabaseHandler::WriteFailureMessage(path, failed);
    // rfind at position 0 tests that the text starts with the headline naming the path.
    EXPECT_EQ(text.rfind("Couldn't update the database file " + path + "!\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(path), text.rfind(path)) << "the reason names the file too: " << text;
    // The closing sentence with its leading CRLF is exactly 30 characters.
    EXPECT_EQ(text.substr(text.size() - 30), "\r\nThe file was left unchanged.");
  }
  EXPECT_TRUE(std::filesystem::is_directory(home.path() + "MD5.xvd"));
  // No temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(ThreatFiles, TheChecksumDecidesTheFile) {
  TempHome home;
  using Result = mExternalDatabaseHandler::ThreatFileCheck::Result;
  const std::string knownBytes = "a script someone already added\r\n";
  // The known sample enters the tables by its MD5 digest, so checking the same bytes finds it.
  const auto tables = mInternalDatabase::BuildTables({{quelm::test::Md5Of(knownBytes), "Worm", "Known.Sample"}}, {});
  auto text = [](size_t n) { return std::string(n, 't'); };
  // Starts with the two bytes "MZ", the DOS executable header, followed by filler.
  auto mz = [](size_t n) { return "MZ" + std::string(n - 2, '\x90'); };
  struct Case {
    const char* what;
    std::string bytes;
    Result result;
    Database target;
    bool sampled;  // the key is the sampled checksum (else the MD5 digest)
  } cases[] = {
      {"a 2000-byte text script", text(2000), Result::Accepted, Database::MD5, false},
      {"a 127999-byte text", text(127999), Result::Accepted, Database::MD5, false},
      {"a 128000-byte text", text(128000), Result::Accepted, Database::KT9, true},
      {"a 200000-byte text", text(200000), Result::Accepted, Database::KT9, true},
      {"a 2000-byte MZ file", mz(2000), Result::NotAccepted, Database::MD5, false},
      {"a 10000-byte MZ file", mz(10000), Result::NotAccepted, Database::MD5, false},
      {"a 10001-byte MZ file", mz(10001), Result::Accepted, Database::KT9, true},
      {"a 20000-byte MZ file", mz(20000), Result::Accepted, Database::KT9, true},
      {"an empty file", "", Result::NoChecksum, Database::MD5, false},
      {"a file the tables know", knownBytes, Result::AlreadyKnown, Database::MD5, false},
  };
  // Per the cases, text of up to 127999 bytes goes to MD5 keyed by its digest, and text of 128000
  // bytes or more goes to KT9 keyed by the sampled checksum. An MZ file of up to 10000 bytes is
  // refused, and from 10001 bytes it goes to KT9. Empty content gives NoChecksum.
  for (const Case& c : cases) {
    const std::string path = home.WriteFile("sample", c.bytes);
    const auto check = mExternalDatabaseHandler::CheckThreatFile(path, *tables);
    EXPECT_EQ(check.result, c.result) << c.what;
    // Target and checksum are only checked for an accepted file.
    if (c.result != Result::Accepted) continue;
    EXPECT_EQ(check.target, c.target) << c.what;
    EXPECT_EQ(check.checksum, c.sampled ? quelm::test::SampledOf(c.bytes) : quelm::test::Md5Of(c.bytes)) << c.what;
  }
  const std::string known = home.WriteFile("known", knownBytes);
  EXPECT_EQ(mExternalDatabaseHandler::KnownFileMessage(mExternalDatabaseHandler::CheckThreatFile(known, *tables).knownAs),
            "Couldn't add this file as Virus!\r\nQuelm Antivirus has already known this file as Known.Sample");
  // An empty path, a missing file and a folder all give NoChecksum.
  for (const std::string& missing : {std::string(), home.path() + "missing", home.MakeFolder("folder")}) {
    EXPECT_EQ(mExternalDatabaseHandler::CheckThreatFile(missing, *tables).result, Result::NoChecksum) << missing;
  }
}

TEST(ThreatFiles, NamesLoseTheNineRefusedCharacters) {
  EXPECT_EQ(mExternalDatabaseHandler::CleanThreatName("My Worm|v2"), "MyWormv2");
  // The nine removed characters are space, double quote, ampersand, apostrophe, asterisk, comma,
  // question mark, backtick and bar; letters, digits and . - _ ! stay.
  EXPECT_EQ(mExternalDatabaseHandler::CleanThreatName(" \"&'*,?`|"), "");
  EXPECT_EQ(mExternalDatabaseHandler::CleanThreatName("Trojan.Agent-7_x!"), "Trojan.Agent-7_x!");
  // RecordLine joins the fields with '|' but adds no CRLF; appending supplies it.
  EXPECT_EQ(mExternalDatabaseHandler::RecordLine("abc", "Worm", "Name"), "abc|Worm|Name");
}

}  // namespace
