/*
 * Runs a scan from the command line and reports its findings as text lines or JSON Lines.
 * RunScanTool parses the options and copies the stored settings into a record that --set changes
 * for this run only. It then either adds files to the trusted list or drives a scanner::ScanRun
 * through Prepare, Scan and End. CliReport is the run's view: it prints each finding as it
 * arrives, keeps detections and registry rows for the quarantine and repair steps that follow End,
 * and draws a throttled progress line on the error stream that every printed line clears first.
 * The exit status combines missing paths and unreadable registries (2) with findings (1).
 */
#include "cli/ScanTool.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <ostream>

#include "cli/Printable.h"
#include "engine/mEngine.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "hives/HiveStore.h"
#include "platform/SystemInfo.h"
#include "quarantine/mQuarantine.h"
#include "regscan/mEngineREG.h"
#include "engine/ThreatLog.h"
#include "scanner/ScanRun.h"
#include "settings/Settings.h"
#include "services/Utf16.h"
#include "signatures/mExternalDatabaseHandler.h"
#include "signatures/mInternalDatabase.h"

namespace cli {
namespace {

using engine::DetectionRow;
using engine::HiddenRow;
using engine::RegistryRow;
using json = nlohmann::ordered_json;

constexpr const char* kUsage =
    "Usage: quelmav-scan [OPTIONS] PATH...\n"
    "Scans files and folders for threats.\n"
    "  --json             JSON Lines on stdout: one object per finding, then a summary\n"
    "  --memory           scan the programs of the running processes first and end\n"
    "                     the infected ones (a Windows program under Wine counts)\n"
    "  --registry         scan the registry first\n"
    "  --autorun          look for autorun.inf at the root of every drive first\n"
    "  --full             all three\n"
    "  --quarantine       move every detected file into the quarantine after the scan\n"
    "  --repair           repair every registry finding after the scan (implies --registry)\n"
    "  --windows-root MOUNT\n"
    "                     scan the Windows installation mounted at MOUNT: its registry\n"
    "                     hives instead of this machine's store (implies --registry),\n"
    "                     C:\\ paths on MOUNT, no memory scan; give MOUNT as a PATH too\n"
    "                     to scan its files\n"
    "  --windows-user NAME\n"
    "                     with --windows-root: only this profile's HKEY_CURRENT_USER\n"
    "                     (default: every profile in turn)\n"
    "  --set NAME=0|1     override a setting for this run: AdvanceDeepScan, Heuristic,\n"
    "                     StringComparison, ScanMemory\n"
    "  --exclude GLOB     leave out files whose name (or, when GLOB has a \"/\", whose\n"
    "                     path) matches: neither counted nor scanned; repeatable\n"
    "  --exclude-dir GLOB leave out folders the same way: neither counted nor walked\n"
    "  --all-folders      also walk folders whose names begin with \".\"\n"
    "  --jobs N           examine N files at once (default: the hardware threads);\n"
    "                     the output is the same for every N\n"
    "  --trust            add the files given as PATH to the trusted list (they are\n"
    "                     never reported again) instead of scanning\n"
    "  -h, --help         this text\n"
    "Exit status: 0 nothing found (hidden files alone count as nothing), 1 a detection, an infected\n"
    "process or a registry finding, 2 bad usage, a missing path, or a hive or registry store that\n"
    "cannot be read.\n"
    "QUELMAV_HOME, when set, names the folder that holds all state.\n";

// Plain result of ParseOptions. Some options set more than one flag: --repair and --windows-root
// also set registry, and --full sets memory, registry and autorun.
struct Options {
  bool json = false;
  bool quarantine = false;
  bool memory = false;
  bool registry = false;
  bool autorun = false;
  bool repair = false;
  std::string windowsRoot;
  std::string windowsUser;
  bool trust = false;
  bool allFolders = false;
  int jobs = 0;  // 0: the default
  std::vector<std::string> excludeFiles;
  std::vector<std::string> excludeFolders;
  std::vector<std::string> paths;
};

// The value of option `a` ("--name VALUE" or "--name=VALUE"), or nothing
// when `a` is another option. Sets `missing` when the value is absent.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, size_t* i, const std::string& name,
                                       bool* missing) {
  // Returns an empty string, not nothing, when the value is missing, so callers can test missing
  // and still dereference. --exclude=*.tmp gives *.tmp without moving i, while --exclude *.tmp
  // advances i past the pattern.
  const std::string& a = args[*i];
  if (a == name) {
    if (*i + 1 >= args.size()) {
      *missing = true;
      return std::string();
    }
    return args[++*i];
  }
  if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
  return std::nullopt;
}

// A count of jobs: a whole number from 1 to 256.
int ParseJobs(const std::string& text) {
  // Allowing at most three digits keeps stoi far from overflow. 0 means invalid, so "0", "300",
  // "-2" and "4x" all give 0, while "007" gives 7.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(text);
  return n >= 1 && n <= 256 ? n : 0;
}

// Text that is always valid JSON: invalid UTF-8 bytes become U+FFFD.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// A finding's "path", with "path_bytes" (the raw bytes in base64) beside it
// when the path is not UTF-8 and "path" could only show it with U+FFFD.
json WithPath(json j, const std::string& path, json rest = json::object()) {
  // The entries of rest are copied in after path, so they follow it in the ordered output and
  // replace any key of the same name.
  j["path"] = path;
  if (!services::IsValidUtf8(path)) j["path_bytes"] = Base64(path);
  for (auto& [key, value] : rest.items()) j[key] = value;
  return j;
}

// Outside text in a text line.
std::string P(const std::string& text) { return Printable(text); }

// The scan run's view for the terminal. Findings, infected processes and registry rows raise
// findings_, and detection and registry rows are kept for the quarantine and repair steps. Hidden
// objects are printed but not counted.
class CliReport final : public scanner::ScanRunView {
 public:
  CliReport(ScanToolIo io, bool asJson) : io_(io), json_(asJson) {}

