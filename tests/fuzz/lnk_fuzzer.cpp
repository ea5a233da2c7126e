// libFuzzer target: shortcut (.lnk) files, read for the target path they
// store and checked by the shortcut heuristic. The link's bytes are given to
// the reader directly; the path it is told of is one writable file of the
// fuzzer's home, so the reader's write check passes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/ScanTarget.h"
#include "engine/clsHeuristic.h"
#include "fs/mUnicode.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string linkPath = quelm::fuzz::Home().WriteFile("drive/link.lnk", "");
  const fs::ByteSource link = fs::ByteSource::OfBytes(quelm::fuzz::Bytes(data, size));
  const std::string target = mUnicode::GetShortcutTarget(link, linkPath);
  if (target.find('\0') != std::string::npos || target.size() > 32767) std::abort();
  const engine::ScanTarget file(linkPath, fs::ByteSource::OfBytes(quelm::fuzz::Bytes(data, size)));
  std::string name;
  (void)clsHeuristic::IsHeuristicSCRIPT(file, &name);
  return 0;
}
