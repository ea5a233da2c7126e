#include "engine/Walker.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <vector>
#include <memory>
#include <optional>

#include "engine/mEngine.h"
#include "engine/WorkerPool.h"
#include "engine/mINFFileReader.h"
#include "fs/mFileFolder.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "services/TextCase.h"
#include "platform/Attributes.h"
#include "platform/Drives.h"
#include "platform/FileSystem.h"
#include "platform/Folder.h"

namespace mEngine {
namespace {

using engine::ScanContext;
using engine::ScanReport;
using engine::ScanState;
using engine::WalkOptions;
using platform::DirEntry;

constexpr const char* kAutorunKeys[] = {"shell\\open\\Command", "shell\\explore\\Command", "shellexecute"};

// Files in flight per worker of a parallel walk: enough to keep every worker
// busy across small folders, few enough to keep memory small. Workers take
// files in batches, so that handing work over costs little beside a small
// file's own work.
constexpr size_t kStepsPerJob = 64;
constexpr size_t kBatchFiles = 8;

bool IsDotName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Whether the walk enters the subfolder `e` of the folder at `folder`. The
// entry's path is put together only when there are patterns to match it.
bool Enters(const DirEntry& e, const std::string& folder, const WalkOptions& options) {
  return e.isDirectory && (options.dotFolders || !IsDotName(e.name)) &&
         (options.exclusions.empty() || !options.exclusions.FolderExcluded(folder + e.name));
}

// Whether `e` is a file the walk counts and scans: anything but a folder or
// a link, unless excluded.
bool TakesFile(const DirEntry& e, const std::string& folder, const WalkOptions& options) {
  return !e.isDirectory && !e.isSymlink &&
         (options.exclusions.empty() || !options.exclusions.FileExcluded(folder + e.name));
}

// A folder reached by the walk: its open handle and its path ending in "/".
struct WalkedFolder {
  std::shared_ptr<const platform::Folder> handle;
  std::string path;
};

using FolderVisit = std::function<bool(const WalkedFolder&, const std::vector<DirEntry>&)>;

struct Frame {
  std::string name;  // as entered from the parent; empty for the top
  std::string path;
  platform::FileIdentity id;
  std::vector<std::string> subfolders;
  size_t next = 0;
};

// The folder of stack.back(), after leaving one of its subfolders through
// `from`: that subfolder's "..", checked to be the very folder the walk came
// from. When the tree was moved meanwhile, the folder is found again from the
// top by the names walked, each checked the same way; folders that cannot be
// found again are given up. Null when none is left.
std::shared_ptr<const platform::Folder> Climb(const platform::Folder& from, std::vector<Frame>& stack,
                                              const std::string& top) {
  platform::Folder up = from.OpenSubfolder("..");
  if (up.IsOpen() && up.Identify().SameFile(stack.back().id)) {
    return std::make_shared<const platform::Folder>(std::move(up));
  }
  while (!stack.empty()) {
    platform::Folder f = platform::Folder::OpenForWalk(top);
    bool found = f.IsOpen() && f.Identify().SameFile(stack.front().id);
    for (size_t i = 1; found && i < stack.size(); ++i) {
      f = f.OpenSubfolder(stack[i].name);
      found = f.IsOpen() && f.Identify().SameFile(stack[i].id);
    }
    if (found) return std::make_shared<const platform::Folder>(std::move(f));
    stack.pop_back();
  }
  return nullptr;
}

// Walks the tree below `folder` depth-first, pre-order, giving `visit` each
// folder with its entries in listing order; `visit` returns false to end the
// walk. A subfolder is opened relative to its open parent and never through
// a link; only the folder being listed is held open by the walk itself.
void WalkTree(const std::string& folder, const WalkOptions& options, const FolderVisit& visit) {
  const std::string top = mFileFolder::AddBackslash(folder);
  std::shared_ptr<const platform::Folder> current =
      std::make_shared<const platform::Folder>(platform::Folder::OpenForWalk(top));
  if (!current->IsOpen()) return;
  std::vector<Frame> stack;
  auto enter = [&](std::string name, std::string path) {
    std::vector<DirEntry> entries;
    current->List([&](const DirEntry& e) {
      entries.push_back(e);
      return true;
    });
    Frame frame{std::move(name), path, current->Identify(), {}, 0};
    for (const DirEntry& e : entries) {
      if (Enters(e, path, options)) frame.subfolders.push_back(e.name);
    }
    stack.push_back(std::move(frame));
    return visit({current, std::move(path)}, entries);
  };
  if (!enter({}, top)) return;
  while (!stack.empty()) {
    Frame& last = stack.back();
    if (last.next < last.subfolders.size()) {
      std::string name = last.subfolders[last.next++];
      platform::Folder child = current->OpenSubfolder(name);
      // Gone, unreadable, or swapped for a link since the listing: passed over.
      if (!child.IsOpen()) continue;
      std::string path = last.path + name + mFileFolder::kSeparator;
      current = std::make_shared<const platform::Folder>(std::move(child));
      if (!enter(std::move(name), std::move(path))) return;
      continue;
    }
    stack.pop_back();
    if (stack.empty()) return;
    current = Climb(*current, stack, top);
    if (!current) return;
  }
}

// |scanned * 100 / total| to one decimal, halves to even.
double Percentage(int32_t scanned, int32_t total) {
  return std::nearbyint(std::fabs(scanned * 100.0 / total) * 10.0) / 10.0;
}

// What examining one file gave.
struct FileOutcome {
  bool examined = false;  // false: left undone because the scan was stopped
  bool gone = false;      // removed since the listing: passed over, as if never listed
  engine::Verdict verdict;
  std::string hiddenKind;  // for a clean file on a file system with attributes
};

// An entry of a walked folder: a file to examine, or a folder.
struct Entry {
  std::string name;
  std::string path;
  bool regular = false;
  bool keepsAttributes = false;
  std::shared_ptr<const platform::Folder> folder;
};

// Files handed to one worker of a parallel walk, examined in order.
struct Batch {
  std::vector<Entry> files;
  std::vector<FileOutcome> outcomes;
  std::shared_future<void> done;  // valid once handed over
};

// One step of a folder scan in walk order: a hidden folder's row, or a file.
struct Step {
  Entry entry;
  bool isFolder = false;
  std::string hiddenKind;        // a folder's
  std::shared_ptr<Batch> batch;  // a parallel walk's file: its outcome is batch->outcomes[index]
  size_t index = 0;
};

// Opens the file in its folder (one open, one fstat; never through a link)
// and runs the pipeline on it. Anything but a regular file is not opened.
FileOutcome Examine(const Entry& file, const ScanContext& ctx) {
  fs::ByteSource bytes = file.regular ? fs::ByteSource::OfFile(file.folder->OpenForRead(file.name)) : fs::ByteSource();
  FileOutcome o;
  o.examined = true;
  if (file.regular && !bytes.IsOpen() && !file.folder->Identify(file.name)) {
    o.gone = true;
    return o;
  }
  o.verdict = ScanFile(engine::ScanTarget(file.path, std::move(bytes)), ctx);
  if (!o.verdict.detected() && file.keepsAttributes) {
    o.hiddenKind = mLibrary::HiddenObjectKind(false, platform::GetDosAttributes(file.path));
  }
  return o;
}

// Examines the files of a batch; files met after a stop are left undone.
void ExamineBatch(Batch& batch, const ScanContext& ctx, const ScanState& state) {
  batch.outcomes.resize(batch.files.size());
  for (size_t i = 0; i < batch.files.size(); ++i) {
    if (state.CancelRequested) return;
    batch.outcomes[i] = Examine(batch.files[i], ctx);
  }
}

// Gives the steps of a folder scan to the report in walk order.
class StepRelease {
 public:
  StepRelease(std::string displayPrefix, const ScanContext& ctx, ScanState& state, ScanReport& report)
      : displayPrefix_(std::move(displayPrefix)), ctx_(ctx), state_(state), report_(report) {}

