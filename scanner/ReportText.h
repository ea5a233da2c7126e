// The scan report's text: a header when a scan run starts and a summary when
// it ends. Lines end with CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "services/Clock.h"

namespace scanner {

// The date, the location (when it names a folder) and the start time.
std::string ReportHeader(const std::string& location, services::Clock& clock);

struct SummaryFacts {
  bool scanMemoryOn = false;
  int32_t scannedProcessCount = 0;
  int32_t scannedCount = 0;
  int32_t inaccessibleCount = 0;
  int32_t mainDetectionRows = 0;
  bool cancelRequested = false;
  // Why the registry phase read nothing (its store failed); empty otherwise.
  std::string registryProblem;
};

// The finish time, the counts and whether the scan was completed.
std::string ReportSummary(const SummaryFacts& facts, services::Clock& clock);

}  // namespace scanner
