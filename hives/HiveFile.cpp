/*
 * Reads a hive through a libhivex handle that is opened on first use, and changes it through a
 * second handle whose result is committed to a file beside the hive and renamed over it. Handle()
 * returns the write handle while one is open, otherwise the read handle. Find walks key paths;
 * only while nothing is being written does it reuse the last path's nodes and the per-key name
 * indexes. Problems are kept apart: readProblem_ from OpenReader, damage_ from Damaged,
 * writeProblem_ from Refuse. A change runs BeginWrite, Prepare, Publish in that order, and
 * Abandon, which the destructor also runs, drops an open write at any point.
 */
#include "hives/HiveFile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "hives/RegfFormat.h"
#include "platform/FileSystem.h"
#include "platform/RegistryStore.h"
#include "services/TextCase.h"

namespace hives {
namespace {

// Backups are copied 1 MiB (1 << 20 bytes) at a time.
constexpr size_t kCopyChunk = 1 << 20;
// Names tried per stamp: stem.bak, then stem-2.bak up to stem-100.bak; MakeBackup refuses once all
// of them exist.
constexpr int kMaxBackupNames = 100;
// Keys with at least this many subkeys get a name index; the least recently
// used indexes are dropped while all of them hold more than kIndexedNames
// names (about 100 bytes each).
constexpr size_t kIndexFrom = 32;
constexpr size_t kIndexedNames = 65536;

// Lets unique_ptr release the arrays and strings that libhivex allocates, with free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Folder used for the writability check and the folder sync: "/mnt/x/SYSTEM" gives "/mnt/x",
// "/SYSTEM" gives "/", and a bare "SYSTEM" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : path.substr(0, cut);
}

// "20261213-101500": the local date and time, for backup names.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's `local` and does not use shared static storage.
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Whether the base block reads and its two sequence numbers agree; `dirty`
// tells a base block of an unfinished write apart from an unreadable one.
bool CleanBaseBlock(const std::string& path, bool* dirty) {
  *dirty = false;
  const platform::File file = platform::File::OpenForRead(path);
  unsigned char base[regf::kBaseBlockSize];
  // A file that cannot be opened, or holds less than a base block, counts as unreadable and leaves
  // `dirty` false.
  if (!file.IsOpen() || file.ReadAt(0, base, sizeof base) != static_cast<int64_t>(sizeof base)) return false;
  *dirty = regf::ReadLe32(base + regf::kPrimarySequence) != regf::ReadLe32(base + regf::kSecondarySequence);
  // Equal sequence numbers mean the last write finished. With primary 7 and secondary 6, dirty is
  // true and false is returned.
  return !*dirty;
}

// Why the hive file is shorter than its base block says (libhivex reads
// what is there, so a hive cut short would be taken, and written back, as a
// smaller one); empty when it is not.
std::string CutShort(const std::string& path) {
  const platform::File file = platform::File::OpenForRead(path);
  unsigned char base[regf::kBaseBlockSize];
  // Only called after libhivex has opened the file. A header that cannot be read here is not
  // reported as a cut.
  if (!file.IsOpen() || file.ReadAt(0, base, sizeof base) != static_cast<int64_t>(sizeof base)) return {};
  // The size the file should have is the base block plus the hbins size in its header. With hbins
  // size 8192, a file must hold at least kBaseBlockSize + 8192 bytes.
  const int64_t promised = int64_t{regf::kBaseBlockSize} + regf::ReadLe32(base + regf::kHbinsSize);
  if (file.Size() >= promised) return {};
  return "The registry hive " + path + " is damaged: it holds " + std::to_string(file.Size()) +
         " bytes where its header counts " + std::to_string(promised) + " (the file was cut short).";
}

// False if either file fails to open or any read or write fails; otherwise the result of the final
// sync. A partial `to` is left for the caller to remove.
bool CopyFile(const std::string& from, const std::string& to, uint32_t mode) {
  const platform::File in = platform::File::OpenForRead(from);
  if (!in.IsOpen()) return false;
  platform::File out = platform::File::CreateNew(to, mode);
  if (!out.IsOpen()) return false;
  std::vector<char> buffer(kCopyChunk);
  // Copies until in.Size() bytes are done. A read returning 0 or less before that ends the copy as
  // a failure, so the loop cannot spin forever.
  for (int64_t at = 0; at < in.Size();) {
    const int64_t n = in.ReadAt(at, buffer.data(), buffer.size());
    if (n <= 0 || !out.WriteAll(buffer.data(), static_cast<size_t>(n))) return false;
    at += n;
  }
  return out.Sync();
}

}  // namespace

