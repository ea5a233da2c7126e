// The machine's registered owner and registered organization, as the
// system tools read and change them (on the registry store, or on the
// attached Windows installation's SOFTWARE hive while one is in use).
#pragma once

#include <optional>
#include <string>

#include "services/DialogService.h"

namespace mSystemProperties {

inline constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// A new value is at most this many characters long.
inline constexpr int kMaxLength = 63;

enum class Property { RegisteredOwner, RegisteredOrganization };

struct PropertyTexts {
  const char* valueName;  // "RegisteredOwner"
  const char* caption;    // "Registered Owner"
  const char* noun;       // "owner"
};
PropertyTexts TextsOf(Property property);

// The value as stored, or "Error" when it cannot be read.
std::string ReadProperty(Property property);

// Writes `newText` and reads it back. Nothing when `newText` is empty (no
// write); otherwise the message that reports the outcome: the value read
// back must equal the new text exactly, else the write failed.
std::optional<services::MessageRequest> ChangeProperty(Property property, const std::string& newText);

}  // namespace mSystemProperties
