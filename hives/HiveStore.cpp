/*
 * Serves the hive files of a mounted Windows installation as a registry store. Resolve turns a
 * predefined hive and key path into places, each a HiveFile with the parts below its root. Reads
 * search those places in order, and changes run through Change, which counts a generation and
 * commits every touched file together through a Batch. WindowsInstallation::Open finds the
 * SOFTWARE and SYSTEM hives and each profile's NTUSER.DAT and optional UsrClass.dat, and fails
 * when a machine hive cannot be read. Store gives out one HiveStore per folded user name; all of
 * them share one InstallationHives, whose mutex serialises every call.
 */
#include "hives/HiveStore.h"

#include <hivex.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "hives/HiveFile.h"
#include "hives/RegfFormat.h"
#include "hives/WindowsPaths.h"
#include "platform/FileSystem.h"
#include "services/TextCase.h"
#include "services/Utf16.h"

namespace hives {

// The hive files of one installation. Calls on any of its stores hold
// `mutex`; `generation` counts the changes, so that a store's lists of
// enumerated handles (valid for one reading of a hive) are dropped after a
// change made through another store.
struct InstallationHives {
  struct Profile {
    std::unique_ptr<HiveFile> user;
    std::unique_ptr<HiveFile> classes;  // null without a UsrClass.dat
  };
  std::mutex mutex;
  std::string mountRoot;
  std::unique_ptr<HiveFile> software;
  std::unique_ptr<HiveFile> system;
  // Keyed by the folded name, so names that differ only in ASCII case share one profile.
  std::unordered_map<std::string, Profile> profiles;  // by folded name
  // Raised at the start of every change, even one that fails.
  uint64_t generation = 0;
};

namespace {

using platform::HiveHandle;
using platform::RegEdit;
using platform::RegValue;

// Value types are copied bytewise between uint32_t and hive_type; this keeps those copies full
// width.
static_assert(sizeof(hive_type) == sizeof(uint32_t), "value types pass through hive_type unchanged");

// What libhivex hands out is the caller's to free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Splits a key path into its parts; false for an empty inner part. A
// trailing "\" is tolerated and the empty path names the hive itself.
bool SplitKeyPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  std::string p = path;
  // "Software\Classes\" gives {"Software","Classes"}. "a\\b" or a leading "\" yields an empty part
  // and returns false.
  if (!p.empty() && p.back() == '\\') p.pop_back();
  if (p.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t cut = p.find('\\', start);
    std::string part = p.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (part.empty()) return false;
    parts->push_back(std::move(part));
    if (cut == std::string::npos) return true;
    start = cut + 1;
  }
}

bool IsText(uint32_t type) {
  return type == platform::kRegSz || type == platform::kRegExpandSz || type == platform::kRegMultiSz;
}

// UTF-8 of stored UTF-16LE text; units that do not convert become U+FFFD.
std::string TextFromHive(const std::string& utf16) {
  std::string utf8;
  if (services::Utf16LeToUtf8(utf16, &utf8)) return utf8;
  utf8.clear();
  // An odd trailing byte is dropped.
  const size_t even = utf16.size() & ~size_t{1};
  for (size_t i = 0; i < even;) {
    const auto high = static_cast<unsigned char>(utf16[i + 1]);
    // A high surrogate (high byte D8 to DB) with four bytes left is tried together with the next
    // unit; otherwise one unit is tried. A unit that fails gives one U+FFFD and skips only two
    // bytes, so the unit after it is tried on its own.
    const size_t n = high >= 0xD8 && high <= 0xDB && i + 4 <= even ? 4 : 2;
    std::string piece;
    if (services::Utf16LeToUtf8(utf16.substr(i, n), &piece)) {
      utf8 += piece;
      i += n;
    } else {
      utf8 += "\xEF\xBF\xBD";
      i += 2;
    }
  }
  return utf8;
}

// The value named `name` of `node` (ignoring case), or 0.
long FindValue(hive_h* h, hive_node_h node, const std::string& name, hive_value_h* value) {
  // Cleared so that HiveDamaged can tell a missing value from damage.
  errno = 0;
  *value = hivex_node_get_value(h, node, name.c_str());
  if (*value) return platform::kErrorSuccess;
  return HiveDamaged() ? platform::kErrorBadDb : platform::kErrorFileNotFound;
}

long ValueName(hive_h* h, hive_value_h value, std::string* name) {
  errno = 0;
  Owned<char> key(hivex_value_key(h, value));
  if (!key) return platform::kErrorBadDb;
  *name = std::string(key.get(), hivex_value_key_len(h, value));
  return platform::kErrorSuccess;
}

// The value's name, type and bytes as stored.
long RawValue(hive_h* h, hive_value_h value, RegValue* out) {
  if (long rc = ValueName(h, value, &out->name)) return rc;
  hive_type t{};
  size_t len = 0;
  errno = 0;
  Owned<char> data(hivex_value_value(h, value, &t, &len));
  // A null result with length 0 is an empty value, not an error.
  if (!data && len != 0) return platform::kErrorBadDb;
  std::memcpy(&out->type, &t, sizeof t);
  out->data = data ? std::string(data.get(), len) : std::string();
  return platform::kErrorSuccess;
}

long ReadValue(hive_h* h, hive_value_h value, RegValue* out) {
  if (long rc = RawValue(h, value, out)) return rc;
  // Text types are returned as UTF-8; every other type keeps its stored bytes.
  if (IsText(out->type)) out->data = TextFromHive(out->data);
  return platform::kErrorSuccess;
}

hive_set_value SetValueOf(const std::string& name, uint32_t type, const std::string& bytes) {
  hive_set_value v{};
  // The fields point into `name` and `bytes`, which must outlive every use of the result.
  // const_cast is needed only because hive_set_value's fields are not const.
  v.key = const_cast<char*>(name.c_str());
  std::memcpy(&v.t, &type, sizeof type);
  v.len = bytes.size();
  v.value = const_cast<char*>(bytes.data());
  return v;
}

// A key as one hive file holds it.
struct Place {
  HiveFile* file = nullptr;
  std::vector<std::string> parts;  // below the file's root
};

// Where a key path of a predefined hive leads.
struct View {
  long rc = platform::kErrorSuccess;
  bool machineRoot = false;        // HKEY_LOCAL_MACHINE itself: SOFTWARE and SYSTEM
  bool link = false;               // SYSTEM\CurrentControlSet itself
  std::vector<Place> places;       // reads look in this order
  // Index into `places`. For HKEY_CLASSES_ROOT it is the SOFTWARE\Classes place, the last one.
  size_t home = 0;                 // the place a new key goes to
  long nowhere = platform::kErrorFileNotFound;  // a change's result without places
};

// The hive files one call changes: all of them are written beside their
// originals before any replaces its original; dropped unless committed.
class Batch {
 public:
  Batch() = default;
  // Files still listed here are abandoned. That covers an edit that returns early and a Prepare
  // that fails; after a full Commit the list is empty.
  ~Batch() {
    for (HiveFile* f : files_) f->Abandon();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  long Begin(HiveFile& file) {
    // A file that has already begun is not begun again, so several edits to one hive share one
    // write.
    if (std::find(files_.begin(), files_.end(), &file) != files_.end()) return platform::kErrorSuccess;
    if (long rc = file.BeginWrite()) return rc;
    files_.push_back(&file);
    return platform::kErrorSuccess;
  }

  long Commit() {
    for (HiveFile* f : files_) {
      // Every file is prepared before any is published. If one fails, files_ stays intact and the
      // destructor abandons them all, with no original replaced yet.
      if (long rc = f->Prepare()) return rc;
    }
    long first = platform::kErrorSuccess;
    // Each file is published even after a failure, and the first error is returned.
    for (HiveFile* f : files_) {
      const long rc = f->Publish();
      if (rc && !first) first = rc;
    }
    files_.clear();
    return first;
  }

 private:
  std::vector<HiveFile*> files_;
};

std::string JoinProblems(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

class HiveStore final : public platform::RegistryStore {
 public:
  // `user` and `classes` are null for the store without a user.
  HiveStore(std::shared_ptr<InstallationHives> hives, HiveFile* user, HiveFile* classes)
      : hives_(std::move(hives)), software_(hives_->software.get()), system_(hives_->system.get()), user_(user),
        classes_(classes) {}

  long OpenKey(HiveHandle hive, const std::string& keyPath) override {
    std::lock_guard lock(hives_->mutex);
    View v = Resolve(hive, keyPath);
    // HKLM's root has no hive of its own; it counts as an existing key, so the call succeeds.
    if (v.rc || v.machineRoot) return v.rc;
    std::vector<Found> found;
    if (long rc = Existing(v, &found)) return rc;
    return found.empty() ? platform::kErrorFileNotFound : platform::kErrorSuccess;
  }

  long QueryValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName,
                  RegValue* out) override {
    std::lock_guard lock(hives_->mutex);
    View v = Resolve(hive, keyPath);
    // HKLM's root has no values.
    if (v.rc || v.machineRoot) return v.rc ? v.rc : platform::kErrorFileNotFound;
    std::vector<Found> found;
    if (long rc = Existing(v, &found)) return rc;
    // The first place in read order that holds the value wins. For HKEY_CLASSES_ROOT, the user's
    // classes hive comes before SOFTWARE\Classes.
    for (const Found& f : found) {
      hive_value_h value = 0;
      const long rc = FindValue(f.h, f.node, valueName, &value);
      if (rc == platform::kErrorFileNotFound) continue;
      // A lookup or read error is noted as damage of that place's key.
      if (rc || ReadValue(f.h, value, out)) return f.place->file->Damaged(f.place->parts);
      return platform::kErrorSuccess;
    }
    return platform::kErrorFileNotFound;
  }

  long EnumKey(HiveHandle hive, const std::string& keyPath, uint32_t index, std::string* name) override {
    std::lock_guard lock(hives_->mutex);
    // ListKeys reads the key once; later indexes are served from keys_ until the key, hive or
    // generation changes.
    if (long rc = ListKeys(hive, keyPath)) return rc;
    if (index >= keys_.names.size()) return platform::kErrorNoMoreItems;
    *name = keys_.names[index];
    return platform::kErrorSuccess;
  }

  long EnumValue(HiveHandle hive, const std::string& keyPath, uint32_t index, RegValue* out) override {
    std::lock_guard lock(hives_->mutex);
    if (long rc = ListValues(hive, keyPath)) return rc;
    if (index >= values_.entries.size()) return platform::kErrorNoMoreItems;
    const ValueList::Entry& e = values_.entries[index];
    // Entries hold value handles from ListValues, which stay valid while the generation is
    // unchanged. The handle is fetched again through the file.
    if (ReadValue(e.place.file->Handle(), e.value, out)) return e.place.file->Damaged(e.place.parts);
    return platform::kErrorSuccess;
  }

  long CreateKey(HiveHandle hive, const std::string& keyPath) override {
    return Change([&](Batch& b) { return CreateIn(b, hive, keyPath); });
  }

  long SetValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName, uint32_t type,
                const std::string& data) override {
    return Change([&](Batch& b) { return SetIn(b, hive, keyPath, valueName, type, data); });
  }

