// libFuzzer target: the PE header reader, the Advanced Deep Scan, the icon
// resource reader and decoders, and the whole pipeline on arbitrary bytes. Any crash, leak, sanitizer report or hang is a
// finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "engine/DeepScan.h"
#include "engine/IconFingerprint.h"
#include "engine/mEngine.h"
#include "engine/mPE.h"
#include "signatures/mInternalDatabase.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = [] {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/quelmav-fuzz-" + std::to_string(::getpid()) + ".exe";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = [] {
    mInternalDatabase::LoadDatabases();
    return true;
  }();
  (void)loaded;
  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const mEngine::ScanTarget target(ScratchFile());
  (void)mPE::ReadHeaders(target);
  std::string name, type;
  (void)mEngine::DeepScanPE(target, &name, &type);
  (void)mEngine::HasStrippedImageFlags(target);
  (void)mUnicode::IconFingerprintOf(target);
  mEngine::ScanState state;
  mEngine::SilentReport report;
  (void)mEngine::ScanFile(ScratchFile(), true, state, report);
  return 0;
}