  // The second argument is not used. The count and the kept row are what the exit status and the
  // quarantine step read later.
  void AddMainDetection(const DetectionRow& row, int32_t) override {
    ++findings_;
    detections_.push_back(row);
    if (json_) {
      Line(Dump(WithPath({{"finding", "detection"}, {"threat", row.ThreatName}, {"type", row.ThreatType},
                          {"method", row.Method}},
                         row.Path, {{"size", row.Size}})));
    } else {
      // The size is printed as given in the row, followed by KB; the method is appended only when
      // it is present.
      Line("DETECTED  " + P(row.ThreatName) + " [" + row.ThreatType + "]  " + P(row.Path) + "  (" + row.Size + " KB" +
           (row.Method.empty() ? "" : ", " + row.Method) + ")");
    }
  }
  // Not a row of the detection list: the memory scan only ends processes, so
  // --quarantine leaves the file to the walk that reaches it.
  void ProcessDetected(const DetectionRow& row, int pid, bool ended) override {
    ++findings_;
    if (json_) {
      Line(Dump(WithPath({{"finding", "process"}, {"threat", row.ThreatName}, {"type", row.ThreatType},
                          {"method", row.Method}},
                         row.Path, {{"size", row.Size}, {"pid", pid}, {"ended", ended}})));
    } else {
      Line("PROCESS   " + P(row.ThreatName) + " [" + row.ThreatType + "]  " + P(row.Path) + "  (process " +
           std::to_string(pid) + (ended ? " ended" : " left running") + ", " + row.Method + ")");
    }
  }
  // Registry rows are kept in full so AllRows can hand them to the repair after the scan ends.
  void AddRegistryFinding(const RegistryRow& row) override {
    ++findings_;
    registry_.push_back(row);
    if (json_) {
      Line(Dump(RegistryObject("registry", row)));
    } else {
      Line("REGISTRY  " + P(row.EntryName) + " [" + row.Kind + "]  " + P(row.KeyPath) + "  (default: " +
           P(row.DefaultText) + ")" + ProfileText(row));
    }
  }
  // Listed for the user to look at; not a finding that fails the scan.
  void AddHiddenObject(const HiddenRow& row) override {
    if (json_) {
      Line(Dump(WithPath({{"finding", "hidden"}, {"name", row.Name}, {"kind", row.Kind}}, row.Path)));
    } else {
      Line("HIDDEN    " + P(row.Name) + " [" + row.Kind + "]  " + P(row.Path));
    }
  }
  // Progress is drawn from here, at most once every 100 ms. ShowScanProgress only stores the
  // percent that the next draw shows.
  void ShowScanObject(const std::string& text) override {
    current_ = text;
    Progress(false);
  }
  void ShowScannedCount(int32_t) override {}
  void ShowInaccessibleCount(int32_t) override {}
  // Formatted only when drawn: this comes once a file.
  void ShowScanProgress(double percent) override { percent_ = percent; }
  void ShowStatus(const std::string&) override {}
  void EnterPhase(scanner::Phase) override {}

