/*
 * Gives the program its registry access through one shared store, opened lazily from the user and
 * machine files with baseline values parsed from an embedded .reg file. UseStore can set another
 * store in its place. Every read and write picks its store through StoreFor, which sends the
 * program's own HKCU key to the shared store and everything else to the in-place store when one is
 * set. The helpers then turn raw bytes into numbers and texts under fixed size limits, refusing
 * data or names too large for those limits. One mutex guards both store pointers.
 */
#include "registry/mRegistry.h"

#include <mutex>
#include <vector>

#include "platform/StateRoot.h"
#include "registry/RegFile.h"
#include "services/TextCase.h"
#include "signatures/EmbeddedData.h"

namespace mRegistry {
namespace {

using platform::RegValue;

std::mutex g_storeMutex;
std::shared_ptr<platform::RegistryStore> g_store;
std::shared_ptr<platform::RegistryStore> g_inPlace;  // see UseStore

// The clean-installation values, from the embedded baseline registry file.
std::vector<platform::RegEdit> BaselineEdits() {
  std::vector<platform::RegEdit> edits;
  registry::ParseError error;
  // A baseline that fails to parse gives no edits at all rather than a partial list.
  if (!registry::ParseRegFile(std::string(signatures::RegistryBaselineData()), &edits, &error)) return {};
  return edits;
}

bool IsProgramKey(HiveHandle hive, const std::string& keyPath) {
  if (hive != platform::kHiveCurrentUser) return false;
  const std::string own = services::AsciiLower(kProgramKey);
  const std::string key = services::AsciiLower(keyPath);
  // Case-insensitive prefix match on whole components: were kProgramKey "A\B", then "a\b" and
  // "A\B\C" would match but "A\BC" would not.
  return key.compare(0, own.size(), own) == 0 && (key.size() == own.size() || key[own.size()] == '\\');
}

std::optional<RegValue> Query(HiveHandle hive, const std::string& keyPath, const std::string& valueName) {
  RegValue v;
  if (StoreFor(hive, keyPath)->QueryValue(hive, keyPath, valueName, &v) != platform::kErrorSuccess) {
    return std::nullopt;
  }
  return v;
}

std::string CutAtZero(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

std::shared_ptr<platform::RegistryStore> Store() {
  std::lock_guard lock(g_storeMutex);
  // The store is opened on first use and again after ReopenStore, while callers that already hold
  // the old pointer keep using it.
  if (!g_store) {
    g_store = platform::OpenRegistryStore(platform::UserRegistryFile(), platform::MachineRegistryFile(), BaselineEdits);
  }
  return g_store;
}

void ReopenStore() {
  std::lock_guard lock(g_storeMutex);
  g_store.reset();
}

std::shared_ptr<platform::RegistryStore> UseStore(std::shared_ptr<platform::RegistryStore> store) {
  std::lock_guard lock(g_storeMutex);
  // Returns the store that was in place before, and passing null removes the override.
  std::swap(g_inPlace, store);
  return store;
}

std::shared_ptr<platform::RegistryStore> StoreFor(HiveHandle hive, const std::string& keyPath) {
  {
    std::lock_guard lock(g_storeMutex);
    // The lock is released before Store(), which takes the same non-recursive mutex.
    if (g_inPlace && !IsProgramKey(hive, keyPath)) return g_inPlace;
  }
  return Store();
}

bool KeyExists(HiveHandle hive, const std::string& keyPath) {
  return StoreFor(hive, keyPath)->OpenKey(hive, keyPath) == platform::kErrorSuccess;
}

bool ValueExists(HiveHandle hive, const std::string& keyPath, const std::string& valueName) {
  return Query(hive, keyPath, valueName).has_value();
}

long DeleteValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName) {
  const auto store = StoreFor(hive, keyPath);
  // A nonzero code from OpenKey, such as a missing key, is returned as is and nothing is deleted.
  if (long rc = store->OpenKey(hive, keyPath)) return rc;
  return store->DeleteValue(hive, keyPath, valueName);
}

long DeleteKey(HiveHandle hive, const std::string& keyPath) {
  const auto store = StoreFor(hive, keyPath);
  if (long rc = store->OpenKey(hive, keyPath)) return rc;
  // The key is deleted without its subkeys.
  return store->DeleteKey(hive, keyPath, /*withSubkeys=*/false);
}

std::optional<int32_t> DwordOf(const RegValue& v) {
  // Shorter data is zero-extended and read little-endian, so bytes 2C 01 give 300 and FF FF FF FF
  // gives -1.
  if (v.data.size() > kDwordBufferSize) return std::nullopt;
  uint32_t n = 0;
  for (size_t i = 0; i < v.data.size(); ++i) n |= uint32_t{static_cast<unsigned char>(v.data[i])} << (8 * i);
  return static_cast<int32_t>(n);
}

std::optional<std::string> StringOf(const RegValue& v) {
  if (v.data.size() >= kStringBufferSize) return std::nullopt;
  // The data is laid into a space-filled buffer of kStringBufferSize and cut at the first zero. So
  // "ab\0" gives "ab", while data with no zero keeps the padding spaces up to the buffer size.
  std::string buffer(kStringBufferSize, ' ');
  buffer.replace(0, v.data.size(), v.data);
  return CutAtZero(buffer);
}

std::optional<int32_t> ReadDWORD(HiveHandle hive, const std::string& keyPath, const std::string& valueName) {
  const auto v = Query(hive, keyPath, valueName);
  return v ? DwordOf(*v) : std::nullopt;
}

std::optional<std::string> ReadString(HiveHandle hive, const std::string& keyPath, const std::string& valueName) {
  const auto v = Query(hive, keyPath, valueName);
  return v ? StringOf(*v) : std::nullopt;
}

long WriteDWORD(HiveHandle hive, const std::string& keyPath, const std::string& valueName, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                         static_cast<char>(u >> 24)};
  return StoreFor(hive, keyPath)->SetValue(hive, keyPath, valueName, platform::kRegDword, std::string(bytes, 4));
}

long WriteString(HiveHandle hive, const std::string& keyPath, const std::string& valueName, const std::string& text) {
  return StoreFor(hive, keyPath)->SetValue(hive, keyPath, valueName, platform::kRegSz, text);
}

std::string FormatValuePath(HiveHandle hive, const std::string& keyPath, const std::string& valueName) {
  const std::string joined = std::string(platform::HiveName(hive)) + "\\" + keyPath + "\\" +
                             (valueName.empty() ? std::string("(Default)") : valueName);
  std::string out;
  for (size_t i = 0; i < joined.size(); ++i) {
    out += joined[i];
    // Each doubled backslash collapses to one, so an empty key path gives "<hive>\(Default)" with
    // a single separator.
    if (joined[i] == '\\' && i + 1 < joined.size() && joined[i + 1] == '\\') ++i;
  }
  return out;
}

std::string ShowRead(const std::optional<int32_t>& value) {
  return value ? std::to_string(*value) : std::string(kErrorMarker);
}

std::string ShowRead(const std::optional<std::string>& value) { return value ? *value : std::string(kErrorMarker); }

long EnumKeyName(HiveHandle hive, const std::string& keyPath, uint32_t index, std::string* name) {
  std::string full;
  if (long rc = StoreFor(hive, keyPath)->EnumKey(hive, keyPath, index, &full)) return rc;
  // A name at or over kEnumNameBufferSize is refused with kErrorMoreData, and a shorter one is cut
  // at its first zero.
  if (full.size() >= kEnumNameBufferSize) return platform::kErrorMoreData;
  *name = CutAtZero(full);
  return platform::kErrorSuccess;
}

long EnumValueName(HiveHandle hive, const std::string& keyPath, uint32_t index, std::string* name,
                   uint32_t* type) {
  RegValue v;
  if (long rc = StoreFor(hive, keyPath)->EnumValue(hive, keyPath, index, &v)) return rc;
  if (v.name.size() >= kEnumNameBufferSize) return platform::kErrorMoreData;
  *name = CutAtZero(v.name);
  *type = v.type;
  return platform::kErrorSuccess;
}

}  // namespace mRegistry
