/*
 * Parses the guard's options, loads the settings and signature databases, and builds a GuardRunner
 * that sends each alert to ToolAlert and each event to Printer. It then starts a folder watch that
 * passes every opened folder to the runner. With --drives it also starts a mount watch that
 * reports each new drive and adds its root to that folder watch. Printer puts every write to the
 * streams behind one mutex, because events arrive from whichever thread has them. ToolAlert turns
 * each alert into a Choice as --act says, and for ask it questions the user through Printer.
 */
#include "cli/GuardTool.h"

#include "cli/Printable.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <mutex>

#include "fs/mUnicode.h"
#include "guard/GuardRunner.h"
#include "platform/FolderWatch.h"
#include "platform/MountWatch.h"
#include "settings/Settings.h"
#include "signatures/mInternalDatabase.h"

namespace cli {
namespace {

// Printed whole for --help, and after the reason line of every usage error.
constexpr const char* kUsage =
    "Usage: quelmav-guard [--json] [--act ask|delete|quarantine|ignore] [--drives] [ROOT...]\n"
    "Scans the files directly inside each folder as it is opened below the ROOTs\n"
    "(default: your home folder and the mounted removable drives), until SIGINT or SIGTERM.\n"
    "  --json      one JSON object per line: folder, detection, drive and warning events\n"
    "  --act WHAT  what to do with a detected file: ask (on the terminal), delete,\n"
    "              quarantine, or ignore (the default: report only)\n"
    "  --drives    also report removable drives as they are attached, and watch them\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "As root every opened folder of the roots' file systems is seen (fanotify); as an\n"
    "ordinary user the folders below the roots are watched one by one (inotify).\n"
    "QUELMAV_HOME, when set, names the folder that holds all state.\n";

// Filled by Parse. act is always one of the four words Parse accepts. An empty roots is later
// replaced by DefaultRoots, and RunGuardTool gives each root a trailing '/'.
struct Options {
  bool json = false;
  bool drives = false;
  std::string act = "ignore";
  std::vector<std::string> roots;
};

// Returns 2, the bad-usage exit status, so callers can return its result directly.
int Usage(std::ostream& err, const std::string& why) {
  err << "quelmav-guard: " << why << "\n" << kUsage;
  return 2;
}

// Writes the events, one line each, from whichever thread has one.
class Printer final : public mGuard::RunnerEvents {
 public:
  // Keeps references only: the options and io must outlive the printer, as the locals of
  // RunGuardTool do.
  Printer(const Options& o, GuardToolIo& io) : o_(o), io_(io) {}

  void FolderScanStarted(const std::string& folder) override {
    Line({{"event", "folder"}, {"path", folder}}, "folder " + folder);
  }
  void ActionTaken(const mGuard::AlertFields& f, const std::string& action) override {
    Line({{"event", "detection"},
          {"threat", f.ThreatCode},
          {"type", f.ThreatType},
          {"method", f.ScanMethod},
          {"path", f.FilePath},
          {"size", f.FileSize},
          {"action", action}},
         "DETECTED  " + f.ThreatCode + " [" + f.ThreatType + "]  " + f.FilePath + "  (" + f.ScanMethod + ", " +
             f.FileSize + "): " + action);
  }
  void DriveArrived(const std::string& root, bool) override { Line({{"event", "drive"}, {"root", root}}, "drive " + root); }
  // Line takes the mutex itself and std::mutex is not recursive, so the lock here is taken only
  // after Line returns. With --json the message is also written in plain words to stderr, so a
  // person sees it while stdout stays one JSON object per line.
  void Warning(const std::string& message) {
    Line({{"event", "warning"}, {"message", message}}, "warning: " + message);
    std::lock_guard lock(mutex_);
    if (o_.json) io_.err << "quelmav-guard: " << message << "\n";
  }
  // The question of --act ask, on the terminal.
  mGuard::Choice Ask(const mGuard::AlertFields& f, bool* forAll) {
    // The lock is held through the whole question and answer, so no event line from another thread
    // breaks into the prompt; those threads wait until the user answers.
    std::lock_guard lock(mutex_);
    io_.err << "Threat detected: " << f.ThreatCode << " [" << f.ThreatType << "] by " << f.ScanMethod << "\n  "
            << Printable(f.FilePath) << " (" << f.FileSize << ", " << f.FileAttribute << ")\n";
    for (;;) {
      io_.err << "Delete, Quarantine or Ignore? [d/q/i, add a for all later detections in this folder] " << std::flush;
      std::string answer;
      if (!std::getline(io_.in, answer)) {
        *forAll = false;
        return mGuard::Choice::Ignore;
      }
      *forAll = answer.size() == 2 && answer[1] == 'a';
      if (answer.empty() || answer.size() > 2 || (answer.size() == 2 && !*forAll)) continue;
      if (answer[0] == 'd') return mGuard::Choice::Delete;
      if (answer[0] == 'q') return mGuard::Choice::Quarantine;
      if (answer[0] == 'i') return mGuard::Choice::Ignore;
    }
  }

 private:
  // In JSON, bytes that are not valid UTF-8 are replaced with U+FFFD instead of making dump throw.
  // Plain text goes through Printable so a file name cannot drive the terminal. std::endl flushes
  // each line, so a reader on a pipe sees each event at once.
  void Line(const nlohmann::ordered_json& json, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (o_.json) {
      io_.out << json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
    } else {
      io_.out << Printable(text) << std::endl;
    }
  }

