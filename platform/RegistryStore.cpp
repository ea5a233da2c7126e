#include "platform/RegistryStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "platform/StateRoot.h"

namespace platform {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

constexpr HiveHandle kMachineHives[] = {kHiveClassesRoot, kHiveLocalMachine, kHiveUsers,
                                        kHivePerformanceData, kHiveCurrentConfig, kHiveDynData};

const char* const kSchema =
    "CREATE TABLE keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  path TEXT NOT NULL UNIQUE);"  // folded full path, hive name first
    "CREATE INDEX keys_by_parent ON keys(parent, id);"
    "CREATE TABLE vals("
    "  id INTEGER PRIMARY KEY,"
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));";

std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits a key path into its parts; false for an empty inner part.
bool SplitKeyPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  std::string p = path;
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

std::string FoldedPath(HiveHandle hive, const std::vector<std::string>& parts, size_t count) {
  std::string path = Fold(HiveName(hive));
  for (size_t i = 0; i < count; ++i) path += "\\" + Fold(parts[i]);
  return path;
}

long CodeFor(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return kErrorSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kErrorBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kErrorAccessDenied;
    default:
      return kErrorBadDb;
  }
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  Statement& Bind(int i, const std::string& s) {
    if (ok()) rc_ = sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const std::string& s) {
    if (ok()) rc_ = sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, int64_t v) {
    if (ok()) rc_ = sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (!ok()) return rc_;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) rc_ = rc;
    return rc;
  }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

class Part;
// Applies the seed edits of a new part inside its creating transaction.
int ApplySeed(Part& part, const std::vector<RegEdit>& seed);

// One database file: one part of the store.
class Part {
 public:
  // `shared`: other users may read the part (the machine part); otherwise
  // its folder and file are the owner's alone.
  Part(std::string file, std::vector<HiveHandle> hives, bool shared, std::vector<RegEdit> seed)
      : file_(std::move(file)), hives_(std::move(hives)), shared_(shared), seed_(std::move(seed)) {}
  ~Part() { sqlite3_close_v2(db_); }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  std::mutex& mutex() { return mutex_; }

  // Opens the database on first use. Returns kErrorSuccess, or the code every
  // operation on this part fails with.
  long Ready() {
    if (!opened_) Open();
    return broken_ ? kErrorBadDb : kErrorSuccess;
  }
  bool writable() const { return !readOnly_; }
  bool empty() const { return db_ == nullptr; }  // no file and none can be made
  sqlite3* db() const { return db_; }
  const std::string& problem() const { return problem_; }

