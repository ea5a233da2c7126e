// What the single-file pipeline decided for one file.
#pragma once

#include <string>

namespace engine {

// The detection: name, size in whole kilobytes (as text), type and method.
struct ScanResult {
  std::string ThreatName;
  std::string ThreatSize;
  std::string ThreatType;
  std::string ScanMethod;
};

struct Verdict {
  enum class Kind {
    Skipped,       // on the skip list: not examined (counts as scanned)
    Inaccessible,  // could not be opened
    Clean,         // examined, nothing found
    Detected,      // examined, `result` names the threat
  };
  Kind kind = Kind::Clean;
  ScanResult result;  // set when Detected

  bool detected() const { return kind == Kind::Detected; }
};

}  // namespace engine