  long DeleteValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName) override {
    return Change([&](Batch& b) { return DeleteValueIn(b, hive, keyPath, valueName, false); });
  }

  long DeleteKey(HiveHandle hive, const std::string& keyPath, bool withSubkeys) override {
    return Change([&](Batch& b) { return DeleteKeyIn(b, hive, keyPath, withSubkeys, false); });
  }

  long Apply(const std::vector<RegEdit>& edits) override {
    // All edits share one Batch. The first failing edit stops the rest, and nothing is committed.
    // Deletions here are lenient.
    return Change([&](Batch& b) {
      for (const RegEdit& e : edits) {
        long rc = platform::kErrorSuccess;
        switch (e.kind) {
          case RegEdit::Kind::CreateKey:
            rc = CreateIn(b, e.hive, e.keyPath);
            break;
          case RegEdit::Kind::SetValue:
            rc = SetIn(b, e.hive, e.keyPath, e.valueName, e.type, e.data);
            break;
          case RegEdit::Kind::DeleteValue:
            rc = DeleteValueIn(b, e.hive, e.keyPath, e.valueName, true);
            break;
          case RegEdit::Kind::DeleteTree:
            rc = DeleteKeyIn(b, e.hive, e.keyPath, true, true);
            break;
        }
        if (rc) return rc;
      }
      return platform::kErrorSuccess;
    });
  }

