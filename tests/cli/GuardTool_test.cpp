/*
 * Runs the guard command-line tool on a thread with in-memory streams, touches the watched folder
 * from a separate `ls` process, and checks the JSON lines the tool writes: a folder event, then
 * one detection with the threat, type, path, size and action. RunWhile hands the tool a wait
 * callback that blocks until the test sets `stop` and a ready callback that fulfils `ready`; it
 * acts only after ready, allows 500 ms for the answer, then sets stop and joins. Bad arguments end
 * with code 2 and the usage text on the error stream.
 */
#include "cli/GuardTool.h"


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "tests/engine/EngineTestSupport.h"

namespace cli {
namespace {

using namespace std::chrono_literals;
using quelm::test::EngineSandbox;
using quelm::test::kEicar;

struct ToolRun {
  int code = -1;
  std::string out, err;
};

// Runs the tool until `act` has run and the guard has had time to answer.
ToolRun RunWhile(const std::vector<std::string>& args, const std::function<void()>& act, bool terminal = false,
             const std::string& input = "") {
  std::ostringstream out, err;
  std::istringstream in(input);
  std::promise<void> ready, stop;
  // A shared_future can be copied into the wait callback, and its wait blocks until
  // stop.set_value.
  auto stopped = stop.get_future().share();
  GuardToolIo io{out, err, in, terminal, [stopped] { stopped.wait(); }, [&ready] { ready.set_value(); }};
  ToolRun r;
  std::thread tool([&] { r.code = RunGuardTool(args, io); });
  auto readyFuture = ready.get_future();
  // If the tool never signals ready within 20 seconds, `act` is skipped, but stop is still set so
  // the join below does not hang.
  if (readyFuture.wait_for(20s) == std::future_status::ready) {
    act();
    std::this_thread::sleep_for(500ms);
  }
  stop.set_value();
  tool.join();
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Lists a folder with `ls`, from another process as a user would: as root
// the guard leaves its own process's opens out.
void List(const std::string& folder) { ASSERT_EQ(std::system(("ls '" + folder + "' >/dev/null").c_str()), 0); }

std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  // Every output line must be one complete JSON document, since parse throws on anything else.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(GuardTool, JsonReportsTheFolderScanAndTheDetection) {
  EngineSandbox sandbox;
  const std::string root = sandbox.MakeFolder("root") + "/";
  const std::string eicar = sandbox.WriteFile("root/docs/eicar.com", kEicar);
  // Listing the docs subfolder gives the folder event for root plus "docs/" first, then the
  // detection inside it.
  const ToolRun r = RunWhile({"--json", root}, [&] { List(root + "docs"); });
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], (nlohmann::json{{"event", "folder"}, {"path", root + "docs/"}}));
  EXPECT_EQ(lines[1]["event"], "detection");
  EXPECT_EQ(lines[1]["threat"], "EICAR-TestFile");
  EXPECT_EQ(lines[1]["type"], "Script");
  EXPECT_EQ(lines[1]["path"], eicar);
  EXPECT_EQ(lines[1]["size"], "0 KB");
  EXPECT_EQ(lines[1]["action"], "ignored");
  // Without --act the detection is only reported, and the file stays where it is.
  EXPECT_TRUE(std::filesystem::exists(eicar));  // report only
}

TEST(GuardTool, ActsAsTold) {
  const struct {
    std::vector<std::string> args;
    bool terminal;
    std::string input;
    std::string action;
    bool remains;
  } cases[] = {
      {{"--act", "delete"}, false, "", "deleted", false},
      {{"--act", "quarantine"}, false, "", "quarantined", false},
      {{"--act", "ask"}, true, "x\nq\n", "quarantined", false},
      {{"--act", "ask"}, true, "i\n", "ignored", true},
  };
  for (const auto& c : cases) {
    EngineSandbox sandbox;
    const std::string root = sandbox.MakeFolder("root") + "/";
    const std::string eicar = sandbox.WriteFile("root/eicar.com", kEicar);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", root});
    const ToolRun r = RunWhile(args, [&] { List(root); }, c.terminal, c.input);
    EXPECT_EQ(r.code, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[1]["action"], c.action) << c.input;
    EXPECT_EQ(std::filesystem::exists(eicar), c.remains) << c.action;
  }
}

TEST(GuardTool, BadUsage) {
  EngineSandbox sandbox;
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--act", "burn", sandbox.path()}, "unknown action for --act: burn"},
      {{"--act"}, "--act needs"},
      {{"--act", "ask", sandbox.path()}, "--act ask needs a terminal"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{sandbox.path() + "missing"}, "not a folder: "},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    std::istringstream in;
    // Only the wait callback is given, and it returns at once; each case is expected to fail with
    // code 2.
    const int code = RunGuardTool(c.args, {out, err, in, false, [] {}});
    EXPECT_EQ(code, 2) << c.why;
    EXPECT_NE(err.str().find(c.why), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("Usage: quelmav-guard"), std::string::npos);
  }
}

}  // namespace
}  // namespace cli
