// The program's one door to the registry: single values and keys.
//
// Each operation opens the key, does one thing and returns a plain result:
// a Windows error code (0 for success), a flag, or a value that is absent
// when nothing could be read. Nothing here throws or shows a message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/RegistryStore.h"

namespace mRegistry {

using platform::HiveHandle;

inline constexpr HiveHandle HKEY_CLASSES_ROOT = platform::kHiveClassesRoot;
inline constexpr HiveHandle HKEY_CURRENT_USER = platform::kHiveCurrentUser;
inline constexpr HiveHandle HKEY_LOCAL_MACHINE = platform::kHiveLocalMachine;
inline constexpr HiveHandle HKEY_USERS = platform::kHiveUsers;
inline constexpr HiveHandle HKEY_PERFORMANCE_DATA = platform::kHivePerformanceData;
inline constexpr HiveHandle HKEY_CURRENT_CONFIG = platform::kHiveCurrentConfig;
inline constexpr HiveHandle HKEY_DYN_DATA = platform::kHiveDynData;

// The text shown where a read failed.
inline constexpr const char* kErrorMarker = "Error";

// The size of the read buffers: a text needs fewer than kStringBufferSize
// bytes, a number at most kDwordBufferSize.
inline constexpr size_t kStringBufferSize = 255;
inline constexpr size_t kDwordBufferSize = 4;
// Enumerated names must be shorter than this; a longer one ends the listing.
inline constexpr size_t kEnumNameBufferSize = 255;

// The process's registry store at the state root's locations, opened on
// first use. A part created by this opening starts with the values of a
// clean installation for every value the registry scan expects.
std::shared_ptr<platform::RegistryStore> Store();

// Drops the process's store, so the next Store() opens the files named by
// the state root at that time (after QUELMAV_HOME changed).
void ReopenStore();

// The program's own key under HKEY_CURRENT_USER (its options).
inline constexpr const char* kProgramKey = "Software\\QuelmAntivirus";

// Puts `store` (the registry of an attached Windows installation) in place
// of the process's store for every operation below, except on the program's
// own key and its subkeys, which stay in the process's store: the program's
// options belong to this machine. Null puts the process's store back.
// Returns the store that was in place (null: the process's).
std::shared_ptr<platform::RegistryStore> UseStore(std::shared_ptr<platform::RegistryStore> store);

// UseStore for the object's life: the store in place before comes back.
class StoreInUse {
 public:
  explicit StoreInUse(std::shared_ptr<platform::RegistryStore> store) : previous_(UseStore(std::move(store))) {}
  ~StoreInUse() { UseStore(std::move(previous_)); }
  StoreInUse(const StoreInUse&) = delete;
  StoreInUse& operator=(const StoreInUse&) = delete;

 private:
  std::shared_ptr<platform::RegistryStore> previous_;
};

// The store an operation on `hive` and `keyPath` acts on (see UseStore).
std::shared_ptr<platform::RegistryStore> StoreFor(HiveHandle hive, const std::string& keyPath);

bool KeyExists(HiveHandle hive, const std::string& keyPath);
// True when the value exists, whatever its type and size.
bool ValueExists(HiveHandle hive, const std::string& keyPath, const std::string& valueName);
long DeleteValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName);
// Deletes a key that has no subkeys. A missing key gives the open's code.
long DeleteKey(HiveHandle hive, const std::string& keyPath);

// The value's bytes (at most 4, zero-filled above) as a signed number of any
// type; nothing when the key or value is missing or the data is longer.
std::optional<int32_t> ReadDWORD(HiveHandle hive, const std::string& keyPath, const std::string& valueName);

// The value's bytes as text: the 255-byte buffer is filled with spaces, the
// data copied over it, and the text cut at the first zero byte, so data
// stored without a terminating zero comes back padded with spaces. Nothing
// when the key or value is missing or the data needs 255 bytes or more.
std::optional<std::string> ReadString(HiveHandle hive, const std::string& keyPath, const std::string& valueName);

// ReadDWORD and ReadString of a value already read.
std::optional<int32_t> DwordOf(const platform::RegValue& value);
std::optional<std::string> StringOf(const platform::RegValue& value);

// Write a REG_DWORD (4 bytes, little-endian) or a REG_SZ (the text's bytes,
// no terminating zero), creating missing keys along the path.
long WriteDWORD(HiveHandle hive, const std::string& keyPath, const std::string& valueName, int32_t value);
long WriteString(HiveHandle hive, const std::string& keyPath, const std::string& valueName, const std::string& text);

// "HKEY_CURRENT_USER\Software\...\Name"; "(Default)" for the empty name; an
// unknown hive gives an empty hive name. Every "\\" becomes "\" in one pass.
std::string FormatValuePath(HiveHandle hive, const std::string& keyPath, const std::string& valueName);

// The read result as users see it: the value, or "Error".
std::string ShowRead(const std::optional<int32_t>& value);
std::string ShowRead(const std::optional<std::string>& value);

// Enumeration by index, for the key scans. The name is cut at its first zero
// byte. A non-zero code (including a name too long for the 255-character
// buffer) ends the listing.
long EnumKeyName(HiveHandle hive, const std::string& keyPath, uint32_t index, std::string* name);
long EnumValueName(HiveHandle hive, const std::string& keyPath, uint32_t index, std::string* name,
                   uint32_t* type);

}  // namespace mRegistry