  std::string Problem(HiveHandle hive) override {
    std::lock_guard lock(hives_->mutex);
    switch (hive) {
      case platform::kHiveLocalMachine:
        // Joins the problems of every file the predefined hive reads from, in read order.
        return JoinProblems(software_->Problem(), system_->Problem());
      case platform::kHiveClassesRoot:
        return JoinProblems(classes_ ? classes_->Problem() : std::string(), software_->Problem());
      case platform::kHiveCurrentUser:
        if (!user_) {
          return "No user profile of the Windows installation at " + hives_->mountRoot +
                 " is open, so HKEY_CURRENT_USER is not available.";
        }
        return JoinProblems(user_->Problem(), classes_ ? classes_->Problem() : std::string());
      case platform::kHiveUsers:
      case platform::kHivePerformanceData:
      case platform::kHiveCurrentConfig:
      case platform::kHiveDynData:
        return std::string(platform::HiveName(hive)) + " is not available for an attached Windows installation.";
      default:
        return "Unknown registry hive.";
    }
  }

 private:
  // A place whose key exists, with the handle and node it was found through.
  struct Found {
    // Points into the View's places, so the View must outlive the Found values.
    const Place* place;
    hive_h* h;
    hive_node_h node;
  };

  // The last enumerated key's subkey names and values, so that enumerating
  // by index reads the key once; dropped by every change.
  struct KeyList {
    // The generation the list was read at; any change makes it stale.
    uint64_t generation = 0;
    HiveHandle hive = 0;
    std::string path;
    bool valid = false;
    std::vector<std::string> names;
  };
  struct ValueList {
    uint64_t generation = 0;
    HiveHandle hive = 0;
    std::string path;
    bool valid = false;
    struct Entry {
      Place place;
      hive_value_h value;
    };
    std::vector<Entry> entries;
  };