// Any other errno, including the 0 that callers set before the call, means the item was simply not
// there.
bool HiveDamaged() { return errno == EFAULT || errno == ENOTSUP || errno == EINVAL || errno == ERANGE; }

// The same name beside the hive is used for every write, so BeginWrite removes a leftover from an
// interrupted run.
HiveFile::HiveFile(std::string path) : path_(std::move(path)), temp_(path_ + ".quelmav-new") {}

HiveFile::~HiveFile() {
  // Abandon runs first so that an open write's temp file is removed before the reading state goes.
  Abandon();
  CloseReader();
}

void HiveFile::OpenReader() {
  // Set even when the open fails, so Handle() does not try again and readProblem_ keeps the reason
  // until CloseReader resets it.
  opened_ = true;
  readProblem_.clear();
  errno = 0;
  reader_ = hivex_open(path_.c_str(), 0);
  if (reader_) {
    // When libhivex accepts a file that is shorter than its header says, the handle is closed and
    // reader_ stays null. Handle() then returns null and Problem() reports the cut.
    readProblem_ = CutShort(path_);
    if (readProblem_.empty()) return;
    hivex_close(reader_);
    reader_ = nullptr;
    return;
  }
  // libhivex reports through errno: the system's reasons for a file it
  // could not open, its own (EINVAL, ENOTSUP, ...) for a file it could not
  // understand.
  const int err = errno;
  // Missing files, permission errors and I/O errors are reported as such. Every other errno is
  // reported as damage or a wrong file type.
  if (err == ENOENT) {
    readProblem_ = "The registry hive " + path_ + " is missing.";
  } else if (err == EACCES || err == EPERM || err == EISDIR || err == EIO) {
    readProblem_ = platform::LastError("The registry hive " + path_ + " cannot be read").message() + ".";
  } else {
    readProblem_ =
        platform::LastError("The registry hive " + path_ + " is damaged or is not a registry hive").message() + ".";
  }
}

// Resets every piece of reading state. The next Handle() reopens the file, and the path cache,
// name indexes and damage note, which refer to the old handle's nodes, are dropped.
void HiveFile::CloseReader() {
  if (reader_) hivex_close(reader_);
  reader_ = nullptr;
  opened_ = false;
  lastPath_.clear();
  indexes_.clear();
  indexedNames_ = 0;
  damage_.clear();
}

long HiveFile::Find(const std::vector<std::string>& parts, hive_node_h* node) {
  hive_h* h = Handle();
  if (!h) return platform::kErrorBadDb;
  *node = hivex_root(h);
  if (!*node) return Damaged({});
  // Each edit can move nodes, so while writing, libhivex's own lookup runs step by step and
  // nothing is cached.
  if (writer_) {  // the hive is changing under us: no remembered nodes
    for (size_t i = 0; i < parts.size(); ++i) {
      errno = 0;
      *node = hivex_node_get_child(h, *node, parts[i].c_str());
      if (*node) continue;
      // When errno shows no damage, the child is simply absent. Otherwise the prefix parts[0..i),
      // whose node was read, is named as damaged.
      if (!HiveDamaged()) return platform::kErrorFileNotFound;
      return Damaged(std::vector<std::string>(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i)));
    }
    return platform::kErrorSuccess;
  }
  std::vector<std::string> folded;
  // Names are folded to ASCII lower case, so the cache and the indexes ignore case the way
  // libhivex's lookup does.
  for (const std::string& part : parts) folded.push_back(services::AsciiLower(part));
  // Counts how long the new path shares a prefix with the last one. After a\b\c, the path a\b\d
  // gives same = 2, so the walk starts from b's node and only looks up d.
  size_t same = 0;
  while (same < folded.size() && same < lastPath_.size() && lastPath_[same].first == folded[same]) ++same;
  // The cut keeps lastPath_ a prefix of the path being walked, with each node the child of the one
  // before it.
  lastPath_.resize(same);
  if (same > 0) *node = lastPath_[same - 1].second;
  for (size_t i = same; i < folded.size(); ++i) {
    const long rc = Child(h, *node, folded[i], node);
    if (rc == platform::kErrorBadDb) {
      return Damaged(std::vector<std::string>(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i)));
    }
    // A not-found leaves lastPath_ holding the prefix that was found; later calls can still reuse
    // it.
    if (rc) return rc;
    lastPath_.emplace_back(folded[i], *node);
  }
  return platform::kErrorSuccess;
}

