// libFuzzer target: the PE header reader, the Advanced Deep Scan, the icon
// resource reader and decoders, and the whole pipeline on arbitrary bytes.
// Any crash, leak, sanitizer report or hang is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/DeepScan.h"
#include "engine/IconFingerprint.h"
#include "engine/mEngine.h"
#include "engine/mPE.h"
#include "signatures/mInternalDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const settings::Settings everything;
  static const engine::ScanContext ctx = [] {
    mInternalDatabase::LoadDatabases();
    return engine::ScanContext(everything, mInternalDatabase::Databases());
  }();
  const engine::ScanTarget target(
      "/fuzz.exe", fs::ByteSource::OfBytes(std::string(reinterpret_cast<const char*>(data), size)));
  (void)mPE::ReadHeaders(target.bytes());
  std::string name, type;
  (void)mEngine::DeepScanPE(target, ctx.tables(), &name, &type);
  (void)mEngine::HasStrippedImageFlags(target.bytes());
  (void)engine::IconFingerprint(target.bytes());
  (void)mEngine::ScanFile(target, ctx);
  return 0;
}
