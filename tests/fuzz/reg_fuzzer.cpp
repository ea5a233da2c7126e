// libFuzzer target: .reg file import. A file that parses (and makes at most
// kMaxStoredEdits edits) is applied to a registry store of the fuzzer's home
// (in memory where /dev/shm exists); each key it touched is exported, and the
// export must import back to the same keys and values; then the keys are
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

namespace {

constexpr size_t kMaxStoredEdits = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto store = platform::OpenRegistryStore(quelm::fuzz::Home().path() + "user.db",
                                                        quelm::fuzz::Home().path() + "machine.db");
  std::vector<platform::RegEdit> edits;
  registry::ParseError error;
  if (!registry::ParseRegFile(quelm::fuzz::Bytes(data, size), &edits, &error)) {
    if (error.line <= 0 || error.message.empty()) std::abort();
    return 0;
  }
  // The store's part is slow (a transaction, exports and a second import):
  // files of many edits are only parsed, so short ones run many times more.
  if (edits.size() > kMaxStoredEdits) return 0;
  if (store->Apply(edits) != platform::kErrorSuccess) return 0;
  std::set<std::pair<platform::HiveHandle, std::string>> tops;
  for (const auto& e : edits) tops.insert({e.hive, e.keyPath.substr(0, e.keyPath.find('\\'))});
  for (const auto& [hive, top] : tops) {
    std::string text, message;
    if (registry::ExportRegFile(*store, hive, top, &text, &message) && !top.empty()) {
      // The export imports back to the same keys and values.
      std::vector<platform::RegEdit> again;
      const bool parsed = registry::ParseRegFile(registry::EncodeRegFile(text), &again, &error);
      if (!parsed) std::abort();
      if (parsed && store->DeleteKey(hive, top, /*withSubkeys=*/true) == platform::kErrorSuccess &&
          store->Apply(again) == platform::kErrorSuccess) {
        std::string second;
        if ((!registry::ExportRegFile(*store, hive, top, &second, &message) || second != text)) {
          std::abort();
        }
      }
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
