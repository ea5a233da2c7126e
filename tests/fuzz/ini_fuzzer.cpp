// libFuzzer target: INI files (autorun.inf), read for the keys the autorun
// scan asks for, and as an .ini file checked by the INI script heuristic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/ScanTarget.h"
#include "engine/clsHeuristic.h"
#include "engine/mINFFileReader.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = quelm::fuzz::Bytes(data, size);
  for (const char* key : {"shell\\open\\Command", "shell\\explore\\Command", "shellexecute", "open", "icon"}) {
    for (size_t buffer : {size_t{0}, size_t{1}, size_t{255}}) {
      const std::string value = mINFFileReader::ReadIniValueFromText("autorun", key, buffer, text);
      if (value.size() + 1 > (buffer == 0 ? 1 : buffer)) std::abort();
    }
  }
  // A section or key name taken from the input itself.
  const auto [section, afterSection] = quelm::fuzz::SplitAtNul(text);
  const auto [key, body] = quelm::fuzz::SplitAtNul(afterSection);
  (void)mINFFileReader::ReadIniValueFromText(section, key, 255, body);
  const engine::ScanTarget file("/fuzz/desktop.ini", fs::ByteSource::OfBytes(text));
  std::string name;
  (void)clsHeuristic::IsHeuristicSCRIPT(file, &name);
  return 0;
}
