/*
 * Builds the scan report's text from one clock: ReportHeader writes the date, the location and the
 * start time when a run starts, and ReportSummary writes the finish time, the counts and the
 * completion line that ScanRun appends to the header when the run ends.
 */
#include "scanner/ReportText.h"

#include "fs/mUnicode.h"
#include "services/mForm.h"

namespace scanner {

std::string ReportHeader(const std::string& location, services::Clock& clock) {
  const std::time_t now = clock.Now();
  std::string text = " Scanning Date      : " + services::FormatLongDate(now) + "\r\n\r\n";
  // The location line appears only when the text names an existing folder. A run started with an
  // empty location, such as a list of items, has no location line, so LineAfter in ScanHistory
  // then finds no location for it.
  if (mUnicode::FolderExists(location)) text += " Scanning Location  : " + location + "\r\n";
  return text + " Scanning Started   : " + services::FormatTime(now) + "\r\n";
}

std::string ReportSummary(const SummaryFacts& f, services::Clock& clock) {
  std::string text = " Scanning Finished  : " + services::FormatTime(clock.Now()) + "\r\n\r\n";
  // A count of 0 or 1 gives "Process"; 2 or more gives "Processes".
  if (f.scanMemoryOn) {
    text += "  Memory Scanned    : " + std::to_string(f.scannedProcessCount) +
            (f.scannedProcessCount < 2 ? " Process" : " Processes") + "\r\n";
  }
  text += "  File Scanned      " + mForm::FormatCountText(f.scannedCount, "scanned") + "\r\n";
  text += "  File Inaccessible " + mForm::FormatCountText(f.inaccessibleCount, "inaccessible") + "\r\n";
  text += "  File Detected     " + mForm::FormatCountText(f.mainDetectionRows, "detected") + "\r\n\r\n";
  if (!f.registryProblem.empty()) text += "  Registry not scanned: " + f.registryProblem + "\r\n\r\n";
  // A run counts as completed only when no stop was requested and the registry phase reported no
  // problem.
  const bool completed = !f.cancelRequested && f.registryProblem.empty();
  return text + (completed ? " Scanning has been done completely." : " Scanning was not completed.");
}

}  // namespace scanner
