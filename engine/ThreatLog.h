// Every detection and every action taken on a detected file, written to the
// system journal (platform/Journal.h) with structured fields, so that an
// organisation's log collection picks them up:
//
//   MESSAGE            one line for people
//   PRIORITY           4 (warning) for a detection and a failed action,
//                      5 (notice) for an action done
//   QUELMAV_THREAT, QUELMAV_TYPE, QUELMAV_METHOD, QUELMAV_PATH, QUELMAV_ACTION
//   SYSLOG_IDENTIFIER  "quelmav"
//
// The registry value `SystemJournal` under the settings key switches it off
// when it is 0 (missing or any other value: on). Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Journal.h"

namespace engine {

inline constexpr const char* kSystemJournalValue = "SystemJournal";
inline constexpr const char* kActionDetected = "detected";

struct ThreatRecord {
  std::string threat;
  std::string type;
  std::string method;
  std::string path;
  std::string action;  // kActionDetected, "deleted", "quarantined", "ignored", "process ended", ...
};

// The priority and fields of the entry for `record`.
int ThreatLogPriority(const ThreatRecord& record);
std::vector<platform::JournalField> ThreatLogFields(const ThreatRecord& record);

// Writes the entry unless the setting is off.
void LogThreat(const ThreatRecord& record);

// Where entries go instead of the journal (tests); an empty function puts
// the journal back.
using ThreatLogSink = std::function<void(int priority, const std::vector<platform::JournalField>& fields)>;
void SetThreatLogSink(ThreatLogSink sink);

}  // namespace engine
