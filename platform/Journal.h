// The system journal: one structured entry per call.
//
// Where a journal runs (its socket answers), the entry goes there with every
// field; elsewhere it goes to syslog(3) as MESSAGE followed by the other
// fields as NAME=value words, under the identifier of SYSLOG_IDENTIFIER.
// Thread-safe. Failures are not reported: logging never stops the caller.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct JournalField {
  std::string name;   // upper-case letters, digits and "_", as the journal wants
  std::string value;
};

// syslog's numbering: 3 error, 4 warning, 5 notice, 6 info.
inline constexpr int kPriorityWarning = 4;
inline constexpr int kPriorityNotice = 5;

// Sends MESSAGE, PRIORITY and `fields`. True when the journal took it,
// false when it went to syslog instead.
bool SendToJournal(int priority, const std::vector<JournalField>& fields);

}  // namespace platform