  View Resolve(HiveHandle hive, const std::string& keyPath) {
    View v;
    std::vector<std::string> parts;
    // HiveName returns an empty name for a handle that is not a predefined hive.
    if (platform::HiveName(hive)[0] == '\0') {
      v.rc = platform::kErrorInvalidHandle;
      return v;
    }
    if (!SplitKeyPath(keyPath, &parts)) {
      v.rc = platform::kErrorBadPathname;
      return v;
    }
    switch (hive) {
      case platform::kHiveLocalMachine:
        ResolveMachine(std::move(parts), &v);
        break;
      case platform::kHiveCurrentUser:
        // Without a user there are no places: reads find nothing, and changes return v.nowhere.
        if (!user_) break;
        // HKCU\Software\Classes\... goes to UsrClass.dat, so "Software\Classes\CLSID" becomes
        // {"CLSID"} in classes_. Without classes_ it stays in NTUSER.DAT.
        if (classes_ && parts.size() >= 2 && services::AsciiLower(parts[0]) == "software" &&
            services::AsciiLower(parts[1]) == "classes") {
          v.places.push_back({classes_, std::vector<std::string>(parts.begin() + 2, parts.end())});
        } else {
          v.places.push_back({user_, std::move(parts)});
        }
        break;
      case platform::kHiveClassesRoot: {
        if (classes_) v.places.push_back({classes_, parts});
        std::vector<std::string> machine{"Classes"};
        machine.insert(machine.end(), parts.begin(), parts.end());
        v.places.push_back({software_, std::move(machine)});
        // The home is the last place, so new HKCR keys are made under SOFTWARE\Classes.
        v.home = v.places.size() - 1;
        break;
      }
      default:
        break;  // not available
    }
    return v;
  }

  void ResolveMachine(std::vector<std::string> parts, View* v) {
    if (parts.empty()) {
      v->machineRoot = true;
      return;
    }
    // The first part picks the hive, ignoring ASCII case; the rest lies below that hive's root.
    const std::string head = services::AsciiLower(parts[0]);
    std::vector<std::string> rest(parts.begin() + 1, parts.end());
    if (head == "software") {
      v->places.push_back({software_, std::move(rest)});
    } else if (head == "system") {
      // CurrentControlSet is replaced by the set named in Select\Current. Only the bare key
      // SYSTEM\CurrentControlSet counts as the link.
      if (!rest.empty() && services::AsciiLower(rest[0]) == "currentcontrolset") {
        v->link = rest.size() == 1;
        if ((v->rc = CurrentControlSet(&rest[0]))) return;
      }
      v->places.push_back({system_, std::move(rest)});
    } else {
      v->nowhere = platform::kErrorAccessDenied;  // no hive can be added beside SOFTWARE and SYSTEM
    }
  }

  // "ControlSet00N" for the N of SYSTEM\Select\Current.
  long CurrentControlSet(std::string* name) {
    // Reads through system_ directly, so it uses Find's caches like any other read.
    hive_node_h select = 0;
    if (long rc = system_->Find({"Select"}, &select)) return rc;
    hive_h* h = system_->Handle();
    hive_value_h current = 0;
    if (long rc = FindValue(h, select, "Current", &current)) return rc;
    RegValue v;
    if (long rc = RawValue(h, current, &v)) return rc;
    // A value shorter than four bytes names no control set.
    if (v.data.size() < 4) return platform::kErrorFileNotFound;
    const uint32_t n = regf::ReadLe32(reinterpret_cast<const unsigned char*>(v.data.data()));
    char text[24];
    // The number is padded to three digits: 1 becomes "ControlSet001", and 12 becomes
    // "ControlSet012".
    std::snprintf(text, sizeof text, "ControlSet%03u", n);
    *name = text;
    return platform::kErrorSuccess;
  }

  // The places of `v` whose key exists, in read order.
  long Existing(const View& v, std::vector<Found>* found) {
    found->clear();
    for (const Place& p : v.places) {
      hive_node_h node = 0;
      const long rc = p.file->Find(p.parts, &node);
      // Places where the key is missing are skipped; any other error stops the search.
      if (rc == platform::kErrorFileNotFound) continue;
      if (rc) return rc;
      found->push_back({&p, p.file->Handle(), node});
    }
    return platform::kErrorSuccess;
  }

  // "Software\" and "software" share one cache entry.
  static std::string CacheKey(const std::string& keyPath) {
    std::string folded = services::AsciiLower(keyPath);
    if (!folded.empty() && folded.back() == '\\') folded.pop_back();
    return folded;
  }

