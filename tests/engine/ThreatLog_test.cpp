/*
 * Checks the threat log from its formatting to its delivery. ThreatLogFields and ThreatLogPriority
 * are tested directly. Then a scan run and the guard run against an EngineSandbox while a
 * JournalRecorder stands in for the journal through SetThreatLogSink. Finally, when a journal
 * socket exists, one entry is sent to the real system journal and read back with journalctl.
 */
#include "engine/ThreatLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "guard/mGuard.h"
#include "registry/mRegistry.h"
#include "scanner/ScanRun.h"
#include "settings/Settings.h"
#include "tests/engine/EngineTestSupport.h"

namespace engine {
namespace {

using quelm::test::EngineSandbox;
using quelm::test::kEicar;

using Fields = std::map<std::string, std::string>;

// Collects what would go to the journal.
class JournalRecorder {
 public:
  JournalRecorder() {
    // While the recorder lives it is the threat log's sink. Each call becomes a map of field names
    // to values, with the priority added under "PRIORITY", the key journalctl shows. The
    // destructor sets an empty sink again, so later logging does not reach a destroyed recorder.
    SetThreatLogSink([this](int priority, const std::vector<platform::JournalField>& fields) {
      std::lock_guard lock(mutex_);
      Fields f;
      for (const auto& field : fields) f[field.name] = field.value;
      f["PRIORITY"] = std::to_string(priority);
      entries_.push_back(f);
    });
  }
  ~JournalRecorder() { SetThreatLogSink({}); }
  std::vector<Fields> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  // The mutex serialises the sink and Entries(), which returns a copy the caller can read without
  // the lock.
  std::mutex mutex_;
  std::vector<Fields> entries_;
};

TEST(ThreatLog, FieldsOfADetectionAndOfActions) {
  const ThreatRecord detection{"EICAR-TestFile", "Script", "String Comparison Method", "/home/u/x.com", kActionDetected};
  // A detection logs at priority 4, and its message names the threat, the type in brackets, the
  // path and the method.
  EXPECT_EQ(ThreatLogPriority(detection), 4);
  Fields f;
  for (const auto& field : ThreatLogFields(detection)) f[field.name] = field.value;
  EXPECT_EQ(f, (Fields{{"MESSAGE", "EICAR-TestFile [Script] detected in /home/u/x.com by String Comparison Method"},
                       {"QUELMAV_THREAT", "EICAR-TestFile"},
                       {"QUELMAV_TYPE", "Script"},
                       {"QUELMAV_METHOD", "String Comparison Method"},
                       {"QUELMAV_PATH", "/home/u/x.com"},
                       {"QUELMAV_ACTION", "detected"},
                       {"SYSLOG_IDENTIFIER", "quelmav"}}));
  const struct {
    std::string action;
    int priority;
  } actions[] = {{"deleted", 5}, {"quarantined", 5}, {"ignored", 5}, {"delete failed", 4}, {"quarantine failed", 4}};
  for (const auto& a : actions) {
    ThreatRecord r = detection;
    r.action = a.action;
    EXPECT_EQ(ThreatLogPriority(r), a.priority) << a.action;
    // Index 0 checks both the wording and that MESSAGE comes first among the fields.
    EXPECT_EQ(ThreatLogFields(r)[0].value, "EICAR-TestFile [Script] in /home/u/x.com: " + a.action);
  }
}

// Drops everything the run would show, so a ScanRun can run with no user interface.
class SilentView final : public scanner::ScanRunView {
 public:
  void AddMainDetection(const DetectionRow&, int32_t) override {}
  void AddRegistryFinding(const RegistryRow&) override {}
  void AddHiddenObject(const HiddenRow&) override {}
  void ShowScanObject(const std::string&) override {}
  void ShowScannedCount(int32_t) override {}
  void ShowInaccessibleCount(int32_t) override {}
  void ShowScanProgress(double) override {}
  void ShowStatus(const std::string&) override {}
  void EnterPhase(scanner::Phase) override {}
};

TEST(ThreatLog, AScanRunsDetectionIsLoggedUnlessSwitchedOff) {
  EngineSandbox sandbox;
  const std::string file = sandbox.WriteFile("tree/eicar.com", kEicar);
  JournalRecorder journal;
  ScanState state;
  SilentView view;
  {
    // Each run lives in its own block and is destroyed before the entries are read. The sandbox
    // has already switched the memory phase off, so only the tree is scanned.
    scanner::ScanRun run(state, view, sandbox.Context());
    run.Scan({sandbox.path() + "tree"});
  }
  auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["QUELMAV_PATH"], file);
  EXPECT_EQ(entries[0]["QUELMAV_THREAT"], "EICAR-TestFile");
  EXPECT_EQ(entries[0]["QUELMAV_ACTION"], "detected");
  EXPECT_EQ(entries[0]["PRIORITY"], "4");

