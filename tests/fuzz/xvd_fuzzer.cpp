// libFuzzer target: the user signature files MD5.xvd and KT9.xvd (the input's
// text up to its first NUL, and after it), loaded into the tables as at
// start-up from the program data folder of the fuzzer's home.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/StateRoot.h"
#include "signatures/mExternalDatabaseHandler.h"
#include "signatures/mInternalDatabase.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void Write(mExternalDatabaseHandler::Database which, const std::string& bytes) {
  std::ofstream out(mExternalDatabaseHandler::DatabasePath(which), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mExternalDatabaseHandler::Database;
  static const auto empty = [] {
    (void)quelm::fuzz::Home();
    platform::EnsurePrivateFolder(platform::ProgramDataFolder());
    return mInternalDatabase::BuildTables({}, {});
  }();
  const auto [md5, kt9] = quelm::fuzz::SplitAtNul(quelm::fuzz::Bytes(data, size));
  Write(Database::MD5, md5);
  Write(Database::KT9, kt9);
  mInternalDatabase::UnloadDatabases();
  mInternalDatabase::LoadDatabases();
  const auto tables = mInternalDatabase::Databases();
  // Every record of a file is in its table, after the shipped rows, and
  // each checksum is found at or before its own row.
  const size_t md5Rows = tables->MD5Signatures.size() - empty->MD5Signatures.size();
  const size_t kt9Rows = tables->CRCSignatures.size() - empty->CRCSignatures.size();
  if (md5Rows != mExternalDatabaseHandler::ParseDatabaseText(md5).size() ||
      kt9Rows != mExternalDatabaseHandler::ParseDatabaseText(kt9).size()) {
    std::abort();
  }
  for (const auto* table : {&tables->MD5Signatures, &tables->CRCSignatures}) {
    for (size_t i = 0; i < table->size(); ++i) {
      const auto at = table->FindChecksum(table->Row(i + 1).Checksum);
      if (!at || *at < 1 || *at > i + 1) std::abort();
    }
  }
  (void)mInternalDatabase::DetectionListRows(*tables);
  return 0;
}