  long ListKeys(HiveHandle hive, const std::string& keyPath) {
    const std::string key = CacheKey(keyPath);
    if (keys_.valid && keys_.generation == hives_->generation && keys_.hive == hive && keys_.path == key) {
      return platform::kErrorSuccess;
    }
    // Reset before reading, so a failure leaves valid false and the next call reads again.
    keys_ = KeyList{};
    View v = Resolve(hive, keyPath);
    if (v.rc) return v.rc;
    if (v.machineRoot) {
      // HKLM's root lists the two hives it is made of.
      keys_.names = {"SOFTWARE", "SYSTEM"};
    } else {
      std::vector<Found> found;
      if (long rc = Existing(v, &found)) return rc;
      if (found.empty()) return platform::kErrorFileNotFound;
      std::set<std::string> seen;
      for (const Found& f : found) {
        errno = 0;
        Owned<hive_node_h> children(hivex_node_children(f.h, f.node));
        if (!children) return f.place->file->Damaged(f.place->parts);
        for (const hive_node_h* c = children.get(); *c; ++c) {
          Owned<char> name(hivex_node_name(f.h, *c));
          if (!name) return f.place->file->Damaged(f.place->parts);
          std::string text(name.get(), hivex_node_name_len(f.h, *c));
          // Merging applies only across places. A name already seen in an earlier place is
          // skipped, so the user's classes hide same-named keys under SOFTWARE\Classes.
          if (found.size() > 1 && !seen.insert(services::AsciiLower(text)).second) continue;
          keys_.names.push_back(std::move(text));
        }
      }
    }
    keys_.generation = hives_->generation;
    keys_.hive = hive;
    keys_.path = key;
    keys_.valid = true;
    return platform::kErrorSuccess;
  }

  long ListValues(HiveHandle hive, const std::string& keyPath) {
    const std::string key = CacheKey(keyPath);
    if (values_.valid && values_.generation == hives_->generation && values_.hive == hive && values_.path == key) {
      return platform::kErrorSuccess;
    }
    values_ = ValueList{};
    View v = Resolve(hive, keyPath);
    if (v.rc) return v.rc;
    if (!v.machineRoot) {
      std::vector<Found> found;
      if (long rc = Existing(v, &found)) return rc;
      if (found.empty()) return platform::kErrorFileNotFound;
      std::set<std::string> seen;
      for (const Found& f : found) {
        errno = 0;
        Owned<hive_value_h> values(hivex_node_values(f.h, f.node));
        if (!values) return f.place->file->Damaged(f.place->parts);
        for (const hive_value_h* val = values.get(); *val; ++val) {
          std::string name;
          if (ValueName(f.h, *val, &name)) return f.place->file->Damaged(f.place->parts);
          // A value already seen in an earlier place is skipped in the same way.
          if (found.size() > 1 && !seen.insert(services::AsciiLower(name)).second) continue;
          // The Place is copied, because the View it came from is local to this call.
          values_.entries.push_back({*f.place, *val});
        }
      }
    }
    values_.generation = hives_->generation;
    values_.hive = hive;
    values_.path = key;
    values_.valid = true;
    return platform::kErrorSuccess;
  }

  template <typename Fn>
  long Change(Fn fn) {
    // The Batch is declared after the lock, so it is destroyed first: abandoning happens while the
    // mutex is still held.
    std::lock_guard lock(hives_->mutex);
    // Raised before the edit runs, so every store's cached lists go stale even when the change
    // fails.
    ++hives_->generation;
    Batch batch;
    if (long rc = fn(batch)) return rc;
    return batch.Commit();
  }

  // The node of `place` in the hive being changed, with the missing keys
  // along its path created.
  static long EnsureNode(HiveFile& file, const Place& place, hive_node_h* node) {
    // The walk starts from the root through Find, which uses no caches once a write is open, and
    // continues with libhivex's lookup.
    if (long rc = file.Find({}, node)) return rc;
    hive_h* h = file.Handle();
    for (const std::string& part : place.parts) {
      errno = 0;
      hive_node_h child = hivex_node_get_child(h, *node, part.c_str());
      if (!child) {
        if (HiveDamaged()) return platform::kErrorBadDb;
        errno = 0;
        child = hivex_node_add_child(h, *node, part.c_str());
        // EILSEQ is returned as a bad path name; any other failure counts as damage.
        if (!child) return errno == EILSEQ ? platform::kErrorBadPathname : platform::kErrorBadDb;
      }
      *node = child;
    }
    return platform::kErrorSuccess;
  }

  // Opens the place's hive for changing and finds (or makes) its key.
  static long WritableNode(Batch& b, const Place& place, hive_node_h* node) {
    // BeginWrite comes first, so the nodes found next belong to the write handle.
    if (long rc = b.Begin(*place.file)) return rc;
    return EnsureNode(*place.file, place, node);
  }

