/*
 * Tests the registry scan, repair, command-file extraction and the command-line JSON output
 * against the process's own registry store. Import adds the 5.00 header to .reg text, parses it
 * and applies the edits to mRegistry::Store(). Scan runs ScanRegistry with the current settings
 * and internal databases and returns the rows in report order. Each test first creates an
 * EngineSandbox, then imports values and writes files, then scans. For repair, the rows go through
 * a Rows object whose flags say which rows are checked.
 */
#include "regscan/mEngineREG.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/ScanTool.h"
#include "registry/RegFile.h"
#include "registry/mRegistry.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RecordingReport.h"
#include "tests/support/SmallStack.h"

namespace mEngineREG {
namespace {

using engine::RegistryRow;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;

// An ASSERT in a void helper returns only from the helper, so the test goes on and its own checks
// on the scan then fail.
void Import(const std::string& regText) {
  std::vector<platform::RegEdit> edits;
  registry::ParseError error;
  ASSERT_TRUE(registry::ParseRegFile("Windows Registry Editor Version 5.00\r\n\r\n" + regText, &edits, &error))
      << error.line << ": " << error.message;
  ASSERT_EQ(mRegistry::Store()->Apply(edits), 0);
}

std::vector<RegistryRow> Scan() {
  quelm::test::RecordingReport report;
  ScanRegistry(engine::ScanContext(settings::CurrentSettings(), mInternalDatabase::Databases()), report);
  return report.registry;
}

// Puts a backslash before each backslash and each double quote, as quoted .reg text needs.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
  return out;
}

TEST(ScanRegistry, ACleanBaselineFindsNothing) {
  EngineSandbox home;
  EXPECT_TRUE(Scan().empty());
  // The plan's entry count and the rule count are pinned, so adding or removing either one shows
  // here.
  EXPECT_EQ(ScanPlan().size(), 63u);
  EXPECT_EQ(mInternalDatabase::Databases()->RegistryRules.size(), 64u);
}

struct Expectation {
  const char* entry;
  const char* kind;
  const char* keyPath;
  const char* defaultText;
};

TEST(ScanRegistry, FindingKinds) {
  EngineSandbox home;
  const std::string virus = home.WriteFile("Program Files/evil app/run.exe", kEicar);
  const std::string clean = home.WriteFile("Program Files/good.exe", "fine");
  // Among the imported values, Good names a clean file and NoClose is 0; neither appears in want.
  Import(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
      "\"Updater\"=\"\\\"" + Escaped(virus) + "\\\" /background\"\r\n"
      "\"Good\"=\"" + Escaped(clean) + "\"\r\n"
      "\"Expanded\"=hex(2):" + [&] {
        std::string hex;
        // Each byte of the path, plus a final zero, becomes a UTF-16LE unit written as two hex
        // bytes with a high byte of 00, so the letter A gives 41,00,. The last comma is then cut
        // off.
        for (char c : virus + std::string(1, '\0')) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "%02x,00,", static_cast<unsigned char>(c));
          hex += buf;
        }
        return hex.substr(0, hex.size() - 1);
      }() + "\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\r\n"
      "\"NoRun\"=dword:00000001\r\n\"NoClose\"=dword:00000000\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]\r\n\"Window Title\"=\"Hacked\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced]\r\n"
      "\"EnableBalloonTips\"=dword:00000000\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\r\n"
      "\"DisableTaskMgr\"=dword:00000001\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\r\n"
      "\"Shell\"=\"Explorer.exe evil.exe\"\r\n\"LogonType\"=-\r\n\r\n"
      "[HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command]\r\n@=\"evil.exe \\\"%1\\\" %*\"\r\n");
  // Rows come in plan order, not import order: EnableBalloonTips was imported after NoRun yet
  // comes first. A value deleted with =- is reported as Lost DWORD with the value repair restores,
  // 1, and Invalid String rows carry the text repair writes.
  const Expectation want[] = {
      {"Updater", "Infected Startup",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater", "N/A"},
      {"EnableBalloonTips", "Forbidden DWORD",
       "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\EnableBalloonTips", "N/A"},
      {"NoRun", "Forbidden DWORD",
       "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\NoRun", "N/A"},
      {"Window Title", "Forbidden String",
       "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\Window Title", "N/A"},
      {"DisableTaskMgr", "Forbidden DWORD",
       // the plan's spelling of the scanned key shows; the rule matches ignoring case
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\System\\DisableTaskMgr", "N/A"},
      {"(Default)", "Invalid String", "HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command\\(Default)", "\"%1\" %*"},
      {"Shell", "Invalid String", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Shell",
       "Explorer.exe"},
      {"LogonType", "Lost DWORD",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\LogonType", "1"},
  };
  const auto found = Scan();
  ASSERT_EQ(found.size(), std::size(want));
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].EntryName, want[i].entry) << i;
    EXPECT_EQ(found[i].Kind, want[i].kind) << i;
    EXPECT_EQ(found[i].KeyPath, want[i].keyPath) << i;
    EXPECT_EQ(found[i].DefaultText, want[i].defaultText) << i;
  }
}

// Any user may write a tree of any depth under Run: the scan walks it without
// recursion and still finds what is at the bottom.
TEST(ScanRegistry, ADeepTreeUnderRunIsScannedToTheBottom) {
  // The scan runs through RunOnSmallStack, and the row's Key is the whole 3000-level path without
  // its hive.
  EngineSandbox home;
  const std::string virus = home.WriteFile("deep.exe", kEicar);
  std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  for (int i = 0; i < 3000; ++i) key += "\\d";
  // WriteString creates every level, and the zero is included so that the stored text is
  // terminated.
  ASSERT_EQ(mRegistry::WriteString(platform::kHiveCurrentUser, key, "Bottom", virus + std::string(1, '\0')), 0);
  std::vector<RegistryRow> found;
  quelm::test::RunOnSmallStack([&] { found = Scan(); });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Kind, "Infected Startup");
  EXPECT_EQ(found[0].Key, key);
}