  // A repair's outcome, after the scan.
  void AddRepair(const mEngineREG::RepairOutcome& r) {
    if (json_) {
      json j = RegistryObject(r.failure.empty() ? "repaired" : "repair_failed", r.row);
      if (!r.failure.empty()) j["reason"] = r.failure;
      Line(Dump(j));
    } else if (r.failure.empty()) {
      Line("REPAIRED  " + P(r.row.EntryName) + " [" + r.row.Kind + "]  " + P(r.row.KeyPath) + ProfileText(r.row));
    } else {
      Line("NOT REPAIRED  " + P(r.row.EntryName) + " [" + r.row.Kind + "]  " + P(r.row.KeyPath) +
           ProfileText(r.row) + ": " + P(r.failure));
    }
  }

  // Registry findings name their profile (an attached installation's).
  void ShowProfiles() { profiles_ = true; }

  // Detections, infected processes and registry findings listed.
  int findings() const { return findings_; }
  const std::vector<DetectionRow>& detections() const { return detections_; }
  const std::vector<RegistryRow>& registry() const { return registry_; }

  // Clears the progress line before other output.
  void EndProgress() {
    // \r returns to the start of the line and ESC [K erases it. Nothing is written when no
    // progress line is on screen.
    if (drawn_) io_.err << "\r\033[K" << std::flush;
    drawn_ = false;
  }

 private:
  json RegistryObject(const char* finding, const RegistryRow& row) const {
    json j = {{"finding", finding}, {"entry", row.EntryName}, {"kind", row.Kind}, {"key_path", row.KeyPath},
              {"default", row.DefaultText}};
    // Only with an attached installation. A row with no profile is written as JSON null.
    if (profiles_) j["profile"] = row.Profile.empty() ? json(nullptr) : json(row.Profile);
    return j;
  }

  std::string ProfileText(const RegistryRow& row) const {
    return profiles_ && !row.Profile.empty() ? "  [profile " + P(row.Profile) + "]" : std::string();
  }

  // Every finding line passes through here, so the progress line is always cleared first. In JSON
  // mode each object is flushed as soon as it is written.
  void Line(const std::string& text) {
    EndProgress();
    io_.out << text << "\n";
    if (json_) io_.out.flush();
  }