  // False once the scan is stopped: this step and every later one are dropped.
  bool Release(Step& step) {
    if (state_.CancelRequested) return false;
    const Entry& e = step.entry;
    if (step.isFolder) {
      report_.AddHiddenObject({e.name, step.hiddenKind, e.path});
      return true;
    }
    FileOutcome o;
    if (step.batch) {
      step.batch->done.wait();
      o = std::move(step.batch->outcomes[step.index]);
    }
    // The file shown is examined whole, even when the stop came meanwhile.
    if (!o.examined) o = Examine(e, ctx_);
    if (o.gone) return true;
    // Put together in one buffer kept between files: no allocation per file.
    shown_.assign(displayPrefix_).append(e.name);
    report_.ShowScanObject(shown_);
    CountVerdict(o.verdict, state_, report_);
    if (o.verdict.detected()) {
      const engine::ScanResult& r = o.verdict.result;
      report_.AddMainDetection({r.ThreatName, r.ThreatType, e.path, r.ThreatSize, r.ScanMethod},
                               ++state_.DetectedCount);
    } else if (!o.hiddenKind.empty()) {
      report_.AddHiddenObject({e.name, o.hiddenKind, e.path});
    }
    const int32_t scanned = state_.ScannedCount;
    report_.ShowScannedCount(scanned);
    if (state_.TotalFileCount != 0) report_.ShowScanProgress(Percentage(scanned, state_.TotalFileCount));
    return true;
  }

