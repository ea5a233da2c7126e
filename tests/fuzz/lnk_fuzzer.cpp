// libFuzzer target: shortcut (.lnk) files, read for the target path they
// store and checked by the shortcut heuristic. The link's bytes are given to
// the reader directly; the path it is told of is one writable file of the
// fuzzer's home, so the reader's write check passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/ScanTarget.h"
#include "engine/clsHeuristic.h"
#include "fs/mUnicode.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The link file the reader is told of; stops the run at once when even a
// well-formed link yields no target there (the fuzzer would test nothing).
std::string LinkPath() {
  const std::string path = quelm::fuzz::Home().WriteFile("drive/link.lnk", "");
  const std::string target = "E:\\RECYCLER\\x.exe";
  if (mUnicode::GetShortcutTarget(fs::ByteSource::OfBytes(quelm::test::ShortcutBytes(target)), path) != target) {
    std::abort();
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string linkPath = LinkPath();
  const fs::ByteSource link = fs::ByteSource::OfBytes(quelm::fuzz::Bytes(data, size));
  const std::string target = mUnicode::GetShortcutTarget(link, linkPath);
  if (target.find('\0') != std::string::npos || target.size() > 32767) std::abort();
  const engine::ScanTarget file(linkPath, fs::ByteSource::OfBytes(quelm::fuzz::Bytes(data, size)));
  std::string name;
  (void)clsHeuristic::IsHeuristicSCRIPT(file, &name);
  return 0;
}
