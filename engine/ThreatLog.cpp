/*
 * Turns detections and actions into structured journal entries and writes them either to the
 * system journal or to a sink set by SetThreatLogSink; the sink is swapped and read under one
 * mutex.
 */
#include "engine/ThreatLog.h"

#include <mutex>

#include "registry/mRegistry.h"
#include "settings/Settings.h"

namespace engine {
namespace {

std::mutex g_mutex;
ThreatLogSink g_sink;

// Any action whose text contains "failed" counts as failed, which raises its priority to warning.
bool Failed(const ThreatRecord& r) { return r.action.find("failed") != std::string::npos; }

}  // namespace

int ThreatLogPriority(const ThreatRecord& record) {
  return record.action == kActionDetected || Failed(record) ? platform::kPriorityWarning : platform::kPriorityNotice;
}

std::vector<platform::JournalField> ThreatLogFields(const ThreatRecord& r) {
  const std::string what = r.threat + " [" + r.type + "]";
  const std::string message = r.action == kActionDetected
                                  ? what + " detected in " + r.path + (r.method.empty() ? "" : " by " + r.method)
                                  : what + " in " + r.path + ": " + r.action;
  return {{"MESSAGE", message},          {"QUELMAV_THREAT", r.threat}, {"QUELMAV_TYPE", r.type},
          {"QUELMAV_METHOD", r.method},  {"QUELMAV_PATH", r.path},     {"QUELMAV_ACTION", r.action},
          {"SYSLOG_IDENTIFIER", "quelmav"}};
}

void LogThreat(const ThreatRecord& record) {
  const auto on = mRegistry::ReadDWORD(settings::kSettingsHive, settings::SettingsKey, kSystemJournalValue);
  // A missing value leaves logging on; only an explicit 0 turns it off.
  if (on && *on == 0) return;
  const int priority = ThreatLogPriority(record);
  const auto fields = ThreatLogFields(record);
  // The sink is copied under the lock and called outside it, so a slow sink does not block
  // SetThreatLogSink or other threads' logging.
  ThreatLogSink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(priority, fields);
  } else {
    platform::SendToJournal(priority, fields);
  }
}

void SetThreatLogSink(ThreatLogSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace engine
