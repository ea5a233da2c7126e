#include "cli/ScanTool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "tests/engine/EngineTestSupport.h"

namespace cli {
namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;

struct ScanRun {
  int code = 0;
  std::string out;
  std::string err;
};

ScanRun Scan(std::vector<std::string> args, engine::ScanState* preset = nullptr) {
  engine::ScanState own;
  std::ostringstream out, err;
  ScanRun r;
  r.code = RunScanTool(args, preset ? *preset : own, {out, err, false});
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ScanTool, JsonLinesForASmallTree) {
  EngineSandbox home;
  const std::string root = home.MakeFolder("tree");
  home.WriteFile("tree/eicar.com", kEicar);
  home.WriteFile("tree/sub/photo.jpg.exe", std::string(2048, 'x'));
  home.WriteFile("tree/sub/clean.txt", "fine");
  const ScanRun r = Scan({"--json", root});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "{\"finding\":\"detection\",\"threat\":\"EICAR-TestFile\",\"type\":\"Script\",\"method\":"
                      "\"String Comparison Method\",\"path\":\"" + root + "/eicar.com\",\"size\":\"0\"}");
  EXPECT_EQ(lines[1], "{\"finding\":\"detection\",\"threat\":\"Heuristic.EXT\",\"type\":\"Suspected\",\"method\":"
                      "\"Heuristic Method\",\"path\":\"" + root + "/sub/photo.jpg.exe\",\"size\":\"2\"}");
  EXPECT_EQ(lines[2], "{\"summary\":{\"total\":3,\"scanned\":3,\"inaccessible\":0,\"detected\":2,\"processes\":0,"
                      "\"completed\":true}}");
}

TEST(ScanTool, FilesMissingPathsAndExitStatus) {
  EngineSandbox home;
  const std::string clean = home.WriteFile("clean.txt", "fine");
  const std::string eicar = home.WriteFile("eicar.txt", kEicar);
  EXPECT_EQ(Scan({clean}).code, 0);
  const ScanRun found = Scan({clean, eicar});
  EXPECT_EQ(found.code, 1);
  EXPECT_NE(found.out.find("DETECTED  EICAR-TestFile [Script]  " + eicar), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("  File Detected     : 1 File\n\n Scanning has been done completely."), std::string::npos) << found.out;
  const ScanRun missing = Scan({"--json", home.path() + "nope", eicar});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("nope: no such file or folder"), std::string::npos);
  EXPECT_EQ(Lines(missing.out).size(), 2u) << "the other paths are still scanned";
}

TEST(ScanTool, BadUsage) {
  EngineSandbox home;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--bogus", "x"}, {"--set"}, {"--set", "Heuristic=5", "."}, {"--set", "HideSplash=1", "."},
           {"--set=Nothing", "."}}) {
    const ScanRun r = Scan(args);
    EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(Scan({"--help"}).code, 0);
}

TEST(ScanTool, SetOverridesASettingForTheRun) {
  EngineSandbox home;
  const std::string eicar = home.WriteFile("eicar.txt", kEicar);
  EXPECT_EQ(Scan({"--set", "StringComparison=0", eicar}).code, 0);
  EXPECT_EQ(Scan({"--set=StringComparison=1", eicar}).code, 1);
}

TEST(ScanTool, PathsThatAreNotUtf8GiveValidJson) {
  EngineSandbox home;
  const std::string odd = home.WriteFile(std::string("bad\xff\xfe-name.txt"), kEicar);
  const ScanRun r = Scan({"--json", odd});
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  const auto finding = nlohmann::json::parse(lines[0]);  // throws on invalid JSON
  EXPECT_EQ(finding["threat"], "EICAR-TestFile");
}

TEST(ScanTool, AStoppedRunStillSummarises) {
  EngineSandbox home;
  home.WriteFile("t/a.txt", kEicar);
  engine::ScanState state;
  state.CancelRequested = true;  // as a Ctrl-C before the first file
  const ScanRun r = Scan({"--json", home.path() + "t"}, &state);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"completed\":false"), std::string::npos);
}

TEST(ScanTool, TheRegistryPhaseOnACleanStore) {
  EngineSandbox home;
  const ScanRun r = Scan({"--registry", home.WriteFile("a.txt", "x")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace cli