  // At most about ten redraws a second.
  void Progress(bool force) {
    // When io_.progress is off, nothing is drawn and drawn_ stays false, so EndProgress writes
    // nothing.
    if (!io_.progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    std::string shown = P(current_);
    constexpr size_t kWidth = 60;
    // Long names keep their end: a 100-character name becomes "..." plus its last 57 characters,
    // 60 in all.
    if (shown.size() > kWidth) shown = "..." + shown.substr(shown.size() - kWidth + 3);
    io_.err << "\r\033[KScanning " << mEngine::ProgressText(percent_) << "%  " << shown << std::flush;
    drawn_ = true;
  }

  ScanToolIo io_;
  bool json_;
  int findings_ = 0;
  std::vector<DetectionRow> detections_;
  std::vector<RegistryRow> registry_;
  bool profiles_ = false;
  std::string current_;
  double percent_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Applies NAME=0|1 to this run's settings record; false for anything else.
bool ApplySetting(const std::string& assignment, settings::Settings& s) {
  // Names are case-sensitive and the value must be exactly 0 or 1. Heuristic=1 applies, while
  // heuristic=1 and Heuristic=yes return false.
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  if (value != "0" && value != "1") return false;
  const int32_t v = value == "1" ? 1 : 0;
  if (name == "AdvanceDeepScan") s.AdvanceDeepScan = v;
  else if (name == "Heuristic") s.Heuristic = v;
  else if (name == "StringComparison") s.StringComparison = v;
  else if (name == "ScanMemory") s.ScanMemory = v;
  else return false;
  return true;
}

// Parses the options; returns an error message, or empty.
std::string ParseOptions(const std::vector<std::string>& args, Options* o, std::vector<std::string>* assignments) {
  bool onlyPaths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument, or one not starting with '-', is a path, as is everything after --. -h
    // and --help are handled only as the first argument by RunScanTool and are unknown options
    // here.
    if (onlyPaths || a.empty() || a[0] != '-') {
      o->paths.push_back(a);
    } else if (a == "--") {
      onlyPaths = true;
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "--memory") {
      o->memory = true;
    } else if (a == "--registry") {
      o->registry = true;
    } else if (a == "--autorun") {
      o->autorun = true;
    } else if (a == "--quarantine") {
      o->quarantine = true;
    } else if (a == "--repair") {
      o->repair = o->registry = true;
    } else if (a == "--windows-root" || a.rfind("--windows-root=", 0) == 0 || a == "--windows-user" ||
               a.rfind("--windows-user=", 0) == 0) {
      // Both options accept --name VALUE and --name=VALUE. In the first form the value is the next
      // argument, even if it begins with '-'.
      const bool root = a.rfind("--windows-root", 0) == 0;
      const size_t eq = a.find('=');
      if (eq == std::string::npos && i + 1 >= args.size()) return a + " needs a value";
      (root ? o->windowsRoot : o->windowsUser) = eq == std::string::npos ? args[++i] : a.substr(eq + 1);
      if (root) o->registry = true;
    } else if (a == "--trust") {
      o->trust = true;
    } else if (a == "--all-folders") {
      o->allFolders = true;
    } else if (a == "--exclude" || a.rfind("--exclude=", 0) == 0 || a == "--exclude-dir" ||
               a.rfind("--exclude-dir=", 0) == 0) {
      const bool folders = a.rfind("--exclude-dir", 0) == 0;
      bool missing = false;
      const auto value = OptionValue(args, &i, folders ? "--exclude-dir" : "--exclude", &missing);
      // An empty pattern, as in --exclude=, is refused like a missing one.
      if (missing || value->empty()) return (folders ? "--exclude-dir" : "--exclude") + std::string(" needs a pattern");
      (folders ? o->excludeFolders : o->excludeFiles).push_back(*value);
    } else if (a == "--jobs" || a.rfind("--jobs=", 0) == 0) {
      bool missing = false;
      const auto value = OptionValue(args, &i, "--jobs", &missing);
      // A missing value and a bad count both leave jobs at 0 and produce the same message.
      o->jobs = missing ? 0 : ParseJobs(*value);
      if (o->jobs == 0) return "--jobs takes a number from 1 to 256";
    } else if (a == "--full") {
      o->memory = o->registry = o->autorun = true;
    } else if (a == "--set" || a.rfind("--set=", 0) == 0) {
      std::string value;
      if (a == "--set") {
        if (i + 1 >= args.size()) return "--set needs NAME=0|1";
        value = args[++i];
      } else {
        // Skips the six characters of "--set="; ApplySetting checks the assignment later.
        value = a.substr(6);
      }
      assignments->push_back(value);
    } else {
      return "unknown option " + a;
    }
  }
  // These checks run after all arguments are read, so the options may come in any order.
  if (!o->windowsUser.empty() && o->windowsRoot.empty()) return "--windows-user needs --windows-root";
  if (o->trust && o->paths.empty()) return "--trust needs the files to trust";
  // Memory, registry or autorun alone makes a scan without paths.
  if (o->paths.empty() && !o->memory && !o->registry && !o->autorun) return "nothing to scan: give a PATH";
  return {};
}

void PrintSummary(const Options& o, const engine::ScanState& state, const scanner::ScanRun& run, bool completed,
                  std::ostream& out) {
  if (o.json) {
    // The JSON summary reads the counters of the shared ScanState.
    out << Dump({{"summary",
                  {{"total", state.TotalFileCount.load()},
                   {"scanned", state.ScannedCount.load()},
                   {"inaccessible", state.InaccessibleCount.load()},
                   {"detected", state.DetectedCount.load()},
                   {"processes", state.ScannedProcessCount.load()},
                   {"completed", completed}}}})
        << "\n";
    return;
  }
  std::string report = run.ReportText();
  // Removes the \r of each CRLF and searches again from the same position, leaving plain \n line
  // ends.
  for (size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at)) report.erase(at, 1);
  // Each line printable (the report names the scanned folder).
  std::string shown;
  // Each line is made printable on its own, so the newlines themselves survive. The report "a\nb"
  // gives a, a newline, then b; a final newline adds no extra line.
  for (size_t start = 0; start <= report.size();) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    shown += P(report.substr(start, end - start)) + (end < report.size() ? "\n" : "");
    start = end + 1;
  }
  out << "\n" << shown << "\n";
}

