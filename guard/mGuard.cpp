/*
 * Turns a file manager's location URL into a folder path and scans one folder at a time on the
 * caller's thread: FolderChange clears the previous folder's choices and runs ScanActiveFolder,
 * which scans each listed file. A detection is acted on at once when "Do action for all detection"
 * is ticked. Otherwise the engine pauses and shows the alert, and the next entry blocks in
 * WaitWhilePaused until Answer, ActivateGuard or Shutdown wakes it. mutex_ guards the pause and
 * shutdown flags, the last location and the current alert.
 */
#include "guard/mGuard.h"

#include <utility>

#include "engine/mEngine.h"
#include "fs/mLibrary.h"
#include "fs/mUnicode.h"
#include "platform/FileSystem.h"
#include "quarantine/mQuarantine.h"
#include "registry/mRegistry.h"
#include "settings/Settings.h"

namespace mGuard {
namespace {

// Only these escapes are decoded, so an escape missing here, or one written in lower case such as
// "%5b", stays as it is.
constexpr struct {
  const char* escape;
  char character;
} kUrlEscapes[] = {{"%5B", '['}, {"%5D", ']'}, {"%5E", '^'}, {"%7B", '{'}, {"%7D", '}'},
                   {"%20", ' '}, {"%23", '#'}, {"%25", '%'}, {"%26", '&'}, {"%60", '`'}};

constexpr const char* kFilePrefix = "file:///";

void ReplaceAll(std::string& text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

}  // namespace

std::string DecodeLocationURL(const std::string& url) {
  if (url.empty()) return {};
  std::string text = url;
  // Positions run over the original length while the text shrinks; each
  // match replaces the first occurrence of its escape, wherever that is.
  for (size_t i = 0; i < url.size(); ++i) {
    // Each decoded escape shortens the text by two characters, so the last positions of the
    // original length can lie past its end.
    if (i >= text.size()) continue;
    const std::string three = text.substr(i, 3);
    for (const auto& e : kUrlEscapes) {
      if (three == e.escape) {
        text.replace(text.find(e.escape), 3, 1, e.character);
        break;
      }
    }
  }
  text = text.rfind(kFilePrefix, 0) == 0 ? text.substr(std::char_traits<char>::length(kFilePrefix)) : std::string();
  ReplaceAll(text, '/', '\\');
  text = mUnicode::TrimAtNull(text);
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

std::string LocationFolder(const std::string& url) {
  std::string folder = DecodeLocationURL(url);
  ReplaceAll(folder, '\\', '/');
  // Continuing the example, "home\a b\" gives "/home/a b/", and the lone "\" of a non-file URL
  // gives the root "/".
  return folder.empty() || folder.front() != '/' ? "/" + folder : folder;
}

GuardEngine::GuardEngine(engine::ScanContext ctx, AlertPort& alert, GuardEvents* events, FileActions actions)
    : ctx_(std::move(ctx)), alert_(alert), events_(events), actions_(std::move(actions)) {
  // A quarantine counts as done only when its status is ok.
  if (!actions_.Delete) actions_.Delete = [](const std::string& path) { return mUnicode::DeleteFileForced(path); };
  if (!actions_.Quarantine) {
    actions_.Quarantine = [](const std::string& code, const std::string& type, const std::string& path) {
      return mQuarantine::QuarantineFile(code, type, path).status.ok();
    };
  }
}

GuardEngine::~GuardEngine() { Shutdown(); }

bool GuardEngine::LocationChanged(const std::string& folder) {
  std::lock_guard lock(mutex_);
  // The first call after construction or ForgetLocation always reports a change; the same text
  // again reports none, so no new scan starts.
  if (hasLocation_ && folder == location_) return false;
  location_ = folder;
  hasLocation_ = true;
  return true;
}

void GuardEngine::ForgetLocation() {
  std::lock_guard lock(mutex_);
  hasLocation_ = false;
  location_.clear();
}

void GuardEngine::FolderChange(const std::string& folder) {
  doToAll_ = false;
  alert_.UntickDoToAll();
  chosenDelete_ = false;
  chosenQuarantine_ = false;
  chosenIgnore_ = false;
  // Cleared first, since the scan ends at once while it is set, and set again so it reads true
  // whenever no scan runs.
  StopFolderScan = false;
  ScanActiveFolder(folder);
  StopFolderScan = true;
}

void GuardEngine::WaitWhilePaused() {
  std::unique_lock lock(mutex_);
  // paused_ starts true, so a scan begun before ActivateGuard holds at its first entry.
  wake_.wait(lock, [this] { return !paused_ || shutdown_; });
}

void GuardEngine::ScanActiveFolder(const std::string& location) {
  std::string folder = location;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (events_) events_->FolderScanStarted(folder);
  platform::ListFolder(folder, [&](const platform::DirEntry& entry) {
    if (StopFolderScan) return false;
    WaitWhilePaused();
    {
      std::lock_guard lock(mutex_);
      // shutdown_ stays set, so this also ends a scan that FolderChange began after Shutdown with
      // StopFolderScan cleared.
      if (shutdown_) return false;
    }
    // Told to stop while it waited (protection switched off, another folder
    // opened): no further file is examined.
    if (StopFolderScan) return false;
    const std::string name = mUnicode::TrimAtNull(entry.name);
    const std::string path = folder + name;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the checks, so GuardFile names the file being examined even when it proves
      // clean or gone.
      alert_fields_.FilePath = path;  // GuardFile
    }
    if (!mUnicode::FileExists(path)) return true;
    const engine::Verdict verdict = mEngine::ScanFile(path, ctx_);
    if (!verdict.detected()) return true;
    // The threat code shown is the verdict's ThreatName, and the size reads e.g. "12 KB".
    const AlertFields fields{name,
                             verdict.result.ThreatSize + " KB",
                             mLibrary::DescribeAttributes(path),
                             path,
                             verdict.result.ThreatName,
                             verdict.result.ThreatType,
                             verdict.result.ScanMethod};
    {
      std::lock_guard lock(mutex_);
      alert_fields_ = fields;
    }
    if (events_) events_->Detected(fields);
    if (doToAll_) {
      bool endScan = false;
      // No alert and no hold here; a recorded Ignore ends the listing, so the folder's remaining
      // files go unscanned.
      ActOnDetection(fields, &endScan);
      return !endScan;
    }
    // Held before the alert shows: an answer may come at once.
    SetGuardPaused(true);
    alert_.ShowAlert(fields);
    // The listing goes on, but the next entry blocks in WaitWhilePaused until the engine is
    // unpaused.
    return true;
  });
}

// "Do action for all detection": the choices made so far in this folder,
// in the order delete, quarantine, end for Ignore.
void GuardEngine::ActOnDetection(const AlertFields& fields, bool* endScan) {
  // When Delete and Quarantine were both chosen in this folder, both run on the same file, delete
  // first.
  if (chosenDelete_) RunDelete(fields);
  if (chosenQuarantine_) RunQuarantine(fields);
  if (chosenIgnore_) {
    if (events_) events_->ActionTaken(fields, "ignored");
    *endScan = true;
  }
}

bool GuardEngine::RunDelete(const AlertFields& fields) {
  const bool ok = actions_.Delete(fields.FilePath);
  if (events_) events_->ActionTaken(fields, ok ? "deleted" : "delete failed");
  return ok;
}

bool GuardEngine::RunQuarantine(const AlertFields& fields) {
  const bool ok = actions_.Quarantine(fields.ThreatCode, fields.ThreatType, fields.FilePath);
  if (events_) events_->ActionTaken(fields, ok ? "quarantined" : "quarantine failed");
  return ok;
}

void GuardEngine::Answer(Choice choice) {
  const AlertFields fields = CurrentAlert();
  switch (choice) {
    case Choice::Delete:
      RunDelete(fields);
      // Choices accumulate until FolderChange: answering Delete and then Quarantine makes a later
      // "do to all" run both.
      chosenDelete_ = true;
      break;
    case Choice::Quarantine:
      RunQuarantine(fields);
      chosenQuarantine_ = true;
      break;
    case Choice::Ignore:
      if (events_) events_->ActionTaken(fields, "ignored");
      chosenIgnore_ = true;
      break;
  }
  // The choice is recorded before the scan moves on, so that the next
  // detection of the folder already sees it.
  SetGuardPaused(false);
}

void GuardEngine::ActivateGuard() {
  active_ = true;
  SetGuardPaused(false);
}

void GuardEngine::DeactivateGuard() {
  active_ = false;
  // A running scan holds at its next entry; StopFolderScan, not this, ends it.
  SetGuardPaused(true);
}

void GuardEngine::SetGuardPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  wake_.notify_all();
}

void GuardEngine::Shutdown() {
  StopFolderScan = true;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  wake_.notify_all();
}

std::string GuardEngine::GuardFile() const {
  std::lock_guard lock(mutex_);
  return alert_fields_.FilePath;
}

AlertFields GuardEngine::CurrentAlert() const {
  std::lock_guard lock(mutex_);
  return alert_fields_;
}

bool GuardEngine::Chosen(Choice choice) const {
  switch (choice) {
    case Choice::Delete: return chosenDelete_;
    case Choice::Quarantine: return chosenQuarantine_;
    case Choice::Ignore: return chosenIgnore_;
  }
  return false;
}

StatusBalloon GuardStatusBalloon(bool active) {
  if (active) {
    return {"Quelm Antivirus Real Time Protection is Actived!\r\nYour system is protected safely.", false};
  }
  return {"Quelm Antivirus Real Time Protection is Unactivated!\r\nYour system is not protected.", true};
}

std::optional<std::vector<std::string>> DriveArrivalCommand(const std::string& root, bool installed,
                                                            const std::string& ownExecutable) {
  if (!installed) return std::nullopt;
  const auto autoScan = mRegistry::ReadDWORD(settings::kSettingsHive, settings::SettingsKey, "AutoScanRemovable");
  // Read at each arrival, so a changed setting counts at the next drive; a missing value starts
  // nothing.
  if (!autoScan || *autoScan != 1) return std::nullopt;
  std::string drive = root;
  if (drive.empty() || drive.back() != '/') drive += '/';
  // For example, "/media/usb" gives {ownExecutable, "/e", "/media/usb/"}.
  return std::vector<std::string>{ownExecutable, "/e", drive};
}

}  // namespace mGuard