  // Writing 0 to the journal setting in the settings hive switches logging off. The second run
  // meets the same EICAR file, yet the count stays at one.
  mRegistry::WriteDWORD(settings::kSettingsHive, settings::SettingsKey, kSystemJournalValue, 0);
  {
    scanner::ScanRun run(state, view, sandbox.Context());
    run.Scan({sandbox.path() + "tree"});
  }
  EXPECT_EQ(journal.Entries().size(), 1u);
}

class DeletingAlert final : public mGuard::AlertPort {
 public:
  // Answers at once with Delete through `engine`, which is set only after the engine exists,
  // because the engine needs the alert when it is constructed.
  void ShowAlert(const mGuard::AlertFields&) override { engine->Answer(mGuard::Choice::Delete); }
  mGuard::GuardEngine* engine = nullptr;
};

TEST(ThreatLog, TheGuardsDetectionAndActionAreLogged) {
  EngineSandbox sandbox;
  const std::string folder = sandbox.MakeFolder("open") + "/";
  const std::string file = sandbox.WriteFile("open/eicar.com", kEicar);
  JournalRecorder journal;
  DeletingAlert alert;
  // The guard logs through its runner; the runner's events are the seam.
  struct Logging final : mGuard::GuardEvents {
    void Detected(const mGuard::AlertFields& f) override {
      LogThreat({f.ThreatCode, f.ThreatType, f.ScanMethod, f.FilePath, kActionDetected});
    }
    void ActionTaken(const mGuard::AlertFields& f, const std::string& action) override {
      LogThreat({f.ThreatCode, f.ThreatType, f.ScanMethod, f.FilePath, action});
    }
  } logging;
  mGuard::GuardEngine engine(sandbox.Context(), alert, &logging);
  alert.engine = &engine;
  // Activating the guard and reporting a change in the folder makes it scan the EICAR file. The
  // alert deletes it, so two entries arrive: detected at 4, then deleted at 5.
  engine.ActivateGuard();
  engine.FolderChange(folder);
  const auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("QUELMAV_ACTION"), "detected");
  EXPECT_EQ(entries[1].at("QUELMAV_ACTION"), "deleted");
  EXPECT_EQ(entries[1].at("QUELMAV_PATH"), file);
  EXPECT_EQ(entries[1].at("PRIORITY"), "5");
}

// The real journal, read back with journalctl, where one runs.
TEST(ThreatLog, ReachesTheRealJournal) {
  struct stat st {};
  // Skips when there is no journal socket to send to.
  if (::stat("/run/systemd/journal/socket", &st) != 0) {
    GTEST_SKIP() << "no system journal runs here (/run/systemd/journal/socket is missing); entries go to syslog";
  }
  // The marker path is unique per process, so entries left by earlier runs of the test do not
  // match.
  const std::string marker = "/tmp/quelmav-journal-test-" + std::to_string(::getpid());
  ASSERT_TRUE(platform::SendToJournal(4, ThreatLogFields({"EICAR-TestFile", "Script", "Heuristic Method", marker, "detected"})));
  std::string out;
  // A fresh entry may not show at once, so the query is retried up to 20 times, 100 ms apart
  // (about two seconds), until the marker appears.
  for (int attempt = 0; attempt < 20 && out.find(marker) == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The unique_ptr closes the pipe with pclose when each attempt ends.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen(("journalctl -t quelmav -o json --no-pager QUELMAV_PATH=" + marker).c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::array<char, 4096> buffer;
    out.clear();
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  }
  ASSERT_NE(out.find(marker), std::string::npos) << "journalctl did not show the entry";
  // journalctl -o json writes one JSON object per line, so the first line is the matching entry.
  // Journal field values, the priority included, come back as strings.
  const auto entry = nlohmann::json::parse(out.substr(0, out.find('\n')));
  EXPECT_EQ(entry["QUELMAV_THREAT"], "EICAR-TestFile");
  EXPECT_EQ(entry["QUELMAV_ACTION"], "detected");
  EXPECT_EQ(entry["PRIORITY"], "4");
  EXPECT_EQ(entry["SYSLOG_IDENTIFIER"], "quelmav");
}

}  // namespace
}  // namespace engine