 private:
  void Open() {
    opened_ = true;
    const auto cut = file_.rfind('/');
    if (cut != std::string::npos && cut > 0) EnsureFolder(file_.substr(0, cut), shared_ ? 0755 : 0700);
    struct stat st {};
    const bool existed = ::stat(file_.c_str(), &st) == 0;
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      readOnly_ = true;
      if (!existed) return;  // nothing stored and nowhere to store: an empty, read-only part
      rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc != SQLITE_OK) return Fail("cannot be opened", rc);
    }
    if (!existed) ::chmod(file_.c_str(), shared_ ? 0644 : 0600);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    CheckSchema();
  }

  // The schema version and the number of schema objects, read in one
  // statement so both come from one snapshot even while another process
  // creates the schema. The statement is finalized before returning, so no
  // read lock is held when a write transaction follows (holding one while
  // asking for the write lock is a deadlock SQLite refuses at once).
  bool ReadSchemaState(int64_t* version, int64_t* objects) {
    Statement q(db_, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)");
    if (q.Step() != SQLITE_ROW) {
      Fail("is not a readable registry store", q.rc());
      return false;
    }
    *version = q.Int(0);
    *objects = q.Int(1);
    return true;
  }

  // Whether this state is a store of ours; otherwise the part is failed.
  bool Recognised(int64_t version, int64_t objects) {
    if (version == kSchemaVersion || (version == 0 && objects == 0)) return true;
    Fail("is not a registry store of this version", SQLITE_OK);
    return false;
  }

  void CheckSchema() {
    int64_t version = 0, objects = 0;
    if (!ReadSchemaState(&version, &objects) || !Recognised(version, objects)) return;
    if (version == kSchemaVersion) return;
    if (readOnly_) {
      sqlite3_close_v2(db_);
      db_ = nullptr;  // an empty file we may not write: read as empty
      return;
    }
    CreateSchema();
  }

  void CreateSchema() {
    // Another process may be creating it at the same moment: the write lock
    // serialises us, and the state is read again under it.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Fail("cannot be initialised", sqlite3_errcode(db_));
    }
    int64_t version = 0, objects = 0;
    if (!ReadSchemaState(&version, &objects) || !Recognised(version, objects)) return;
    if (version == kSchemaVersion) {
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      return;
    }
    int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    for (HiveHandle h : hives_) {
      if (rc != SQLITE_OK) break;
      Statement ins(db_, "INSERT INTO keys(parent, name, path) VALUES(0, ?1, ?2)");
      ins.Bind(1, std::string(HiveName(h))).Bind(2, Fold(HiveName(h)));
      rc = ins.Step() == SQLITE_DONE ? SQLITE_OK : ins.rc();
    }
    if (rc == SQLITE_OK) rc = ApplySeed(*this, seed_);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      Fail("cannot be initialised", rc);
    }
  }

  void Fail(const char* what, int rc) {
    broken_ = true;
    problem_ = "The registry store " + file_ + " " + what;
    if (rc != SQLITE_OK) problem_ += std::string(" (") + sqlite3_errstr(rc) + ")";
    problem_ += ".";
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  std::string file_;
  std::vector<HiveHandle> hives_;
  bool shared_;
  std::vector<RegEdit> seed_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  bool opened_ = false;
  bool broken_ = false;
  bool readOnly_ = false;
  std::string problem_;
};

