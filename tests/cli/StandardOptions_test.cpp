// Every program answers --version and --help on stdout with exit status 0,
// and an unknown option with its usage on stderr and exit status 2. The
// built programs are run as a user runs them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempHome.h"

namespace {

using quelm::test::ReadWholeFile;
using quelm::test::TempHome;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

Outcome RunProgram(const TempHome& home, const std::string& program, const std::string& arguments) {
  const std::string out = home.path() + "out.txt";
  const std::string err = home.path() + "err.txt";
  const std::string command = std::string(QUELMAV_BIN_DIR) + "/" + program + " " + arguments + " </dev/null >'" +
                              out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  Outcome r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadWholeFile(out);
  r.err = ReadWholeFile(err);
  return r;
}

std::vector<std::string> Programs() {
  std::vector<std::string> programs = {"quelmav-scan", "quelmav-reg", "quelmav-quarantine", "quelmav-guard"};
#ifdef QUELMAV_HAS_GUI
  programs.push_back("quelmav");
#endif
  return programs;
}

TEST(StandardOptions, VersionAndHelpGoToStdout) {
  TempHome home;
  for (const std::string& program : Programs()) {
    const Outcome version = RunProgram(home, program, "--version");
    EXPECT_EQ(version.code, 0) << program;
    EXPECT_EQ(version.out, program + " (Quelm Antivirus) 2.04.23\n");
    EXPECT_EQ(version.err, "") << program;

    const Outcome help = RunProgram(home, program, "--help");
    EXPECT_EQ(help.code, 0) << program;
    EXPECT_EQ(help.out.rfind("Usage: " + program + " ", 0), 0u) << program << ": " << help.out;
    EXPECT_EQ(help.err, "") << program;
  }
}

// The window program keeps its switches: an unknown one opens the scanner
// window, so it is not run here.
TEST(StandardOptions, AnUnknownOptionIsBadUsage) {
  TempHome home;
  for (const std::string program : {"quelmav-scan", "quelmav-reg", "quelmav-quarantine", "quelmav-guard"}) {
    const Outcome r = RunProgram(home, program, "--no-such-option");
    EXPECT_EQ(r.code, 2) << program;
    EXPECT_EQ(r.out, "") << program;
    EXPECT_NE(r.err.find("Usage: " + std::string(program)), std::string::npos) << program << ": " << r.err;
  }
}

}  // namespace
