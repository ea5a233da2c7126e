// One hive file of an attached Windows installation, read and changed through
// libhivex. Internal to hives/: the store (HiveStore.cpp) routes keys to it.
//
// Reading maps the file read-only on first use and never changes it. A change
// goes through a write: BeginWrite checks that the hive may be changed (it
// reads cleanly, Windows closed it cleanly, its volume and folder take
// writes) and loads it for changing; Prepare keeps a backup of the original
// (the first time in this object's life), writes the changed hive to a new
// file beside it and flushes that to the disk; Publish renames it over the
// original; Abandon drops the changes. Until Publish the original is
// untouched. A hive found damaged is never changed.
//
// Lookups by name keep, while reading, the nodes of the last path found and
// name indexes of the most recently searched keys with many subkeys, so
// that walking or querying a large hive does not search a long subkey list
// again for every name (libhivex searches subkeys one by one). The indexes
// are bounded to about 64k names (some 6 MB).
//
// Not thread-safe: the store serialises all calls.
#pragma once

#include <hivex.h>

#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hives {

class HiveFile {
 public:
  explicit HiveFile(std::string path);
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  const std::string& path() const { return path_; }

  // The handle to read through: while a write is open, the one being
  // changed. Null when the file cannot be read (Problem() says why).
  hive_h* Handle();

  // The node at `parts` below the root, names matched ignoring ASCII case:
  // kErrorSuccess, kErrorFileNotFound, or kErrorBadDb when the hive cannot
  // be read or is damaged on the way.
  long Find(const std::vector<std::string>& parts, hive_node_h* node);

  // Notes that the key at `parts` could not be read for damage, for
  // Problem(); returns kErrorBadDb.
  long Damaged(const std::vector<std::string>& parts);

  // Why the hive cannot be read (or was found damaged); else why it cannot
  // be changed (the reason a write was last refused, or what a check
  // without writing finds); else empty.
  std::string Problem();
  // Why the hive cannot be read at all (opened, its root key found), or
  // was found damaged; else empty.
  std::string ReadProblem();

  // Refuses the open write with a reason that Problem() then reports.
  long Refuse(const std::string& why);

  long BeginWrite();
  bool writing() const { return writer_ != nullptr; }
  long Prepare();
  long Publish();
  void Abandon();

  // The backup made of the original in this object's life, or empty.
  const std::string& backup() const { return backup_; }

 private:
  void OpenReader();
  void CloseReader();
  // Why the hive may not be changed, found without writing; empty when none.
  std::string WriteBlocker();
  std::string CannotWrite(const std::string& what);
  long MakeBackup();
  long Child(hive_h* h, hive_node_h parent, const std::string& folded, hive_node_h* child);

  struct ChildIndex {
    hive_node_h parent = 0;
    std::unordered_map<std::string, hive_node_h> byName;  // folded name -> node
  };

  std::string path_;
  std::string temp_;
  hive_h* reader_ = nullptr;
  hive_h* writer_ = nullptr;
  bool opened_ = false;
  std::string readProblem_;
  std::string damage_;
  std::string writeProblem_;
  std::string backup_;
  bool tempMade_ = false;
  std::vector<std::pair<std::string, hive_node_h>> lastPath_;  // folded parts and their nodes
  std::list<ChildIndex> indexes_;                              // most recently used first
  size_t indexedNames_ = 0;
};

// After a libhivex call that returned nothing, with errno cleared before it:
// whether it failed on the hive's structure rather than finding nothing.
bool HiveDamaged();

}  // namespace hives
