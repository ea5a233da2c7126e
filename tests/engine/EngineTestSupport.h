// Shared pieces of the engine tests: a sandbox with its own signature
// tables and default settings, and builders for test files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/ScanContext.h"
#include "fs/mLibrary.h"
#include "settings/Settings.h"
#include "registry/mRegistry.h"
#include "signatures/mInternalDatabase.h"
#include "tests/support/TempHome.h"

namespace quelm::test {

inline const std::string kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// A sandboxed state root whose tables hold the shipped rows plus the given
// user files; the settings are at their defaults for the test's life, except
// that the stored settings switch the memory phase of scan runs off: a test's
// scan run never looks at processes the test did not start.
class EngineSandbox : public TempHome {
 public:
  explicit EngineSandbox(const std::string& md5File = "", const std::string& kt9File = "") {
    mRegistry::WriteDWORD(mRegistry::HKEY_CURRENT_USER, settings::SettingsKey, "ScanMemory", 0);
    if (!md5File.empty()) WriteFile("MD5.xvd", md5File);
    if (!kt9File.empty()) WriteFile("KT9.xvd", kt9File);
    settings::CurrentSettings().ResetOptions();
    mInternalDatabase::UnloadDatabases();
    mInternalDatabase::LoadDatabases();
  }
  ~EngineSandbox() {
    settings::CurrentSettings().ResetOptions();
    mInternalDatabase::UnloadDatabases();
  }

  // A scan context over the process's settings record and the loaded tables.
  engine::ScanContext Context() const {
    return engine::ScanContext(settings::CurrentSettings(), mInternalDatabase::Databases());
  }
};

// A file key of these bytes, computed through a scratch file outside any
// sandbox.
template <typename KeyFn>
std::string KeyOf(const std::string& bytes, KeyFn key) {
  static int serial = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("quelmav-key-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string k = key(path.string());
  std::filesystem::remove(path);
  return k;
}
inline std::string Md5Of(const std::string& bytes) { return KeyOf(bytes, mLibrary::GetFileMD5); }
inline std::string SampledOf(const std::string& bytes) { return KeyOf(bytes, mLibrary::GetSampledChecksum); }

// A shell link whose local base path is `target`, laid out as the reader
// expects: item-ID list size at 76, link-info block at 78 + L with the
// base-path offset at its byte 16.
// A negative size makes a hostile link whose block would lie before the file.
inline std::string ShortcutBytes(const std::string& target, int16_t itemIdSize = 0) {
  const size_t block = 78 + static_cast<size_t>(itemIdSize > 0 ? itemIdSize : 0);
  std::string b(block + 28, '\0');
  b[0] = 'L';
  b[76] = static_cast<char>(itemIdSize & 0xFF);
  b[77] = static_cast<char>((itemIdSize >> 8) & 0xFF);
  b[block + 16] = 28;  // base path right after a 28-byte block
  return b + target + std::string(1, '\0') + "trailing data";
}

}  // namespace quelm::test