// Opens the installation named by --windows-root; null with the reason on
// `err` when it cannot be attached. A profile left out is told on `err` and
// makes the exit status 2.
std::shared_ptr<hives::WindowsInstallation> AttachInstallation(const Options& o, std::ostream& err, int* status) {
  std::string why;
  auto windows = hives::WindowsInstallation::Open(o.windowsRoot, o.windowsUser, &why);
  // A failed open prints the reason and returns null, and RunScanTool then exits with 2.
  if (!windows) {
    err << "quelmav-scan: " << P(why) << "\n";
    return nullptr;
  }
  // Each note is printed and sets the status to 2, but the installation is still used for the
  // scan.
  for (const std::string& note : windows->Notes()) {
    err << "quelmav-scan: " << P(note) << "\n";
    *status = 2;
  }
  return windows;
}

// --trust: adds each file's MD5 digest to the trusted list (a digest
// already there is not added twice). 0, or 2 when a file could not be added.
int TrustFiles(const std::vector<std::string>& paths, ScanToolIo io) {
  int status = 0;
  std::vector<mExternalDatabaseHandler::TrustedRow> known = mExternalDatabaseHandler::ReadTrustedRows();
  std::vector<mExternalDatabaseHandler::TrustedRow> added;
  // A digest counts as listed if it is in the stored rows or was added earlier in this call, so
  // giving the same file twice adds it once.
  auto listed = [&](const std::string& md5) {
    for (const auto* rows : {&known, &added}) {
      for (const auto& r : *rows) {
        if (r.Checksum == md5) return true;
      }
    }
    return false;
  };
  for (const std::string& path : paths) {
    const std::string md5 = mLibrary::GetFileMD5(path);
    // The digest is taken before the existence check. A path that is not a file, or whose digest
    // comes back empty, is reported and skipped while the others are still handled.
    if (!mUnicode::FileExists(path) || md5.empty()) {
      io.err << "quelmav-scan: " << P(path) << ": not a file that can be read (an empty file cannot be trusted)\n";
      status = 2;
    } else if (listed(md5)) {
      io.out << "already trusted  " << md5 << "  " << P(path) << "\n";
    } else {
      added.push_back({md5, path});
    }
  }
  // All new rows are written in one call, and the trusted lines are printed only after that write
  // succeeds. A failed write returns 2 with nothing reported as trusted.
  if (const services::Status written = mExternalDatabaseHandler::AppendTrustedRows(added); !written.ok()) {
    io.err << "quelmav-scan: " << written.message() << "\n";
    return 2;
  }
  for (const auto& r : added) io.out << "trusted  " << r.Checksum << "  " << P(r.Note) << "\n";
  return status;
}

// The walk of this run: the stored settings, then the options.
engine::WalkOptions RunWalkOptions(const Options& o, const settings::Settings& record) {
  // The stored walk settings and exclusions come first. The command line can only add to them: dot
  // folders, a job count and extra exclusions.
  engine::WalkOptions walk = scanner::StoredWalkOptions(record, settings::LoadExclusions());
  if (o.allFolders) walk.dotFolders = true;
  if (o.jobs > 0) walk.jobs = o.jobs;
  for (const std::string& p : o.excludeFiles) walk.exclusions.ExcludeFiles(p);
  for (const std::string& p : o.excludeFolders) walk.exclusions.ExcludeFolders(p);
  return walk;
}

// The registry findings of the run, every one checked.
class AllRows final : public mEngineREG::FindingRows {
 public:
  explicit AllRows(std::vector<RegistryRow> rows) : rows_(std::move(rows)) {}
  int Count() const override { return static_cast<int>(rows_.size()); }
  // Every row counts as checked, so the repair takes every registry finding of the run. Remove
  // erases the row and shifts the later indexes down by one.
  bool IsChecked(int) const override { return true; }
  RegistryRow Row(int row) const override { return rows_[static_cast<size_t>(row)]; }
  void Remove(int row) override { rows_.erase(rows_.begin() + row); }

 private:
  std::vector<RegistryRow> rows_;
};

}  // namespace