  // libhivex rewrites every value of a key it changes, and writes data over
  // kMaxCellData bytes as one cell where Windows expects big-data segments:
  // a key holding such a value is left alone.
  static long CheckRewritable(HiveFile& file, const Place& place, hive_node_h node) {
    hive_h* h = file.Handle();
    errno = 0;
    Owned<hive_value_h> values(hivex_node_values(h, node));
    if (!values) return platform::kErrorBadDb;
    for (const hive_value_h* v = values.get(); *v; ++v) {
      hive_type t{};
      size_t len = 0;
      // hivex_value_type gives the length without reading the data.
      if (hivex_value_type(h, *v, &t, &len) != 0) return platform::kErrorBadDb;
      if (len > regf::kMaxCellData) {
        std::string key;
        for (const std::string& p : place.parts) key += (key.empty() ? "" : "\\") + p;
        return file.Refuse("The key \"" + key + "\" of the registry hive " + file.path() +
                           " holds a value longer than 16344 bytes, which cannot be rewritten safely, so the "
                           "key was not changed.");
      }
    }
    return platform::kErrorSuccess;
  }

  long CreateIn(Batch& b, HiveHandle hive, const std::string& keyPath) {
    View v = Resolve(hive, keyPath);
    if (v.rc || v.machineRoot) return v.rc;
    // HKLM\<other> returns access denied, and HKCU without a profile returns not found.
    if (v.places.empty()) return v.nowhere;
    std::vector<Found> found;
    if (long rc = Existing(v, &found)) return rc;
    // A key found in any place counts as existing; nothing is written.
    if (!found.empty()) return platform::kErrorSuccess;
    hive_node_h node = 0;
    return WritableNode(b, v.places[v.home], &node);
  }

  long SetIn(Batch& b, HiveHandle hive, const std::string& keyPath, const std::string& valueName, uint32_t type,
             const std::string& data) {
    View v = Resolve(hive, keyPath);
    if (v.rc) return v.rc;
    if (v.machineRoot) return platform::kErrorAccessDenied;
    if (v.places.empty()) return v.nowhere;
    std::vector<Found> found;
    if (long rc = Existing(v, &found)) return rc;
    const Place* target = nullptr;
    // Target order: the place that holds the value, else the home place if the key exists there,
    // else the first place where the key exists, else the home place, which is created.
    for (const Found& f : found) {
      hive_value_h value = 0;
      const long rc = FindValue(f.h, f.node, valueName, &value);
      if (rc == platform::kErrorSuccess) {
        target = f.place;
        break;
      }
      if (rc != platform::kErrorFileNotFound) return rc;
    }
    for (const Found& f : found) {
      if (!target && f.place == &v.places[v.home]) target = f.place;
    }
    if (!target) target = found.empty() ? &v.places[v.home] : found.front().place;

    hive_node_h node = 0;
    if (long rc = WritableNode(b, *target, &node)) return rc;
    if (long rc = CheckRewritable(*target->file, *target, node)) return rc;
    hive_h* h = target->file->Handle();
    std::string name = valueName;  // an existing value keeps its name's case
    hive_value_h existing = 0;
    if (FindValue(h, node, valueName, &existing) == platform::kErrorSuccess) {
      if (long rc = ValueName(h, existing, &name)) return rc;
    }
    // Text is stored as UTF-16LE; other types are stored as given.
    const std::string bytes = IsText(type) ? services::Utf8ToUtf16Le(data) : data;
    const hive_set_value set = SetValueOf(name, type, bytes);
    errno = 0;
    return hivex_node_set_value(h, node, &set, 0) == 0 ? platform::kErrorSuccess : platform::kErrorBadDb;
  }

  // Rewrites the values of `node` without the one named `valueName`.
  static long RemoveValue(hive_h* h, hive_node_h node, const std::string& valueName) {
    errno = 0;
    Owned<hive_value_h> values(hivex_node_values(h, node));
    if (!values) return platform::kErrorBadDb;
    const std::string wanted = services::AsciiLower(valueName);
    std::vector<RegValue> kept;
    bool removed = false;
    for (const hive_value_h* v = values.get(); *v; ++v) {
      RegValue raw;
      if (long rc = RawValue(h, *v, &raw)) return rc;
      if (!removed && services::AsciiLower(raw.name) == wanted) {
        removed = true;
        continue;
      }
      kept.push_back(std::move(raw));
    }
    if (!removed) return platform::kErrorFileNotFound;
    std::vector<hive_set_value> set;
    for (const RegValue& v : kept) set.push_back(SetValueOf(v.name, v.type, v.data));
    errno = 0;
    return hivex_node_set_values(h, node, set.size(), set.data(), 0) == 0 ? platform::kErrorSuccess
                                                                          : platform::kErrorBadDb;
  }