 private:
  std::string displayPrefix_;
  std::string shown_;
  const ScanContext& ctx_;
  ScanState& state_;
  ScanReport& report_;
};

// The program an autorun value names: a Windows path relative to the drive
// root, which ".." cannot leave.
std::string DriveProgram(const std::string& root, const std::string& value) {
  return mFileFolder::PathBelow(root, value);
}

// The same on an attached installation's system drive, where a full path of
// that Windows ("C:\x.exe", "%SystemRoot%\x.exe") is understood too.
std::string InstallationProgram(const hives::WindowsPaths& windows, const std::string& value) {
  if (value.empty()) return {};
  const std::string full = windows.Map(value);
  return full.empty() ? windows.Map("C:\\" + value) : full;
}

}  // namespace

void CountFiles(const std::string& folder, ScanState& state, const WalkOptions& options) {
  WalkTree(folder, options, [&](const WalkedFolder& f, const std::vector<DirEntry>& entries) {
    for (const DirEntry& e : entries) {
      if (state.CancelRequested) return false;
      if (TakesFile(e, f.path, options)) ++state.TotalFileCount;
    }
    return true;
  });
}

void ScanFolder(const std::string& folder, const ScanContext& ctx, ScanState& state, ScanReport& report,
                const WalkOptions& options) {
  StepRelease release(mFileFolder::AddBackslash(folder) + "..." + mFileFolder::kSeparator, ctx, state, report);
  // The steps own the batches. The pool is declared after them, so it is
  // destroyed first: it drops the tasks not started and waits for the
  // running ones before any batch goes. A task therefore holds its batch by
  // plain pointer; holding it by shared_ptr would make a cycle through the
  // batch's own future (the future's state keeps the task) and leak it.
  std::deque<Step> pending;
  std::shared_ptr<Batch> filling;
  std::optional<engine::WorkerPool> pool;
  if (options.jobs > 1) pool.emplace(options.jobs);
  const size_t window = static_cast<size_t>(std::max(options.jobs, 1)) * kStepsPerJob;
  auto handOver = [&] {
    if (!filling) return;
    Batch* batch = filling.get();
    filling.reset();
    batch->done = pool->Run([batch, &ctx, &state] { ExamineBatch(*batch, ctx, state); }).share();
  };
  auto releaseFront = [&] {
    // The front step's batch may still be filling: hand it over first.
    if (pending.front().batch && pending.front().batch == filling) handOver();
    Step step = std::move(pending.front());
    pending.pop_front();
    return release.Release(step);
  };
  WalkTree(folder, options, [&](const WalkedFolder& f, const std::vector<DirEntry>& entries) {
    // Only file systems that keep DOS attributes can give the hidden-object
    // words (system bit, or hidden without a leading dot); elsewhere no entry
    // can be listed and the attribute reads are skipped.
    const bool keepsAttributes = platform::KeepsDosAttributes(f.path);
    for (const DirEntry& e : entries) {
      if (state.CancelRequested) return false;
      Step step;
      step.entry.name = e.name;
      step.entry.path = f.path + e.name;
      if (e.isDirectory) {
        if (!keepsAttributes || !Enters(e, f.path, options)) continue;
        step.isFolder = true;
        step.hiddenKind = mLibrary::HiddenObjectKind(true, platform::GetDosAttributes(step.entry.path));
        if (step.hiddenKind.empty()) continue;
      } else if (TakesFile(e, f.path, options)) {
        step.entry.regular = e.isRegular;
        step.entry.keepsAttributes = keepsAttributes;
        step.entry.folder = f.handle;
        if (pool) {
          if (!filling) filling = std::make_shared<Batch>();
          filling->files.push_back(step.entry);
          step.batch = filling;
          step.index = filling->files.size() - 1;
          if (filling->files.size() == kBatchFiles) handOver();
        }
      } else {
        continue;
      }
      // A one-thread walk shows each step at once; a parallel one keeps up
      // to `window` steps in flight.
      if (!pool) {
        if (!release.Release(step)) return false;
        continue;
      }
      pending.push_back(std::move(step));
      while (pending.size() > window) {
        if (!releaseFront()) return false;
      }
    }
    return true;
  });
  while (!pending.empty() && releaseFront()) {
  }
}

void ScanAutorunFiles(ScanState& state, ScanReport& report, const hives::WindowsPaths* windows) {
  std::vector<std::string> roots;
  for (const platform::Drive& d : platform::ListDrives()) {
    if (d.type == platform::DriveType::Removable || d.type == platform::DriveType::Fixed) roots.push_back(d.root);
  }
  if (windows) {
    const std::string mount = mFileFolder::AddBackslash(windows->MountRoot());
    bool listed = false;
    for (const std::string& root : roots) listed = listed || mFileFolder::AddBackslash(root) == mount;
    if (!listed) roots.push_back(mount);
  }
  ScanAutorunFiles(roots, state, report, windows);
}

void ScanAutorunFiles(const std::vector<std::string>& roots, ScanState& state, ScanReport& report,
                      const hives::WindowsPaths* windows) {
  for (const std::string& given : roots) {
    const std::string root = mFileFolder::AddBackslash(given);
    const bool onWindows = windows && root == mFileFolder::AddBackslash(windows->MountRoot());
    std::vector<std::string> found;
    platform::ListFolder(root, [&](const platform::DirEntry& e) {
      if (services::AsciiLower(e.name) == "autorun.inf" && mUnicode::FileExists(root + e.name)) found.push_back(e.name);
      return true;
    });
    for (const std::string& name : found) {
      const std::string inf = root + name;
      report.ShowScanObject(inf);
      report.AddMainDetection({"Launcher", "Script", inf, SizeInKB2(platform::StatPath(inf).size), ""},
                              ++state.DetectedCount);
      for (const char* key : kAutorunKeys) {
        std::string value = mINFFileReader::ReadIniValue("autorun", key, 255, inf);
        const std::string candidate = onWindows ? InstallationProgram(*windows, value) : DriveProgram(root, value);
        if (value.empty() || !mUnicode::FileExists(candidate)) continue;
        report.ShowScanObject(candidate);
        report.AddMainDetection(
            {"Executor", "Suspected", candidate, SizeInKB2(platform::StatPath(candidate).size), ""},
            ++state.DetectedCount);
        break;
      }
    }
  }
}

}  // namespace mEngine
