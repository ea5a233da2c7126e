// The reports of finished scan runs, kept under the state root's history/
// folder, one file per run, named by the date and time the run ended
// ("20261213-043512.txt"; a second run within the same second gets "-2",
// "-3" ...). Each file holds the report text exactly as the report window
// shows it. Saving keeps the newest kHistoryLimit files and removes the
// oldest beyond that.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "services/Clock.h"

namespace scanner {

constexpr size_t kHistoryLimit = 100;

struct HistoryEntry {
  std::string path;      // the saved report
  std::string date;      // "2026-12-13 04:35:12", from the file name
  std::string location;  // the report's scanning location; empty for a list of files and folders
  std::string result;    // "Scan Result: So far so GOOD!" or "Scan Result: BAD. Becareful!"
};

// "<state root>/history/".
std::string HistoryFolder();

// Saves `report` as a new entry; returns its path, or empty when it could
// not be written (the run is not affected).
std::string SaveScanHistory(const std::string& report, services::Clock& clock);

// The saved entries, newest first. Files of other names are left out.
std::vector<HistoryEntry> ListScanHistory();

// The report text of an entry; empty when it cannot be read.
std::string ReadScanHistory(const std::string& path);

}  // namespace scanner
