#include "platform/Journal.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <syslog.h>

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

// The journal's client library, loaded on the first entry rather than linked:
// a scan that logs nothing does not pay for loading it and the libraries it
// pulls in at every start. Null where the library is missing.
using SendVector = int (*)(const struct iovec*, int);
SendVector JournalSender() {
  static const SendVector send = []() -> SendVector {
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // Kept loaded for the life of the process: the pointer is used from then on.
    return reinterpret_cast<SendVector>(dlsym(library, "sd_journal_sendv"));
  }();
  return send;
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
  const SendVector send = JournalSender();
  if (send != nullptr && send(parts.data(), static_cast<int>(parts.size())) == 0) return true;
  SendToSyslog(priority, fields);
  return false;
}

}  // namespace platform