  // `lenient`: a missing key or value is no error (Apply).
  long DeleteValueIn(Batch& b, HiveHandle hive, const std::string& keyPath, const std::string& valueName,
                     bool lenient) {
    const long missing = lenient ? platform::kErrorSuccess : platform::kErrorFileNotFound;
    View v = Resolve(hive, keyPath);
    if (v.rc) return v.rc;
    if (v.machineRoot || v.places.empty()) return missing;
    std::vector<Found> found;
    if (long rc = Existing(v, &found)) return rc;
    std::vector<const Place*> holders;
    for (const Found& f : found) {
      hive_value_h value = 0;
      const long rc = FindValue(f.h, f.node, valueName, &value);
      // The value is removed from every place that holds it, so it cannot show through from a
      // later place.
      if (rc == platform::kErrorSuccess) holders.push_back(f.place);
      if (rc && rc != platform::kErrorFileNotFound) return rc;
    }
    if (holders.empty()) return missing;
    for (const Place* p : holders) {
      hive_node_h node = 0;
      if (long rc = WritableNode(b, *p, &node)) return rc;
      if (long rc = CheckRewritable(*p->file, *p, node)) return rc;
      if (long rc = RemoveValue(p->file->Handle(), node, valueName)) return rc;
    }
    return platform::kErrorSuccess;
  }

  long DeleteKeyIn(Batch& b, HiveHandle hive, const std::string& keyPath, bool withSubkeys, bool lenient) {
    const long missing = lenient ? platform::kErrorSuccess : platform::kErrorFileNotFound;
    View v = Resolve(hive, keyPath);
    if (v.rc) return v.rc;
    if (v.machineRoot) return platform::kErrorAccessDenied;
    if (v.places.empty()) return missing;
    std::vector<Found> found;
    if (long rc = Existing(v, &found)) return rc;
    if (found.empty()) return missing;
    // Every place is checked before any write begins, so a refusal leaves nothing to commit.
    for (const Found& f : found) {
      if (v.link || f.place->parts.empty()) return platform::kErrorAccessDenied;  // a hive's root or the link
      // Without withSubkeys, a key that has subkeys is refused.
      if (!withSubkeys && hivex_node_nr_children(f.h, f.node) > 0) return platform::kErrorAccessDenied;
    }
    std::vector<const Place*> places;
    for (const Found& f : found) places.push_back(f.place);
    for (const Place* p : places) {
      if (long rc = b.Begin(*p->file)) return rc;
      hive_node_h node = 0;
      // Found again after Begin, so the node comes from the write handle.
      if (long rc = p->file->Find(p->parts, &node)) return rc;
      errno = 0;
      if (hivex_node_delete_child(p->file->Handle(), node) != 0) return platform::kErrorBadDb;
    }
    return platform::kErrorSuccess;
  }

  std::shared_ptr<InstallationHives> hives_;
  HiveFile* software_;
  HiveFile* system_;
  HiveFile* user_;     // null without a profile
  HiveFile* classes_;  // null without a profile or its UsrClass.dat
  KeyList keys_;
  ValueList values_;
};

}  // namespace

namespace {

std::string Folded(const std::string& name) { return services::AsciiLower(name); }

// The hive files of the profile `userName`, opened; null with a sentence
// when the profile or its NTUSER.DAT is missing.
std::unique_ptr<InstallationHives::Profile> OpenProfile(const WindowsPaths& paths, const std::string& userName,
                                                        std::string* error) {
  const std::string folder = paths.ProfileFolder(userName);
  const std::string ntuser = folder.empty() ? std::string() : paths.Find(folder, "NTUSER.DAT");
  if (ntuser.empty()) {
    *error = "The Windows installation at " + paths.MountRoot() + " has no profile \"" + userName +
             "\" with an NTUSER.DAT.";
    return nullptr;
  }
  auto profile = std::make_unique<InstallationHives::Profile>();
  profile->user = std::make_unique<HiveFile>(ntuser);
  // Looks under AppData/Local first, then under Local Settings/Application Data.
  std::string usrClass = paths.Find(folder, "AppData/Local/Microsoft/Windows/UsrClass.dat");
  if (usrClass.empty()) usrClass = paths.Find(folder, "Local Settings/Application Data/Microsoft/Windows/UsrClass.dat");
  // Without a UsrClass.dat, classes stays null, and HKCU\Software\Classes reads NTUSER.DAT.
  if (!usrClass.empty()) profile->classes = std::make_unique<HiveFile>(usrClass);
  return profile;
}

// Why the profile's hives cannot be read at all, or empty.
std::string ProfileReadProblem(InstallationHives::Profile& profile) {
  // NTUSER.DAT is checked first; UsrClass.dat is checked only when that one reads.
  std::string problem = profile.user->ReadProblem();
  if (problem.empty() && profile.classes) problem = profile.classes->ReadProblem();
  return problem;
}

}  // namespace

