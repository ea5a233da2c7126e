// The loops of the actions on the result lists: Delete and Quarantine for
// the main detections, Normalize for the hidden objects. They work on any
// list of rows (the window's lists, or a test's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/Status.h"

namespace scanner {

// The rows of one result list, from the top (0).
class ResultRows {
 public:
  virtual ~ResultRows() = default;
  virtual int Count() const = 0;
  virtual bool IsChecked(int row) const = 0;
  virtual void SetChecked(int row, bool checked) = 0;
  virtual std::string PathOf(int row) const = 0;  // the location / object path column
  virtual void Remove(int row) = 0;
};

// Deletes the file of each checked row, from the top. A deleted file's row
// goes and `status` gets "<rows left> Threat(s) Left"; a file that remains is
// tried once more after ending the processes that run it (the program's own,
// known by `ownChecksum`, spared), and if it still remains its row stays,
// unchecked.
void DeleteCheckedDetections(ResultRows& rows, const std::string& ownChecksum,
                             const std::function<void(const std::string&)>& status);

// The main detections list: each row also names its threat.
class DetectionRows : public ResultRows {
 public:
  virtual std::string ThreatNameOf(int row) const = 0;
  virtual std::string ThreatTypeOf(int row) const = 0;
};

// Moves the file of each checked row into the quarantine with its threat
// name and type, from the top, as Delete does: the row of a quarantined file
// (or of one already gone) goes and `status` gets "<rows left> Threat(s)
// Left"; a file that could not be
// moved is tried once more after ending the processes that run it, and if
// it still stays its row stays, unchecked. Returns one line for each file
// that stayed: "<path>: <why>".
std::vector<std::string> QuarantineCheckedDetections(DetectionRows& rows, const std::string& ownChecksum,
                                                     const std::function<void(const std::string&)>& status);

// Adds the file of each checked row to the trusted list (its MD5 digest,
// its path as the note; a digest listed already is not added twice) and
// removes the row; the loaded tables learn the digests at once, so later
// scans of this process pass the files over. A file that cannot be read
// keeps its row, unchecked. Returns one line for each file that stayed,
// "<path>: <why>", and the failure to write the list (rows then stay too).
struct TrustOutcome {
  std::vector<std::string> stayed;
  services::Status written;
};
TrustOutcome TrustCheckedDetections(DetectionRows& rows, const std::function<void(const std::string&)>& status);

// Sets each checked row's object back to normal attributes and removes the
// row, whether or not the change worked.
void NormalizeCheckedHidden(ResultRows& rows);

}  // namespace scanner
