/*
 * Runs the per-row actions on result lists: each loop takes the checked rows, acts on each row's
 * file, then either removes the row or unchecks it. Removal shifts later rows, so Delete,
 * Quarantine and Normalize search again from the top after each row. Trust instead collects its
 * rows first and removes them bottom-up.
 */
#include "scanner/Actions.h"

#include <algorithm>

#include "engine/ThreatLog.h"
#include "fs/mLibrary.h"
#include "process/mProcessLib.h"
#include "signatures/mExternalDatabaseHandler.h"
#include "signatures/mInternalDatabase.h"
#include "fs/mUnicode.h"
#include "platform/Attributes.h"
#include "quarantine/mQuarantine.h"

namespace scanner {
namespace {

// Gives -1 when nothing is checked, which ends each caller's loop.
int FirstChecked(const ResultRows& rows) {
  for (int i = 0; i < rows.Count(); ++i) {
    if (rows.IsChecked(i)) return i;
  }
  return -1;
}

// Gone from where the row says: no file there any more (a link counts as
// the file it is, whatever it points at).
bool Gone(const std::string& path) { return mUnicode::GetLongPath(path).empty(); }

}  // namespace

void DeleteCheckedDetections(ResultRows& rows, const std::string& ownChecksum,
                             const std::function<void(const std::string&)>& status) {
  // Each row leaves the checked set, either removed or unchecked, so the search from the top
  // always ends.
  for (int row = FirstChecked(rows); row >= 0; row = FirstChecked(rows)) {
    const std::string path = rows.PathOf(row);
    mUnicode::DeleteFileForced(path);
    if (!Gone(path)) {
      // Only a file that survived the first delete costs a process kill and a second try.
      mProcessLib::KillProcessesByPath(path, false, ownChecksum);
      mUnicode::DeleteFileForced(path);
    }
    // Threat name and type are logged only for a detections list; other lists log them empty.
    const auto* named = dynamic_cast<const DetectionRows*>(&rows);
    engine::LogThreat({named ? named->ThreatNameOf(row) : "", named ? named->ThreatTypeOf(row) : "", "", path,
                       Gone(path) ? "deleted" : "delete failed"});
    if (Gone(path)) {
      rows.Remove(row);
      status(std::to_string(rows.Count()) + " Threat(s) Left");
    } else {
      rows.SetChecked(row, false);
    }
  }
}

std::vector<std::string> QuarantineCheckedDetections(DetectionRows& rows, const std::string& ownChecksum,
                                                     const std::function<void(const std::string&)>& status) {
  std::vector<std::string> stayed;
  for (int row = FirstChecked(rows); row >= 0; row = FirstChecked(rows)) {
    const std::string path = rows.PathOf(row);
    auto moved = mQuarantine::QuarantineFile(rows.ThreatNameOf(row), rows.ThreatTypeOf(row), path);
    // A file already gone is not retried; it counts as handled below.
    if (!moved.status.ok() && !Gone(path)) {
      mProcessLib::KillProcessesByPath(path, false, ownChecksum);
      moved = mQuarantine::QuarantineFile(rows.ThreatNameOf(row), rows.ThreatTypeOf(row), path);
    }
    engine::LogThreat({rows.ThreatNameOf(row), rows.ThreatTypeOf(row), "", path,
                       moved.status.ok() ? "quarantined" : Gone(path) ? "gone" : "quarantine failed"});
    if (moved.status.ok() || Gone(path)) {
      rows.Remove(row);
      status(std::to_string(rows.Count()) + " Threat(s) Left");
    } else {
      stayed.push_back(path + ": " + moved.status.message());
      rows.SetChecked(row, false);
    }
  }
  return stayed;
}

TrustOutcome TrustCheckedDetections(DetectionRows& rows, const std::function<void(const std::string&)>& status) {
  TrustOutcome outcome;
  std::vector<int> taken;
  std::vector<mExternalDatabaseHandler::TrustedRow> added;
  std::vector<std::string> digests;
  const auto known = mExternalDatabaseHandler::ReadTrustedRows();
  // A digest counts as listed if the trusted list has it or an earlier row of this run took it, so
  // two rows of one file add one entry.
  auto listed = [&](const std::string& md5) {
    for (const auto& r : known) {
      if (r.Checksum == md5) return true;
    }
    return std::find(digests.begin(), digests.end(), md5) != digests.end();
  };
  for (int row = 0; row < rows.Count(); ++row) {
    if (!rows.IsChecked(row)) continue;
    const std::string path = rows.PathOf(row);
    const std::string md5 = mLibrary::GetFileMD5(path);
    // An unreadable file stays, and it is unchecked with the others at the end.
    if (md5.empty()) {
      outcome.stayed.push_back(path + ": the file cannot be read");
      continue;
    }
    taken.push_back(row);
    if (!listed(md5)) added.push_back({md5, path});
    digests.push_back(md5);
  }
  outcome.written = mExternalDatabaseHandler::AppendTrustedRows(added);
  if (outcome.written.ok()) {
    mInternalDatabase::TrustDigests(digests);
    // Removed from the bottom so the indexes still to remove stay valid: taken {1, 3} removes 3,
    // then 1.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) rows.Remove(*it);
    if (!taken.empty()) status(std::to_string(rows.Count()) + " Threat(s) Left");
  }
  // Every remaining row is unchecked, also when the write failed and no row was removed.
  for (int row = 0; row < rows.Count(); ++row) rows.SetChecked(row, false);
  return outcome;
}

void NormalizeCheckedHidden(ResultRows& rows) {
  for (int row = FirstChecked(rows); row >= 0; row = FirstChecked(rows)) {
    mUnicode::SetAttributes(rows.PathOf(row), static_cast<int32_t>(platform::kAttrNormal));
    // The row goes whatever SetAttributes did, so this loop always ends.
    rows.Remove(row);
  }
}

}  // namespace scanner