int RunScanTool(const std::vector<std::string>& args, engine::ScanState& state, ScanToolIo io) {
  // Help is recognised only as the first argument and is printed to the output with status 0.
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    io.out << kUsage;
    return 0;
  }
  Options o;
  std::vector<std::string> assignments;
  const std::string error = ParseOptions(args, &o, &assignments);
  if (!error.empty()) {
    io.err << "quelmav-scan: " << EchoedLine(error) << "\n" << kUsage;
    return 2;
  }
  // This run's own record: --set changes it, never the stored settings.
  settings::Settings record;
  settings::LoadSettings(record);
  // Every assignment is checked before anything is scanned, and the first bad one ends the run
  // with 2.
  for (const std::string& s : assignments) {
    if (!ApplySetting(s, record)) {
      io.err << "quelmav-scan: --set takes NAME=0|1 with NAME one of AdvanceDeepScan, Heuristic, "
                "StringComparison, ScanMemory (got \""
             << EchoedLine(s) << "\")\n";
      return 2;
    }
  }
  // --trust stops here, before the signature databases are loaded or any scan is built.
  if (o.trust) return TrustFiles(o.paths, io);
  mInternalDatabase::LoadDatabases();
  // The memory scan spares this program's own processes, as the windows do.
  const std::string ownChecksum = o.memory ? mLibrary::GetSampledChecksum(platform::OwnExecutablePath()) : "";
  // The context holds this run's record, the loaded databases, the own checksum and a pointer to
  // the state's cancel flag.
  engine::ScanContext ctx(record, mInternalDatabase::Databases(), ownChecksum, &state.CancelRequested);

  CliReport report(io, o.json);
  int status = 0;
  // An attached installation's hives are the registry of this run: the
  // registry phase and the repair read and change them.
  std::shared_ptr<hives::WindowsInstallation> windows;
  if (!o.windowsRoot.empty()) {
    windows = AttachInstallation(o, io.err, &status);
    if (!windows) return 2;
    ctx.SetWindows(windows);
    report.ShowProfiles();
  }
  // The run started by Ctrl-C before Prepare keeps its stop request.
  const bool stoppedEarly = state.CancelRequested;
  scanner::ScanRun run(state, report, ctx);
  run.SetWalkOptions(RunWalkOptions(o, record));
  // Prepare receives only the first path, or an empty one, together with the memory, registry and
  // autorun choices and io.processes.
  run.Prepare(o.paths.empty() ? std::string() : o.paths.front(), {o.memory, o.registry, o.autorun, io.processes});
  if (stoppedEarly) state.CancelRequested = true;
  // Scan returns the paths that did not exist. Each one is reported after the progress line is
  // cleared and makes the status 2.
  for (const std::string& path : run.Scan(o.paths)) {
    report.EndProgress();
    io.err << "quelmav-scan: " << EchoedLine(path) << ": no such file or folder\n";
    status = 2;
  }
  report.EndProgress();
  // A registry that could not be read was not scanned: the run is not complete.
  if (!run.RegistryProblem().empty()) {
    io.err << "quelmav-scan: the registry was not scanned: " << P(run.RegistryProblem()) << "\n";
    status = 2;
  }
  // A run counts as completed only with neither a stop request nor a registry problem. Only a
  // completed run is repaired, and the summary reports this flag.
  const bool completed = !state.CancelRequested && run.RegistryProblem().empty();
  run.End();
  if (o.repair && completed) {
    // AllRows takes a copy of the kept registry rows. windows is null without --windows-root.
    AllRows rows(report.registry());
    for (const auto& outcome : mEngineREG::RepairRegistryFindings(rows, windows.get())) report.AddRepair(outcome);
  } else if (o.repair) {
    io.err << "quelmav-scan: stopped before the repair: nothing was repaired\n";
  }
  // The summary comes before the quarantine step, whose messages go to the error stream.
  PrintSummary(o, state, run, completed, io.out);
  if (o.quarantine) {
    for (const DetectionRow& row : report.detections()) {
      // Each detection is quarantined in turn and logged as quarantined or quarantine failed. A
      // failure does not stop the rest and does not change the exit status.
      const auto r = mQuarantine::QuarantineFile(row.ThreatName, row.ThreatType, row.Path);
      engine::LogThreat({row.ThreatName, row.ThreatType, row.Method, row.Path,
                         r.status.ok() ? "quarantined" : "quarantine failed"});
      if (r.status.ok()) {
        io.err << "quelmav-scan: quarantined " << P(row.Path) << " as " << P(r.path) << "\n";
      } else {
        io.err << "quelmav-scan: could not quarantine " << P(row.Path) << ": " << P(r.status.message()) << "\n";
      }
    }
  }
  // Findings turn a clean status into 1, but a status of 2 is kept. Hidden objects never count.
  if (status == 0 && report.findings() > 0) status = 1;
  return status;
}

}  // namespace cli
