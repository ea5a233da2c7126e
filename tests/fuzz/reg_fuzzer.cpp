// libFuzzer target: .reg file import. A file that parses is applied to a
// registry store of the fuzzer's home (in memory where /dev/shm exists), each
// key it touched is exported and the export parsed again; then the keys are
// deleted so every input starts from an empty store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "registry/RegFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto store = platform::OpenRegistryStore(quelm::fuzz::Home().path() + "user.db",
                                                        quelm::fuzz::Home().path() + "machine.db");
  std::vector<platform::RegEdit> edits;
  registry::ParseError error;
  if (!registry::ParseRegFile(quelm::fuzz::Bytes(data, size), &edits, &error)) {
    if (error.line <= 0 || error.message.empty()) std::abort();
    return 0;
  }
  if (store->Apply(edits) != platform::kErrorSuccess) return 0;
  std::set<std::pair<platform::HiveHandle, std::string>> tops;
  for (const auto& e : edits) tops.insert({e.hive, e.keyPath.substr(0, e.keyPath.find('\\'))});
  for (const auto& [hive, top] : tops) {
    std::string text, message;
    if (registry::ExportRegFile(*store, hive, top, &text, &message)) {
      std::vector<platform::RegEdit> again;
      (void)registry::ParseRegFile(registry::EncodeRegFile(text), &again, &error);
    }
    if (!top.empty()) {
      store->DeleteKey(hive, top, /*withSubkeys=*/true);
      continue;
    }
    // Values of the hive itself.
    platform::RegValue value;
    while (store->EnumValue(hive, "", 0, &value) == platform::kErrorSuccess &&
           store->DeleteValue(hive, "", value.name) == platform::kErrorSuccess) {
    }
  }
  return 0;
}