long HiveFile::Child(hive_h* h, hive_node_h parent, const std::string& folded, hive_node_h* child) {
  // Linear search over the indexes. A hit is spliced to the front, which keeps the list most
  // recently used first; splice leaves `it` valid.
  for (auto it = indexes_.begin(); it != indexes_.end(); ++it) {
    if (it->parent != parent) continue;
    indexes_.splice(indexes_.begin(), indexes_, it);
    const auto found = it->byName.find(folded);
    if (found == it->byName.end()) return platform::kErrorFileNotFound;
    *child = found->second;
    return platform::kErrorSuccess;
  }
  errno = 0;
  // hivex_node_children returns a zero-terminated array that the caller owns.
  std::unique_ptr<hive_node_h, FreeDeleter> children(hivex_node_children(h, parent));
  if (!children) return platform::kErrorBadDb;
  size_t count = 0;
  while (children.get()[count]) ++count;
  ChildIndex index;
  index.parent = parent;
  *child = 0;
  for (size_t i = 0; i < count; ++i) {
    const hive_node_h c = children.get()[i];
    std::unique_ptr<char, FreeDeleter> name(hivex_node_name(h, c));
    if (!name) return platform::kErrorBadDb;
    std::string key = services::AsciiLower(std::string(name.get(), hivex_node_name_len(h, c)));
    // A key with fewer than kIndexFrom subkeys is searched directly, returning at its first match,
    // and gets no index.
    if (count < kIndexFrom) {
      if (key == folded) {
        *child = c;
        return platform::kErrorSuccess;
      }
      continue;
    }
    index.byName.emplace(std::move(key), c);  // the first of two spellings wins, as in a search
  }
  if (count < kIndexFrom) return platform::kErrorFileNotFound;
  indexedNames_ += index.byName.size();
  indexes_.push_front(std::move(index));
  // Least recently used indexes are evicted from the back while the total is over kIndexedNames.
  // The index just added is never evicted, so a key with more names than the bound is still
  // indexed.
  while (indexedNames_ > kIndexedNames && indexes_.size() > 1) {
    indexedNames_ -= indexes_.back().byName.size();
    indexes_.pop_back();
  }
  // The new index is now at the front, so this call finds it and answers from it, and the
  // recursion stops there.
  return Child(h, parent, folded, child);
}

hive_h* HiveFile::Handle() {
  if (writer_) return writer_;
  if (!opened_) OpenReader();
  return reader_;
}

// Only the first damage is kept. Parts {"ControlSet001","Services"} give the key
// "ControlSet001\Services"; empty parts name the root key.
long HiveFile::Damaged(const std::vector<std::string>& parts) {
  if (damage_.empty()) {
    std::string key;
    for (const std::string& p : parts) key += (key.empty() ? "" : "\\") + p;
    damage_ = "The registry hive " + path_ + " is damaged: " +
              (key.empty() ? std::string("its root key") : "the key \"" + key + "\"") + " cannot be read.";
  }
  return platform::kErrorBadDb;
}

// Reported in this order: cannot be read, damage, last refusal. After those, WriteBlocker runs a
// fresh check, reading the base block and testing write access on every call.
std::string HiveFile::Problem() {
  if (!Handle()) return readProblem_;
  if (!damage_.empty()) return damage_;
  if (!writeProblem_.empty()) return writeProblem_;
  return WriteBlocker();
}

// Finding the root with empty parts checks only that the root node can be reached. Damage noted by
// earlier calls is reported too.
std::string HiveFile::ReadProblem() {
  if (!Handle()) return readProblem_;
  hive_node_h root = 0;
  Find({}, &root);
  return damage_;
}

std::string HiveFile::CannotWrite(const std::string& what) {
  // The message is built from errno as the failing call left it, before OnReadOnlyMount runs. On a
  // read-only mount a fixed explanation replaces it.
  const services::Status failed = platform::LastError("The registry hive " + path_ + " cannot be changed: " + what);
  if (platform::OnReadOnlyMount(path_)) {
    return "The Windows installation holding " + path_ +
           " is mounted read-only, so its registry cannot be changed. If Windows was hibernated or shut down "
           "with fast start-up, start it, shut it down fully, and mount the volume again with write access.";
  }
  return failed.message() + ".";
}

std::string HiveFile::WriteBlocker() {
  bool dirty = false;
  if (!CleanBaseBlock(path_, &dirty)) {
    if (dirty) {
      return "The registry hive " + path_ +
             " was not closed cleanly by Windows: changes still wait in its .LOG files, so it is not changed "
             "here. Start Windows, shut it down fully, and try again.";
    }
    return CannotWrite("its header cannot be read");
  }
  if (!platform::CanWrite(path_)) return CannotWrite("it cannot be opened for writing");
  if (!platform::CanWrite(FolderOf(path_))) return CannotWrite("its folder takes no new files");
  return {};
}