WindowsInstallation::WindowsInstallation(const std::string& mountRoot)
    : paths_(mountRoot), hives_(std::make_shared<InstallationHives>()) {
  hives_->mountRoot = paths_.MountRoot();
}

WindowsInstallation::~WindowsInstallation() = default;

std::shared_ptr<WindowsInstallation> WindowsInstallation::Open(const std::string& mountRoot,
                                                               const std::string& userName, std::string* error) {
  if (!platform::StatPath(mountRoot).isDirectory) {
    *error = mountRoot + " is not a folder.";
    return nullptr;
  }
  std::shared_ptr<WindowsInstallation> w(new WindowsInstallation(mountRoot));
  const WindowsPaths& paths = w->paths_;
  const std::string windows = paths.WindowsFolder();
  const std::string software = windows.empty() ? std::string() : paths.Find(windows, "System32/config/SOFTWARE");
  const std::string system = windows.empty() ? std::string() : paths.Find(windows, "System32/config/SYSTEM");
  if (software.empty() || system.empty()) {
    *error = "No Windows installation was found at " + mountRoot +
             ": its registry files Windows\\System32\\config\\SOFTWARE and SYSTEM are missing.";
    return nullptr;
  }
  InstallationHives& hives = *w->hives_;
  hives.software = std::make_unique<HiveFile>(software);
  hives.system = std::make_unique<HiveFile>(system);
  // Each machine hive must open and have a readable root, or Open fails.
  for (HiveFile* machine : {hives.software.get(), hives.system.get()}) {
    if (std::string problem = machine->ReadProblem(); !problem.empty()) {
      *error = problem;
      return nullptr;
    }
  }
  // An empty userName opens every profile that has an NTUSER.DAT.
  const std::vector<std::string> names = userName.empty() ? ProfileNames(paths) : std::vector<std::string>{userName};
  for (const std::string& name : names) {
    auto profile = OpenProfile(paths, name, error);
    if (!profile) return nullptr;  // only a chosen profile can be missing
    if (std::string problem = ProfileReadProblem(*profile); !problem.empty()) {
      // A chosen profile that cannot be read fails Open. When all profiles are opened, it is noted
      // and left out.
      if (!userName.empty()) {
        *error = problem;
        return nullptr;
      }
      w->notes_.push_back(problem + " The profile \"" + name + "\" is left out.");
      continue;
    }
    hives.profiles.emplace(Folded(name), std::move(*profile));
    w->scanProfiles_.push_back(name);
  }
  return w;
}

std::string WindowsInstallation::SystemFolder() const {
  const std::string windows = paths_.WindowsFolder();
  // Uses the folder's name as found on disk: ".../WINDOWS" gives "C:\WINDOWS\system32\".
  const std::string name = windows.substr(windows.rfind('/') + 1);
  return "C:\\" + (name.empty() ? std::string("Windows") : name) + "\\system32\\";
}

bool WindowsInstallation::HasUserClasses(const std::string& userName) {
  // Store opens the profile if no store has opened it yet.
  if (userName.empty() || !Store(userName)) return false;
  std::lock_guard lock(hives_->mutex);
  const auto it = hives_->profiles.find(Folded(userName));
  return it != hives_->profiles.end() && it->second.classes != nullptr;
}

std::shared_ptr<platform::RegistryStore> WindowsInstallation::Store(const std::string& userName, std::string* error) {
  // Lock order is storesMutex_, then the hives' mutex. An empty name gives the store without a
  // user.
  std::lock_guard storesLock(storesMutex_);
  const std::string key = Folded(userName);
  if (const auto it = stores_.find(key); it != stores_.end()) return it->second;
  HiveFile* user = nullptr;
  HiveFile* classes = nullptr;
  if (!userName.empty()) {
    std::lock_guard lock(hives_->mutex);
    auto it = hives_->profiles.find(key);
    if (it == hives_->profiles.end()) {
      std::string why;
      auto profile = OpenProfile(paths_, userName, &why);
      if (!profile) {
        if (error) *error = why;
        return nullptr;
      }
      it = hives_->profiles.emplace(key, std::move(*profile)).first;
    }
    user = it->second.user.get();
    classes = it->second.classes.get();
  }
  auto store = std::make_shared<HiveStore>(hives_, user, classes);
  stores_.emplace(key, store);
  return store;
}

std::vector<std::string> ProfileNames(const WindowsPaths& paths) {
  std::vector<std::string> names;
  for (const std::string& name : paths.ProfileNames()) {
    const std::string folder = paths.ProfileFolder(name);
    // Only profile folders that hold an NTUSER.DAT are listed.
    if (!folder.empty() && !paths.Find(folder, "NTUSER.DAT").empty()) names.push_back(name);
  }
  return names;
}

}  // namespace hives
