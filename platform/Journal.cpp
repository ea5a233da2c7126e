#include "platform/Journal.h"

#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <mutex>

namespace platform {
namespace {

std::string ValueOf(const std::vector<JournalField>& fields, const std::string& name) {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return {};
}

void SendToSyslog(int priority, const std::vector<JournalField>& fields) {
  std::string line = ValueOf(fields, "MESSAGE");
  for (const auto& f : fields) {
    if (f.name != "MESSAGE" && f.name != "SYSLOG_IDENTIFIER") line += " " + f.name + "=" + f.value;
  }
  // openlog keeps the pointer it is given: the identifier must stay alive.
  static std::mutex mutex;
  static std::string identifier;
  std::lock_guard lock(mutex);
  identifier = ValueOf(fields, "SYSLOG_IDENTIFIER");
  openlog(identifier.empty() ? nullptr : identifier.c_str(), LOG_PID, LOG_USER);
  syslog(LOG_USER | priority, "%s", line.c_str());
  closelog();
}

}  // namespace

bool SendToJournal(int priority, const std::vector<JournalField>& fields) {
  std::vector<std::string> lines;
  lines.reserve(fields.size() + 1);
  lines.push_back("PRIORITY=" + std::to_string(priority));
  for (const auto& f : fields) lines.push_back(f.name + "=" + f.value);
  std::vector<iovec> parts;
  parts.reserve(lines.size());
  for (auto& l : lines) parts.push_back({l.data(), l.size()});
  if (sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) == 0) return true;
  SendToSyslog(priority, fields);
  return false;
}

}  // namespace platform
