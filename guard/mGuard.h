// The guard's decisions, whatever tells it which folder the user opened:
// when a folder is due for a scan, what the scan covers (the files directly
// inside the folder, never subfolders), how it holds while the alert waits
// for the user, how the alert's answers and "Do action for all detection"
// act on later detections, and what a drive arrival starts.
//
// Threads: the folder scan runs on the caller's thread (GuardRunner's
// worker); Answer, SetDoToAll, the activation and the flags may be called
// from any thread. A scan held by the alert waits on a condition variable,
// not in a loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ScanContext.h"

namespace mGuard {

// The folder a file manager's location URL names, in the program's own form:
// the escapes of its table decoded (upper-case hexadecimal only, others
// kept), "file:///" removed (any other URL gives ""), "/" made "\", cut at a
// NUL, a closing "\" appended ("" becomes "\").
std::string DecodeLocationURL(const std::string& url);

// The same location as a path of this system: "/" + the decoded folder with
// "/" for "\" (so a URL that is not a local file names the root "/").
std::string LocationFolder(const std::string& url);

// The seven values of the threat alert.
struct AlertFields {
  std::string FileName;       // the entry's name
  std::string FileSize;       // whole kilobytes + " KB"
  std::string FileAttribute;  // DescribeAttributes of the file
  std::string FilePath;       // the full path (GuardFile)
  std::string ThreatCode;
  std::string ThreatType;
  std::string ScanMethod;
};

enum class Choice { Delete, Quarantine, Ignore };

// The alert as the folder scan drives it (the alert window, a terminal, a
// test). Called on the scan's thread.
class AlertPort {
 public:
  virtual ~AlertPort() = default;
  // Fill the fields, keep the alert on top, minimise the main scanner, beep
  // and show it. The answer comes back through GuardEngine::Answer.
  virtual void ShowAlert(const AlertFields& fields) = 0;
  // The scan turned to a new folder: "Do action for all detection" unticked.
  virtual void UntickDoToAll() {}
};

// What the guard did, for the log, the command line and tests. Called on the
// thread that did it.
class GuardEvents {
 public:
  virtual ~GuardEvents() = default;
  // A folder scan starts; the folder is listed right after this returns.
  virtual void FolderScanStarted(const std::string& /*folder*/) {}
  virtual void Detected(const AlertFields& /*fields*/) {}
  // "deleted", "quarantined", "ignored", "delete failed", "quarantine failed".
  virtual void ActionTaken(const AlertFields& /*fields*/, const std::string& /*action*/) {}
};

// The two file operations the answers run; empty members use the real ones
// (DeleteFileForced, QuarantineFile).
struct FileActions {
  std::function<bool(const std::string& path)> Delete;
  std::function<bool(const std::string& code, const std::string& type, const std::string& path)> Quarantine;
};

class GuardEngine {
 public:
  // `alert` and `events` (when given) must outlive the engine.
  GuardEngine(engine::ScanContext ctx, AlertPort& alert, GuardEvents* events = nullptr, FileActions actions = {});
  ~GuardEngine();
  GuardEngine(const GuardEngine&) = delete;
  GuardEngine& operator=(const GuardEngine&) = delete;

  // The change detector of the location: true when `folder` differs from
  // the last folder (which it then becomes). Same text, no scan.
  bool LocationChanged(const std::string& folder);
  // Forgets the last folder (the next opened folder is always new).
  void ForgetLocation();

  // The folder change: "Do action for all detection" unticked, the three
  // choices cleared, StopFolderScan false, ScanActiveFolder, StopFolderScan
  // true.
  void FolderChange(const std::string& folder);
  // Scans each file directly inside `folder` ("" is the root "/"). Before
  // each entry: ends when StopFolderScan is set, waits while GuardPaused.
  void ScanActiveFolder(const std::string& folder);

  // The alert's buttons: act on GuardFile (Delete, Quarantine with the
  // alert's threat code and type), release the held scan, record the choice.
  void Answer(Choice choice);
  void SetDoToAll(bool ticked) { doToAll_ = ticked; }
  bool DoToAll() const { return doToAll_; }

  // GuardActive on, and watching (GuardPaused off); and back.
  void ActivateGuard();
  void DeactivateGuard();
  void SetGuardPaused(bool paused);

  // Ends a held scan for good: the process or the guard host goes.
  void Shutdown();

  bool GuardActive() const { return active_; }
  bool GuardPaused() const { return paused_; }
  // True while no folder scan runs, or when the running one must end.
  std::atomic<bool> StopFolderScan{true};
  std::string GuardFile() const;
  AlertFields CurrentAlert() const;
  bool Chosen(Choice choice) const;

 private:
  void ActOnDetection(const AlertFields& fields, bool* endScan);
  bool RunDelete(const AlertFields& fields);
  bool RunQuarantine(const AlertFields& fields);
  void WaitWhilePaused();

  engine::ScanContext ctx_;
  AlertPort& alert_;
  GuardEvents* events_;
  FileActions actions_;

  std::atomic<bool> active_{false};
  std::atomic<bool> doToAll_{false};
  std::atomic<bool> chosenDelete_{false};
  std::atomic<bool> chosenQuarantine_{false};
  std::atomic<bool> chosenIgnore_{false};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool paused_ = true;  // guarded by mutex_
  bool shutdown_ = false;
  std::string location_;
  bool hasLocation_ = false;
  AlertFields alert_fields_;
};

// The tray's tip and balloon title.
inline constexpr const char* kGuardTitle = "Quelm Antivirus - Guard";

// The balloon that tells whether protection is on: its two lines (joined by
// CR LF) and whether it carries the warning icon (off) or the information
// icon (on).
struct StatusBalloon {
  std::string text;
  bool warning = false;
};
StatusBalloon GuardStatusBalloon(bool active);

// What a drive arrival starts: the program's own executable with "/e" and
// the drive's root, when the program is installed and AutoScanRemovable is
// exactly 1 (read from the registry at the arrival); nothing otherwise.
std::optional<std::vector<std::string>> DriveArrivalCommand(const std::string& root, bool installed,
                                                            const std::string& ownExecutable);

}  // namespace mGuard
