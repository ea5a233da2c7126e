// The registry store: keys and typed values kept in two SQLite databases, one
// for the user part (HKEY_CURRENT_USER) and one for the machine part (every
// other hive).
//
// Keys and value names compare ignoring letter case (ASCII) and keep the case
// they were created with. Enumeration follows creation order. Several
// processes may read and write at once: writes are serialised by the
// database, and a busy database is waited for up to a few seconds.
//
// Results are Windows error codes (kErrorSuccess on success), so the layers
// above can hand them on unchanged. A store file that is corrupt, of another
// format or unreadable is never rewritten: every operation on its part fails
// with kErrorBadDb. A part whose file cannot be written (the machine part for
// a user without administrator rights) reads normally and fails writes with
// kErrorAccessDenied. All SQL is parameterised; names never reach SQL text.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using HiveHandle = uint32_t;

inline constexpr HiveHandle kHiveClassesRoot = 0x80000000u;
inline constexpr HiveHandle kHiveCurrentUser = 0x80000001u;
inline constexpr HiveHandle kHiveLocalMachine = 0x80000002u;
inline constexpr HiveHandle kHiveUsers = 0x80000003u;
inline constexpr HiveHandle kHivePerformanceData = 0x80000004u;
inline constexpr HiveHandle kHiveCurrentConfig = 0x80000005u;
inline constexpr HiveHandle kHiveDynData = 0x80000006u;

inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorInvalidHandle = 6;
inline constexpr long kErrorBadPathname = 161;
inline constexpr long kErrorBusy = 170;
inline constexpr long kErrorMoreData = 234;
inline constexpr long kErrorNoMoreItems = 259;
inline constexpr long kErrorBadDb = 1009;

// Value types, with the Windows numbering.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

struct RegValue {
  std::string name;
  uint32_t type = kRegNone;
  std::string data;  // raw bytes; texts are UTF-8
};

// One change of a batch (see RegistryStore::Apply).
struct RegEdit {
  enum class Kind { CreateKey, SetValue, DeleteValue, DeleteTree };
  Kind kind = Kind::CreateKey;
  HiveHandle hive = 0;
  std::string keyPath;
  std::string valueName;  // SetValue, DeleteValue
  uint32_t type = kRegNone;  // SetValue
  std::string data;          // SetValue
};

// Edits applied as they come (see RegistryStore::BeginBatch). Destroying a
// batch that was not committed undoes every edit it took.
class RegBatch {
 public:
  virtual ~RegBatch() = default;
  // Applies one edit; a failure's code, after which the batch takes no more.
  virtual long Add(const RegEdit& edit) = 0;
  virtual long Commit() = 0;
};

// A key met by RegistryStore::WalkTree: its path below the hive and its
// values in creation order. Returning false ends the walk.
using KeyVisitor = std::function<bool(const std::string& keyPath, const std::vector<RegValue>& values)>;

// Key paths are the parts below the hive separated by "\"; a trailing "\" is
// tolerated and the empty path names the hive itself. Any other empty part
// gives kErrorBadPathname.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // Visits the key and every key below it, depth first: a key, then each of
  // its subkeys' trees in creation order. The keys waiting their turn are
  // held on a list, not on the call stack, so any depth can be walked; each
  // key costs the same whatever its depth. `visit` may use the store.
  virtual long WalkTree(HiveHandle hive, const std::string& keyPath, const KeyVisitor& visit);

  // kErrorSuccess when the key exists.
  virtual long OpenKey(HiveHandle hive, const std::string& keyPath) = 0;
  // Creates the key and its missing parents.
  virtual long CreateKey(HiveHandle hive, const std::string& keyPath) = 0;
  virtual long QueryValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName,
                          RegValue* out) = 0;
  // Creates the key when missing; an existing value keeps its name's case.
  virtual long SetValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName, uint32_t type,
                        const std::string& data) = 0;
  virtual long DeleteValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName) = 0;
  // Without withSubkeys a key that has subkeys is refused (kErrorAccessDenied),
  // as is the hive itself.
  virtual long DeleteKey(HiveHandle hive, const std::string& keyPath, bool withSubkeys) = 0;
  // The name of the index-th subkey, or kErrorNoMoreItems past the last one.
  virtual long EnumKey(HiveHandle hive, const std::string& keyPath, uint32_t index, std::string* name) = 0;
  // The index-th value (name, type and data), or kErrorNoMoreItems.
  virtual long EnumValue(HiveHandle hive, const std::string& keyPath, uint32_t index, RegValue* out) = 0;
  // Applies the edits in order, all or nothing for each part of the store.
  // Every part the edits touch is checked for writability before any write.
  // Deleting a missing value or key is not an error here.
  virtual long Apply(const std::vector<RegEdit>& edits) = 0;
  // Apply for edits that come one at a time (a file being read): the same
  // all or nothing, without holding the edits. While the batch lives, other
  // writers of this process wait for it.
  virtual std::unique_ptr<RegBatch> BeginBatch();

  // A sentence describing why the part holding `hive` fails (corrupt file,
  // unreadable file), or empty when it is healthy.
  virtual std::string Problem(HiveHandle hive) = 0;
};

// The edits a new store starts with; asked for only when a part is created,
// so opening existing files never pays for making them.
using SeedSource = std::function<std::vector<RegEdit>()>;

// Opens the store at the given database files (missing files are created when
// their folder can be made). A part created now receives the `seed` edits of
// its hives in the same transaction that creates it, so no process ever sees
// it unseeded.
std::shared_ptr<RegistryStore> OpenRegistryStore(const std::string& userFile, const std::string& machineFile,
                                                 SeedSource seed = {});

// A key or value name folded for comparison: Unicode's simple upper-case
// mapping of each character of the Basic Multilingual Plane, as Windows
// compares names ("Ärger" and "ärger" are one name). Bytes that are not
// UTF-8 are kept as they are.
std::string FoldName(const std::string& name);

// The canonical hive name ("HKEY_LOCAL_MACHINE"), or empty for an unknown handle.
const char* HiveName(HiveHandle hive);

}  // namespace platform