// A write transaction that rolls back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) {
    rc_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  ~WriteTransaction() {
    if (rc_ == SQLITE_OK && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  int rc() const { return rc_; }
  int Commit() {
    done_ = true;
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  }

 private:
  sqlite3* db_;
  int rc_;
  bool done_ = false;
};

class SqliteRegistryStore final : public RegistryStore {
 public:
  SqliteRegistryStore(const std::string& userFile, const std::string& machineFile, const std::vector<RegEdit>& seed)
      : user_(userFile, {kHiveCurrentUser}, /*shared=*/false, SeedOf(seed, true)),
        machine_(machineFile, std::vector<HiveHandle>(std::begin(kMachineHives), std::end(kMachineHives)),
                 /*shared=*/true, SeedOf(seed, false)) {}

  static std::vector<RegEdit> SeedOf(const std::vector<RegEdit>& seed, bool user) {
    std::vector<RegEdit> mine;
    for (const RegEdit& e : seed) {
      if ((e.hive == kHiveCurrentUser) == user) mine.push_back(e);
    }
    return mine;
  }

  long OpenKey(HiveHandle hive, const std::string& keyPath) override {
    return WithKey(hive, keyPath, kErrorSuccess, [](Part&, int64_t) { return kErrorSuccess; });
  }

  long CreateKey(HiveHandle hive, const std::string& keyPath) override {
    return WithWrite(hive, keyPath, [&](Part& p, const std::vector<std::string>& parts) {
      int64_t id = 0;
      return EnsureKey(p, hive, parts, &id);
    });
  }

  long QueryValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName,
                  RegValue* out) override {
    return WithKey(hive, keyPath, kErrorFileNotFound, [&](Part& p, int64_t key) {
      Statement q(p.db(), "SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
      q.Bind(1, key).Bind(2, Fold(valueName));
      const int rc = q.Step();
      if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorFileNotFound : CodeFor(rc);
      ReadValueRow(q, out);
      return kErrorSuccess;
    });
  }

  long SetValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName, uint32_t type,
                const std::string& data) override {
    return WithWrite(hive, keyPath, [&](Part& p, const std::vector<std::string>& parts) {
      return Set(p, hive, parts, valueName, type, data);
    });
  }

  long DeleteValue(HiveHandle hive, const std::string& keyPath, const std::string& valueName) override {
    Part* p = PartFor(hive);
    if (!p) return kErrorInvalidHandle;
    std::lock_guard lock(p->mutex());
    std::vector<std::string> parts;
    if (long rc = Prepare(*p, keyPath, &parts)) return rc;
    int64_t key = 0;
    if (long rc = FindKey(*p, hive, parts, &key)) return rc;
    if (!p->writable()) return kErrorAccessDenied;
    Statement del(p->db(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    del.Bind(1, key).Bind(2, Fold(valueName));
    if (del.Step() != SQLITE_DONE) return CodeFor(del.rc());
    return sqlite3_changes(p->db()) > 0 ? kErrorSuccess : kErrorFileNotFound;
  }

  long DeleteKey(HiveHandle hive, const std::string& keyPath, bool withSubkeys) override {
    Part* p = PartFor(hive);
    if (!p) return kErrorInvalidHandle;
    std::lock_guard lock(p->mutex());
    std::vector<std::string> parts;
    if (long rc = Prepare(*p, keyPath, &parts)) return rc;
    int64_t key = 0;
    if (long rc = FindKey(*p, hive, parts, &key)) return rc;
    if (parts.empty() || !p->writable()) return kErrorAccessDenied;
    WriteTransaction tx(p->db());
    if (tx.rc() != SQLITE_OK) return CodeFor(tx.rc());
    if (!withSubkeys) {
      Statement child(p->db(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      child.Bind(1, key);
      const int rc = child.Step();
      if (rc == SQLITE_ROW) return kErrorAccessDenied;
      if (rc != SQLITE_DONE) return CodeFor(child.rc());
    }
    if (long rc = DeleteTree(*p, FoldedPath(hive, parts, parts.size()))) return rc;
    return CodeFor(tx.Commit());
  }

  long EnumKey(HiveHandle hive, const std::string& keyPath, uint32_t index, std::string* name) override {
    return WithKey(hive, keyPath, kErrorNoMoreItems, [&](Part& p, int64_t key) {
      Statement q(p.db(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
      q.Bind(1, key).Bind(2, static_cast<int64_t>(index));
      const int rc = q.Step();
      if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorNoMoreItems : CodeFor(rc);
      *name = q.Text(0);
      return kErrorSuccess;
    });
  }

  long EnumValue(HiveHandle hive, const std::string& keyPath, uint32_t index, RegValue* out) override {
    return WithKey(hive, keyPath, kErrorNoMoreItems, [&](Part& p, int64_t key) {
      Statement q(p.db(), "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
      q.Bind(1, key).Bind(2, static_cast<int64_t>(index));
      const int rc = q.Step();
      if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorNoMoreItems : CodeFor(rc);
      ReadValueRow(q, out);
      return kErrorSuccess;
    });
  }

  long Apply(const std::vector<RegEdit>& edits) override {
    for (const RegEdit& e : edits) {
      Part* p = PartFor(e.hive);
      if (!p) return kErrorInvalidHandle;
      std::lock_guard lock(p->mutex());
      if (long rc = p->Ready()) return rc;
      if (!p->writable() || p->empty()) return kErrorAccessDenied;
      std::vector<std::string> parts;
      if (!SplitKeyPath(e.keyPath, &parts)) return kErrorBadPathname;
    }
    for (Part* p : {&machine_, &user_}) {
      if (long rc = ApplyToPart(*p, edits)) return rc;
    }
    return kErrorSuccess;
  }

  std::string Problem(HiveHandle hive) override {
    Part* p = PartFor(hive);
    if (!p) return "Unknown registry hive.";
    std::lock_guard lock(p->mutex());
    p->Ready();
    return p->problem();
  }

 private:
  Part* PartFor(HiveHandle hive) {
    if (hive == kHiveCurrentUser) return &user_;
    for (HiveHandle h : kMachineHives) {
      if (h == hive) return &machine_;
    }
    return nullptr;
  }

  static void ReadValueRow(Statement& q, RegValue* out) {
    out->name = q.Text(0);
    out->type = static_cast<uint32_t>(q.Int(1));
    out->data = q.Text(2);
  }

  static long Prepare(Part& p, const std::string& keyPath, std::vector<std::string>* parts) {
    if (long rc = p.Ready()) return rc;
    return SplitKeyPath(keyPath, parts) ? kErrorSuccess : kErrorBadPathname;
  }

  static long FindKey(Part& p, HiveHandle hive, const std::vector<std::string>& parts, int64_t* id) {
    if (p.empty()) return parts.empty() ? kErrorSuccess : kErrorFileNotFound;
    Statement q(p.db(), "SELECT id FROM keys WHERE path = ?1");
    q.Bind(1, FoldedPath(hive, parts, parts.size()));
    const int rc = q.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorFileNotFound : CodeFor(rc);
    *id = q.Int(0);
    return kErrorSuccess;
  }

  static long EnsureKey(Part& p, HiveHandle hive, const std::vector<std::string>& parts, int64_t* id) {
    std::vector<std::string> none;
    if (long rc = FindKey(p, hive, none, id)) return rc;  // the hive's own row
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string path = FoldedPath(hive, parts, i + 1);
      Statement find(p.db(), "SELECT id FROM keys WHERE path = ?1");
      find.Bind(1, path);
      const int rc = find.Step();
      if (rc == SQLITE_ROW) {
        *id = find.Int(0);
        continue;
      }
      if (rc != SQLITE_DONE) return CodeFor(rc);
      Statement ins(p.db(), "INSERT INTO keys(parent, name, path) VALUES(?1, ?2, ?3)");
      ins.Bind(1, *id).Bind(2, parts[i]).Bind(3, path);
      if (ins.Step() != SQLITE_DONE) return CodeFor(ins.rc());
      *id = sqlite3_last_insert_rowid(p.db());
    }
    return kErrorSuccess;
  }

  static long Set(Part& p, HiveHandle hive, const std::vector<std::string>& parts, const std::string& name,
                  uint32_t type, const std::string& data) {
    int64_t key = 0;
    if (long rc = EnsureKey(p, hive, parts, &key)) return rc;
    Statement up(p.db(),
                 "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                 "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    up.Bind(1, key).Bind(2, name).Bind(3, Fold(name)).Bind(4, static_cast<int64_t>(type)).BindBlob(5, data);
    return up.Step() == SQLITE_DONE ? kErrorSuccess : CodeFor(up.rc());
  }

  // Deletes the key with this folded path, its subkeys and all their values.
  // Keys below it have paths from path + "\" up to (not including) path + "]",
  // "]" being the character after "\".
  static long DeleteTree(Part& p, const std::string& path) {
    Statement vals(p.db(),
                   "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE path = ?1 "
                   "OR (path >= ?1 || '\\' AND path < ?1 || ']'))");
    vals.Bind(1, path);
    if (vals.Step() != SQLITE_DONE) return CodeFor(vals.rc());
    Statement keys(p.db(), "DELETE FROM keys WHERE path = ?1 OR (path >= ?1 || '\\' AND path < ?1 || ']')");
    keys.Bind(1, path);
    return keys.Step() == SQLITE_DONE ? kErrorSuccess : CodeFor(keys.rc());
  }

  // Runs fn on an existing key. A part without a database holds only the
  // hive keys, with nothing in them: fn is not run and `whenEmpty` is the result.
  template <typename Fn>
  long WithKey(HiveHandle hive, const std::string& keyPath, long whenEmpty, Fn fn) {
    Part* p = PartFor(hive);
    if (!p) return kErrorInvalidHandle;
    std::lock_guard lock(p->mutex());
    std::vector<std::string> parts;
    if (long rc = Prepare(*p, keyPath, &parts)) return rc;
    int64_t key = 0;
    if (long rc = FindKey(*p, hive, parts, &key)) return rc;
    if (p->empty()) return whenEmpty;
    return fn(*p, key);
  }

  template <typename Fn>
  long WithWrite(HiveHandle hive, const std::string& keyPath, Fn fn) {
    Part* p = PartFor(hive);
    if (!p) return kErrorInvalidHandle;
    std::lock_guard lock(p->mutex());
    std::vector<std::string> parts;
    if (long rc = Prepare(*p, keyPath, &parts)) return rc;
    if (!p->writable() || p->empty()) return kErrorAccessDenied;
    WriteTransaction tx(p->db());
    if (tx.rc() != SQLITE_OK) return CodeFor(tx.rc());
    if (long rc = fn(*p, parts)) return rc;
    return CodeFor(tx.Commit());
  }

  long ApplyToPart(Part& p, const std::vector<RegEdit>& edits) {
    std::lock_guard lock(p.mutex());
    bool any = false;
    for (const RegEdit& e : edits) any = any || PartFor(e.hive) == &p;
    if (!any) return kErrorSuccess;
    WriteTransaction tx(p.db());
    if (tx.rc() != SQLITE_OK) return CodeFor(tx.rc());
    for (const RegEdit& e : edits) {
      if (PartFor(e.hive) != &p) continue;
      std::vector<std::string> parts;
      SplitKeyPath(e.keyPath, &parts);
      if (long rc = ApplyOne(p, e, parts)) return rc;
    }
    return CodeFor(tx.Commit());
  }

  friend int ApplySeed(Part& part, const std::vector<RegEdit>& seed);

  static long ApplyOne(Part& p, const RegEdit& e, const std::vector<std::string>& parts) {
    int64_t key = 0;
    switch (e.kind) {
      case RegEdit::Kind::CreateKey:
        return EnsureKey(p, e.hive, parts, &key);
      case RegEdit::Kind::SetValue:
        return Set(p, e.hive, parts, e.valueName, e.type, e.data);
      case RegEdit::Kind::DeleteValue: {
        const long rc = FindKey(p, e.hive, parts, &key);
        if (rc == kErrorFileNotFound) return kErrorSuccess;
        if (rc) return rc;
        Statement del(p.db(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        del.Bind(1, key).Bind(2, Fold(e.valueName));
        return del.Step() == SQLITE_DONE ? kErrorSuccess : CodeFor(del.rc());
      }
      case RegEdit::Kind::DeleteTree:
        if (parts.empty()) return kErrorAccessDenied;
        return DeleteTree(p, FoldedPath(e.hive, parts, parts.size()));
    }
    return kErrorSuccess;
  }

  Part user_;
  Part machine_;
};

int ApplySeed(Part& part, const std::vector<RegEdit>& seed) {
  for (const RegEdit& e : seed) {
    std::vector<std::string> parts;
    if (!SplitKeyPath(e.keyPath, &parts)) return SQLITE_MISUSE;
    if (SqliteRegistryStore::ApplyOne(part, e, parts) != kErrorSuccess) return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

}  // namespace

const char* HiveName(HiveHandle hive) {
  switch (hive) {
    case kHiveClassesRoot: return "HKEY_CLASSES_ROOT";
    case kHiveCurrentUser: return "HKEY_CURRENT_USER";
    case kHiveLocalMachine: return "HKEY_LOCAL_MACHINE";
    case kHiveUsers: return "HKEY_USERS";
    case kHivePerformanceData: return "HKEY_PERFORMANCE_DATA";
    case kHiveCurrentConfig: return "HKEY_CURRENT_CONFIG";
    case kHiveDynData: return "HKEY_DYN_DATA";
    default: return "";
  }
}

std::shared_ptr<RegistryStore> OpenRegistryStore(const std::string& userFile, const std::string& machineFile,
                                                 const std::vector<RegEdit>& seed) {
  return std::make_shared<SqliteRegistryStore>(userFile, machineFile, seed);
}

}  // namespace platform