  const Options& o_;
  GuardToolIo& io_;
  // Serializes every write to io_.out and io_.err made by Line, Warning and Ask.
  std::mutex mutex_;
};

// Answers each alert as --act says.
class ToolAlert final : public mGuard::AlertPort {
 public:
  ToolAlert(const Options& o, Printer& printer) : o_(o), printer_(printer) {}
  // Every alert is answered: Ignore unless --act says otherwise. For ask, SetDoToAll is called
  // before Answer, so the "for all" flag is in place when the choice is given.
  void ShowAlert(const mGuard::AlertFields& fields) override {
    mGuard::Choice choice = mGuard::Choice::Ignore;
    if (o_.act == "delete") choice = mGuard::Choice::Delete;
    if (o_.act == "quarantine") choice = mGuard::Choice::Quarantine;
    if (o_.act == "ask") {
      bool forAll = false;
      choice = printer_.Ask(fields, &forAll);
      engine->SetDoToAll(forAll);
    }
    engine->Answer(choice);
  }
  // Set by RunGuardTool once the runner exists; ShowAlert dereferences it without a check.
  mGuard::GuardEngine* engine = nullptr;

 private:
  const Options& o_;
  Printer& printer_;
};

// Returns 0 when all arguments are accepted; otherwise it returns 2 from Usage. --act consumes the
// next argument, and a later --act overrides an earlier one. Any other argument that starts with
// '-', including "-" alone, is refused. Everything else is taken as a root.
int Parse(const std::vector<std::string>& args, Options* o, std::ostream& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      o->json = true;
    } else if (a == "--drives") {
      o->drives = true;
    } else if (a == "--act") {
      if (i + 1 == args.size()) return Usage(err, "--act needs ask, delete, quarantine or ignore");
      o->act = args[++i];
      if (o->act != "ask" && o->act != "delete" && o->act != "quarantine" && o->act != "ignore") {
        return Usage(err, "unknown action for --act: " + o->act);
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage(err, "unknown option " + a);
    } else {
      o->roots.push_back(a);
    }
  }
  return 0;
}

}  // namespace

int RunGuardTool(const std::vector<std::string>& args, GuardToolIo io) {
  // Checked before Parse, so "--act --help" or "--bogus --help" still prints the help and exits 0.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      io.out << kUsage;
      return 0;
    }
  }
  Options o;
  if (const int bad = Parse(args, &o, io.err)) return bad;
  if (o.act == "ask" && !io.terminal) return Usage(io.err, "--act ask needs a terminal to ask on");
  if (o.roots.empty()) o.roots = mGuard::DefaultRoots();
  // Each root must exist before it is used; "/media/usb" becomes "/media/usb/".
  for (auto& root : o.roots) {
    if (!mUnicode::FolderExists(root)) return Usage(io.err, "not a folder: " + root);
    if (root.back() != '/') root += '/';
  }

  settings::Settings record;
  settings::LoadSettings(record);
  mInternalDatabase::LoadDatabases();
  Printer printer(o, io);
  ToolAlert alert(o, printer);
  // The printer is the runner's event sink, and alert is where it sends detections.
  mGuard::GuardRunner runner(engine::ScanContext(record, mInternalDatabase::Databases()), alert, &printer);
  alert.engine = &runner.Engine();
  runner.Engine().ActivateGuard();

  std::string why;
  // Opened folders go to the runner, and the watch's warnings go through the printer's lock. On
  // failure, why holds the reason and the tool exits 1.
  auto watch = platform::StartFolderWatch(
      o.roots, {[&runner](const std::string& folder) { runner.FolderOpened(folder); },
                [&printer](const std::string& message) { printer.Warning(message); }},
      &why);
  if (!watch) {
    io.err << "quelmav-guard: cannot watch folders: " << why << "\n";
    return 1;
  }
  std::unique_ptr<platform::MountWatch> mounts;
  if (o.drives) {
    // The callback captures by reference and calls watch->AddRoot, so it relies on watch staying
    // alive while mounts exists.
    mounts = std::make_unique<platform::MountWatch>([&](const std::string& root) {
      printer.DriveArrived(root, false);
      watch->AddRoot(root);
    });
    // Failing to follow mounts only produces a warning; the folder watch keeps running.
    if (!mounts->Start()) printer.Warning("drive arrivals cannot be watched: the mount table gives no notice");
  }
  // Waits at most one hour for the watch to be ready; the result is not checked, and the
  // "watching" line follows either way.
  watch->WaitReady(std::chrono::hours(1));
  io.err << "quelmav-guard: watching";
  for (const auto& root : o.roots) io.err << " " << root;
  // Fanotify sees whole file systems, so no count is given; otherwise the count is the number of
  // folders watched one by one.
  if (watch->Kind() == platform::FolderWatchKind::Fanotify) {
    io.err << " (every folder of their file systems)\n";
  } else {
    io.err << " (" << watch->WatchedFolders() << " folders)\n";
  }
  if (io.ready) io.ready();
  // Blocks until a stop is requested.
  io.waitForStop();
  // mounts is destroyed first because its callback uses watch.
  mounts.reset();
  watch.reset();
  return 0;
}

}  // namespace cli
