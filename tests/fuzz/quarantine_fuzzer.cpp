// libFuzzer target: the header of a quarantine container, read as the
// quarantine list reads every file of its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quarantine/mQuarantine.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = quelm::fuzz::MemoryFile(quelm::fuzz::Bytes(data, size));
  const auto entry = mQuarantine::ReadQuarantineHeader(path);
  if (!entry) return 0;
  // The four texts come from the header window and hold no NUL.
  const size_t total = entry->ThreatCode.size() + entry->ThreatType.size() + entry->DateTime.size() +
                       entry->SourceOrigin.size();
  if (total > mQuarantine::kHeaderWindow || entry->QuarantinePath != path) std::abort();
  for (const std::string* text : {&entry->ThreatCode, &entry->ThreatType, &entry->DateTime, &entry->SourceOrigin}) {
    if (text->find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