TEST(ScanRegistry, ExpectedTextsIgnoreCaseAndSpaces) {
  EngineSandbox home;
  // Shell has extra spaces and a different case but is not reported; s1159 holding AM is reported,
  // with an empty DefaultText.
  Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\r\n"
         "\"Shell\"=\"  explorer.EXE \"\r\n\r\n"
         "[HKEY_CURRENT_USER\\Control Panel\\International]\r\n\"s1159\"=\"AM\"\r\n");
  const auto found = Scan();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].EntryName, "s1159");
  EXPECT_EQ(found[0].Kind, "Invalid String");
  EXPECT_EQ(found[0].DefaultText, "");
}

class Rows final : public FindingRows {
 public:
  std::vector<std::pair<RegistryRow, bool>> rows;
  int Count() const override { return static_cast<int>(rows.size()); }
  bool IsChecked(int row) const override { return rows[static_cast<size_t>(row)].second; }
  RegistryRow Row(int row) const override { return rows[static_cast<size_t>(row)].first; }
  void Remove(int row) override { rows.erase(rows.begin() + row); }
};

TEST(RepairRegistryFindings, CheckedRowsTopToBottom) {
  EngineSandbox home;
  const std::string virus = home.WriteFile("run.exe", kEicar);
  Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
         "\"Bad\"=\"" + Escaped(virus) + "\"\r\n\"Other\"=\"keep me\"\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\r\n"
         "\"NoRun\"=dword:00000001\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\r\n"
         "\"Shell\"=\"cmd.exe\"\r\n\"LogonType\"=-\r\n\r\n"
         "[HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command]\r\n@=\"x\"\r\n");
  Rows rows;
  // Every row is checked except NoRun.
  for (const auto& f : Scan()) rows.rows.push_back({f, f.EntryName != "NoRun"});
  ASSERT_EQ(rows.rows.size(), 5u);
  // The five rows are Bad, NoRun, Shell, LogonType and the exefile default; Other is not a
  // finding.
  RepairRegistryFindings(rows);
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0].first.EntryName, "NoRun") << "unchecked rows stay";
  const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_FALSE(mRegistry::ReadString(mRegistry::HKEY_LOCAL_MACHINE, run, "Bad").has_value());
  EXPECT_TRUE(mRegistry::ReadString(mRegistry::HKEY_LOCAL_MACHINE, run, "Other").has_value());
  EXPECT_EQ(quelm::test::ReadWholeFile(virus), kEicar) << "the file itself is not touched";
  const std::string winlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  // Repair stores Explorer.exe without a terminating zero, so ReadString pads its 12 characters
  // with 243 spaces to reach 255.
  EXPECT_EQ(mRegistry::ReadString(mRegistry::HKEY_LOCAL_MACHINE, winlogon, "Shell"),
            std::optional<std::string>("Explorer.exe" + std::string(255 - 12, ' ')));
  // The deleted LogonType is recreated as the DWORD 1.
  EXPECT_EQ(mRegistry::ReadDWORD(mRegistry::HKEY_LOCAL_MACHINE, winlogon, "LogonType"), std::optional<int32_t>(1));
  EXPECT_EQ(Scan().size(), 1u) << "only the unchecked finding remains";
}

// The .reg escape gives the value a real name with one backslash in it. The row keeps that name in
// EntryName; a KeyPath joined with backslashes could not tell it apart from a subkey.
TEST(RepairRegistryFindings, AValueNameWithABackslash) {
  EngineSandbox home;
  const std::string virus = home.WriteFile("run.exe", kEicar);
  Import("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
         "\"odd\\\\name\"=\"" + Escaped(virus) + "\"\r\n");
  Rows rows;
  for (const auto& f : Scan()) rows.rows.push_back({f, true});
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0].first.EntryName, "odd\\name");
  RepairRegistryFindings(rows);
  EXPECT_TRUE(Scan().empty()) << "the value was found and deleted by its real name";
}

// The result is the shortest prefix of the command that names an existing file, even inside
// quotes. No such prefix, or an empty command, gives an empty result.
TEST(ExtractCommandFile, ShortestExistingPrefix) {
  EngineSandbox home;
  const std::string app = home.WriteFile("My App/app.exe", "x");
  const std::string my = home.WriteFile("My", "a file named like the folder's first word");
  EXPECT_EQ(ExtractCommandFile("\"" + app + "\" --start"), my) << "a shorter prefix that is a file wins";
  std::filesystem::remove(my);
  EXPECT_EQ(ExtractCommandFile("\"" + app + "\" --start"), app);
  EXPECT_EQ(ExtractCommandFile(home.path() + "nothing.exe /s"), "");
  EXPECT_EQ(ExtractCommandFile(""), "");
}

TEST(ScanTool, RegistryFindingsAsJson) {
  EngineSandbox home;
  Import("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\r\n"
         "\"NoRun\"=dword:00000001\r\n");
  engine::ScanState state;
  std::ostringstream out, err;
  // With this one finding RunScanTool returns 1. The first output line is the row as a JSON
  // object, with backslashes escaped by doubling.
  EXPECT_EQ(cli::RunScanTool({"--registry", "--json"}, state, {out, err, false}), 1);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
            "{\"finding\":\"registry\",\"entry\":\"NoRun\",\"kind\":\"Forbidden DWORD\",\"key_path\":"
            "\"HKEY_CURRENT_USER\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Policies\\\\Explorer\\\\NoRun\","
            "\"default\":\"N/A\"}");
}

}  // namespace
}  // namespace mEngineREG