// Every refusal is returned as kErrorAccessDenied, and its reason is kept for Problem().
long HiveFile::Refuse(const std::string& why) {
  writeProblem_ = why;
  return platform::kErrorAccessDenied;
}

long HiveFile::BeginWrite() {
  if (writer_) return platform::kErrorSuccess;
  // A hive damaged anywhere a call looked is left as it is: libhivex would
  // write its damage back, or worse.
  if (!Handle() || !damage_.empty()) return platform::kErrorBadDb;
  if (std::string why = WriteBlocker(); !why.empty()) return Refuse(why);
  // A file left by an interrupted earlier change is ours to replace.
  platform::RemoveFile(temp_);
  errno = 0;
  // The temp file gets the original's permission bits, so the hive keeps them after the rename.
  const platform::FileStatus original = platform::StatPath(path_);
  // Only an empty file is made here, which shows that the folder takes new files; hivex_commit
  // fills it in Prepare.
  if (!platform::File::CreateNew(temp_, original.mode & 0777).IsOpen()) {
    return Refuse(CannotWrite("no new file can be made beside it"));
  }
  // Tells Abandon that the temp file belongs to this write and may be removed.
  tempMade_ = true;
  errno = 0;
  // A second handle beside reader_. From here on Handle() returns it, and Find stops caching.
  writer_ = hivex_open(path_.c_str(), HIVEX_OPEN_WRITE);
  if (!writer_) {
    Abandon();
    return Refuse(CannotWrite("it cannot be loaded for changing"));
  }
  return platform::kErrorSuccess;
}

long HiveFile::MakeBackup() {
  if (!backup_.empty()) return platform::kErrorSuccess;
  // The backup gets the original's permission bits.
  const uint32_t mode = platform::StatPath(path_).mode & 0777;
  const std::string stem = path_ + ".quelmav-" + Stamp();
  for (int i = 1; i <= kMaxBackupNames; ++i) {
    const std::string name = stem + (i == 1 ? std::string() : "-" + std::to_string(i)) + ".bak";
    // Taken names are skipped. For a second backup in the same second, stem.bak exists, so
    // stem-2.bak is used.
    if (platform::StatPath(name, false).exists) continue;
    errno = 0;
    if (CopyFile(path_, name, mode)) {
      backup_ = name;
      return platform::kErrorSuccess;
    }
    // The message is built before RemoveFile, so it reports errno from the failed copy.
    const std::string why = CannotWrite("its backup " + name + " cannot be written");
    platform::RemoveFile(name);
    return Refuse(why);
  }
  return Refuse("The registry hive " + path_ + " cannot be changed: no free name for its backup.");
}

long HiveFile::Prepare() {
  if (!writer_) return platform::kErrorSuccess;
  if (long rc = MakeBackup()) return rc;
  errno = 0;
  // The commit targets temp_, never path_, so the original stays untouched until Publish.
  if (hivex_commit(writer_, temp_.c_str(), 0) != 0) return Refuse(CannotWrite("the changed hive cannot be written"));
  // The file is reopened only to flush what hivex_commit wrote, before a rename can make it the
  // hive.
  platform::File written = platform::File::OpenForAppend(temp_);
  if (!written.IsOpen() || !written.Sync()) return Refuse(CannotWrite("the changed hive cannot be flushed"));
  return platform::kErrorSuccess;
}

long HiveFile::Publish() {
  if (!writer_) return platform::kErrorSuccess;
  errno = 0;
  if (!platform::RenamePath(temp_, path_)) {
    const std::string why = CannotWrite("the changed hive cannot take its place");
    // The changes and the temp file are dropped; the original remains in place.
    Abandon();
    return Refuse(why);
  }
  // The temp name no longer belongs to this write, so Abandon must not remove whatever is found
  // under it.
  tempMade_ = false;
  // Syncs the folder so that the rename itself reaches the disk.
  platform::SyncFolder(FolderOf(path_));
  hivex_close(writer_);
  writer_ = nullptr;
  CloseReader();  // it maps the replaced file
  writeProblem_.clear();
  return platform::kErrorSuccess;
}

// Can run more than once, because each step checks its own state. Batch's destructor and ~HiveFile
// both call it.
void HiveFile::Abandon() {
  if (writer_) hivex_close(writer_);
  writer_ = nullptr;
  if (tempMade_) platform::RemoveFile(temp_);
  tempMade_ = false;
}

}  // namespace hives
