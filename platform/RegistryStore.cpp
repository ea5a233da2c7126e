#include "platform/RegistryStore.h"

#include <locale.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <wctype.h>

#include <mutex>
#include <utility>

#include "platform/StateRoot.h"

namespace platform {
namespace {

// Version 1 kept each key's whole folded path; version 2 keys a key by its
// parent and its folded name, so a key costs the same at any depth.
constexpr int kSchemaVersion = 2;
constexpr int kPathSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

constexpr HiveHandle kMachineHives[] = {kHiveClassesRoot, kHiveLocalMachine, kHiveUsers,
                                        kHivePerformanceData, kHiveCurrentConfig, kHiveDynData};

const char* const kKeysTable =
    "CREATE TABLE keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"  // 0 for a hive's own key
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  UNIQUE(parent, fold));"
    "CREATE INDEX keys_by_parent ON keys(parent, id);";

const char* const kValsTable =
    "CREATE TABLE vals("
    "  id INTEGER PRIMARY KEY,"
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));";

// The locale whose case mapping is Unicode's, whatever the process's locale.
locale_t UnicodeLocale() {
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

void PutUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The sqlite function behind the upgrade from path keys.
void FoldFunction(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_blob(args[0]));
  const std::string folded = FoldName(p ? std::string(p, static_cast<size_t>(sqlite3_value_bytes(args[0]))) : "");
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

std::string Fold(const std::string& s) { return FoldName(s); }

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
  // Runs a statement its part keeps prepared (see Part::Kept): reset and
  // unbound when done, not finalized. `rc` is the preparing's result.
  Statement(sqlite3_stmt* kept, int rc) : stmt_(kept), rc_(kept ? SQLITE_OK : rc), kept_(true) {}
  ~Statement() {
    if (!kept_) {
      sqlite3_finalize(stmt_);
    } else if (stmt_) {
      sqlite3_reset(stmt_);  // ends its read, so no lock outlives the statement
      sqlite3_clear_bindings(stmt_);
    }
  }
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
  bool kept_ = false;
};

class Part;
// Applies the seed edits of a new part inside its creating transaction.
int ApplySeed(Part& part, const std::vector<RegEdit>& seed);

// One database file: one part of the store.
class Part {
 public:
  // `shared`: other users may read the part (the machine part); otherwise
  // its folder and file are the owner's alone.
  Part(std::string file, std::vector<HiveHandle> hives, bool shared, SeedSource seed)
      : file_(std::move(file)), hives_(std::move(hives)), shared_(shared), seed_(std::move(seed)) {}
  ~Part() { Close(); }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  std::mutex& mutex() { return mutex_; }

  // Opens the database on first use. Returns kErrorSuccess, or the code every
  // operation on this part fails with.
  long Ready() {
    if (!opened_) {
      busy_ = false;
      if (!broken_) problem_.clear();
      Open();
    }
    if (busy_) return kErrorBusy;
    return broken_ ? kErrorBadDb : kErrorSuccess;
  }
  bool writable() const { return !readOnly_; }
  bool busy() const { return busy_; }
  bool empty() const { return db_ == nullptr; }  // no file and none can be made
  sqlite3* db() const { return db_; }
  const std::string& problem() const { return problem_; }

  // A statement of the lookups every read makes, prepared on first use and
  // kept until the connection closes: preparing costs more than running
  // one. `sql` must be a literal, and one statement is not run twice at once.
  // Null when it cannot be prepared (`*rc` says why).
  sqlite3_stmt* Kept(const char* sql, int* rc) {
    for (const auto& [text, stmt] : kept_) {
      if (text == sql) return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (*rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    kept_.emplace_back(sql, stmt);
    return stmt;
  }

 private:
  // Closes the connection, kept statements first.
  void Close() {
    for (const auto& kept : kept_) sqlite3_finalize(kept.second);
    kept_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  void Open() {
    opened_ = true;
    const auto cut = file_.rfind('/');
    if (cut != std::string::npos && cut > 0) EnsureFolder(file_.substr(0, cut), shared_ ? 0755 : 0700);
    struct stat st {};
    const bool existed = ::stat(file_.c_str(), &st) == 0;
    // Creating the store through a link that leads nowhere would put it
    // wherever the link points.
    if (!existed && ::lstat(file_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Fail("is a symbolic link to a missing file", SQLITE_OK);
    }
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      Close();
      readOnly_ = true;
      if (!existed) return;  // nothing stored and nowhere to store: an empty, read-only part
      rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc != SQLITE_OK) return Fail("cannot be opened", rc);
    }
    if (!existed) ::chmod(file_.c_str(), shared_ ? 0644 : 0600);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_create_function(db_, "quelm_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FoldFunction, nullptr,
                            nullptr);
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
      if (CodeFor(q.rc()) == kErrorBusy) {
        Busy();
      } else {
        Fail("is not a readable registry store", q.rc());
      }
      return false;
    }
    *version = q.Int(0);
    *objects = q.Int(1);
    return true;
  }

  // Whether this state is a store of ours; otherwise the part is failed.
  bool Recognised(int64_t version, int64_t objects) {
    if (version == kSchemaVersion || version == kPathSchemaVersion || (version == 0 && objects == 0)) return true;
    Fail("is not a registry store of this version", SQLITE_OK);
    return false;
  }

  void CheckSchema() {
    int64_t version = 0, objects = 0;
    if (!ReadSchemaState(&version, &objects) || !Recognised(version, objects)) return;
    // The user part is written ahead (WAL), so a long write (an import) never
    // keeps a reader (a scan) out. The machine part keeps its rollback
    // journal: users who may not write its folder could not open a WAL file.
    // Only a file of ours (or an empty one) is switched.
    if (!shared_ && !readOnly_) sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (version == kSchemaVersion) return;
    if (readOnly_ && version == kPathSchemaVersion) {
      return Fail("is of an older version; it is upgraded the next time it is opened with write access",
                  SQLITE_OK);
    }
    if (readOnly_) {
      Close();  // an empty file we may not write: read as empty
      return;
    }
    CreateSchema();
  }

  // From path keys: each key takes its parent and its folded name; names
  // are folded again (the old folding knew only ASCII letters). Two keys or
  // values that now fold alike stop the upgrade, and the file stays as it was.
  int Upgrade() {
    const char* const steps[] = {
        "ALTER TABLE keys RENAME TO old_keys",
        "DROP INDEX keys_by_parent",
        kKeysTable,
        "INSERT INTO keys(id, parent, name, fold) "
        "  SELECT id, parent, name, quelm_fold(name) FROM old_keys",
        "DROP TABLE old_keys",
        "UPDATE vals SET fold = quelm_fold(name)",
    };
    for (const char* step : steps) {
      if (const int rc = sqlite3_exec(db_, step, nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  }

  void CreateSchema() {
    // Another process may be creating it at the same moment: the write lock
    // serialises us, and the state is read again under it.
    if (const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      if (CodeFor(rc) == kErrorBusy) return Busy();
      return Fail("cannot be initialised", rc);
    }
    int64_t version = 0, objects = 0;
    if (!ReadSchemaState(&version, &objects) || !Recognised(version, objects)) return;
    if (version == kSchemaVersion) {
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      return;
    }
    int rc = SQLITE_OK;
    if (version == kPathSchemaVersion) {
      rc = Upgrade();
    } else {
      rc = sqlite3_exec(db_, kKeysTable, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_exec(db_, kValsTable, nullptr, nullptr, nullptr);
      for (HiveHandle h : hives_) {
        if (rc != SQLITE_OK) break;
        Statement ins(db_, "INSERT INTO keys(parent, name, fold) VALUES(0, ?1, ?2)");
        ins.Bind(1, std::string(HiveName(h))).Bind(2, Fold(HiveName(h)));
        rc = ins.Step() == SQLITE_DONE ? SQLITE_OK : ins.rc();
      }
      if (rc == SQLITE_OK && seed_) rc = ApplySeed(*this, seed_());
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "PRAGMA user_version = 2", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (CodeFor(rc) == kErrorBusy) return Busy();
      Fail(version == kPathSchemaVersion ? "cannot be upgraded" : "cannot be initialised", rc);
    }
  }

  // Another process holds the database longer than the wait: nothing is
  // wrong with it, so the next operation tries the opening again.
  void Busy() {
    busy_ = true;
    opened_ = false;
    problem_ = "The registry store " + file_ + " is busy: another program is writing to it. Try again later.";
    Close();
  }

  void Fail(const char* what, int rc) {
    broken_ = true;
    problem_ = "The registry store " + file_ + " " + what;
    if (rc != SQLITE_OK) problem_ += std::string(" (") + sqlite3_errstr(rc) + ")";
    problem_ += ".";
    Close();
  }

  std::string file_;
  std::vector<HiveHandle> hives_;
  bool shared_;
  SeedSource seed_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::vector<std::pair<const char*, sqlite3_stmt*>> kept_;
  bool opened_ = false;
  bool broken_ = false;
  bool readOnly_ = false;
  bool busy_ = false;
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

// The keys of one path, as far as they were found: ids[i] is the key of
// the first i parts (ids[0] the hive's own key). Within one write
// transaction the keys of the previous edit's path are reused, so a batch
// of edits on deep paths costs what its paths hold, not their depth squared.
struct KeyChain {
  HiveHandle hive = 0;
  std::vector<std::string> folds;
  std::vector<int64_t> ids;
};

class SqliteRegistryStore final : public RegistryStore {
 public:
  SqliteRegistryStore(const std::string& userFile, const std::string& machineFile, const SeedSource& seed)
      : user_(userFile, {kHiveCurrentUser}, /*shared=*/false, SeedOf(seed, true)),
        machine_(machineFile, std::vector<HiveHandle>(std::begin(kMachineHives), std::end(kMachineHives)),
                 /*shared=*/true, SeedOf(seed, false)) {}

  // The part's share of the seed: the user part takes the current user's
  // edits, the machine part every other.
  static SeedSource SeedOf(const SeedSource& seed, bool user) {
    if (!seed) return {};
    return [seed, user] {
      std::vector<RegEdit> mine;
      for (RegEdit& e : seed()) {
        if ((e.hive == kHiveCurrentUser) == user) mine.push_back(std::move(e));
      }
      return mine;
    };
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
      int prepared = SQLITE_OK;
      Statement q(p.Kept("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2", &prepared), prepared);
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
    if (long rc = DeleteTree(*p, key)) return rc;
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

  long WalkTree(HiveHandle hive, const std::string& keyPath, const KeyVisitor& visit) override {
    Part* p = PartFor(hive);
    if (!p) return kErrorInvalidHandle;
    std::string path = keyPath;
    if (!path.empty() && path.back() == '\\') path.pop_back();
    int64_t start = 0;
    bool none = false;
    {
      std::lock_guard lock(p->mutex());
      std::vector<std::string> parts;
      if (long rc = Prepare(*p, path, &parts)) return rc;
      if (long rc = FindKey(*p, hive, parts, &start)) return rc;
      none = p->empty();
    }
    if (none) {
      visit(path, {});
      return kErrorSuccess;
    }
    // A waiting key: its subkeys, the next one to enter, and the length of
    // its own path (the path is one text that grows and shrinks).
    struct Frame {
      std::vector<std::pair<int64_t, std::string>> subkeys;
      size_t next = 0;
      size_t pathLength = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](int64_t key) -> long {
      std::vector<RegValue> values;
      Frame frame;
      frame.pathLength = path.size();
      {
        std::lock_guard lock(p->mutex());
        if (long rc = p->Ready()) return rc;
        Statement v(p->db(), "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
        v.Bind(1, key);
        int rc = SQLITE_ROW;
        while ((rc = v.Step()) == SQLITE_ROW) {
          values.emplace_back();
          ReadValueRow(v, &values.back());
        }
        if (rc != SQLITE_DONE) return CodeFor(v.rc());
        Statement k(p->db(), "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY id");
        k.Bind(1, key);
        while ((rc = k.Step()) == SQLITE_ROW) frame.subkeys.emplace_back(k.Int(0), k.Text(1));
        if (rc != SQLITE_DONE) return CodeFor(k.rc());
      }
      if (!visit(path, values)) return kErrorNoMoreItems;
      stack.push_back(std::move(frame));
      return kErrorSuccess;
    };
    long rc = enter(start);
    while (rc == kErrorSuccess && !stack.empty()) {
      Frame& top = stack.back();
      if (top.next >= top.subkeys.size()) {
        stack.pop_back();
        continue;
      }
      const auto& [id, name] = top.subkeys[top.next++];
      path.resize(top.pathLength);
      if (!path.empty()) path += '\\';
      path += name;
      rc = enter(id);
    }
    return rc == kErrorNoMoreItems ? kErrorSuccess : rc;
  }

  // Both parts are locked for the batch's life (machine first, as everywhere);
  // each part's write transaction begins with its first edit.
  class StreamBatch final : public RegBatch {
   public:
    explicit StreamBatch(SqliteRegistryStore& store)
        : store_(store), machineLock_(store.machine_.mutex()), userLock_(store.user_.mutex()) {}

    long Add(const RegEdit& e) override {
      if (failed_) return failed_;
      return failed_ = AddOne(e);
    }

    long Commit() override {
      if (failed_) return failed_;
      for (Open* o : {&machine_, &user_}) {
        if (o->tx) {
          if (long rc = CodeFor(o->tx->Commit())) return failed_ = rc;
        }
      }
      failed_ = kErrorAccessDenied;  // taken: nothing more is added
      return kErrorSuccess;
    }

   private:
    struct Open {
      std::unique_ptr<WriteTransaction> tx;
      KeyChain chain;
    };

    long AddOne(const RegEdit& e) {
      Part* p = store_.PartFor(e.hive);
      if (!p) return kErrorInvalidHandle;
      if (long rc = p->Ready()) return rc;
      if (!p->writable() || p->empty()) return kErrorAccessDenied;
      std::vector<std::string> parts;
      if (!SplitKeyPath(e.keyPath, &parts)) return kErrorBadPathname;
      Open& o = p == &store_.user_ ? user_ : machine_;
      if (!o.tx) {
        o.tx = std::make_unique<WriteTransaction>(p->db());
        if (o.tx->rc() != SQLITE_OK) return CodeFor(o.tx->rc());
      }
      return ApplyOne(*p, e, parts, &o.chain);
    }

    SqliteRegistryStore& store_;
    std::lock_guard<std::mutex> machineLock_;
    std::lock_guard<std::mutex> userLock_;
    // Declared after the locks: the transactions end (roll back) first.
    Open machine_;
    Open user_;
    long failed_ = kErrorSuccess;
  };

  std::unique_ptr<RegBatch> BeginBatch() override { return std::make_unique<StreamBatch>(*this); }

  std::string Problem(HiveHandle hive) override {
    Part* p = PartFor(hive);
    if (!p) return "Unknown registry hive.";
    std::lock_guard lock(p->mutex());
    if (!p->busy()) p->Ready();  // a busy part says so until it is tried again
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

  // The key of one folded name under `parent`: kErrorSuccess, kErrorFileNotFound or a failure.
  static long Child(Part& p, int64_t parent, const std::string& fold, int64_t* id) {
    int prepared = SQLITE_OK;
    Statement q(p.Kept("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2", &prepared), prepared);
    q.Bind(1, parent).Bind(2, fold);
    const int rc = q.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorFileNotFound : CodeFor(rc);
    *id = q.Int(0);
    return kErrorSuccess;
  }

  // Follows `parts` from the hive's key, reusing what `chain` already holds;
  // with `create`, missing keys are made. The chain then ends at the last
  // key found.
  static long Resolve(Part& p, HiveHandle hive, const std::vector<std::string>& parts, bool create, KeyChain* chain) {
    if (chain->hive != hive || chain->ids.empty()) {
      chain->hive = hive;
      chain->folds.clear();
      chain->ids.assign(1, 0);
      if (long rc = Child(p, 0, Fold(HiveName(hive)), &chain->ids[0])) {
        chain->ids.clear();
        return rc;
      }
    }
    size_t same = 0;
    std::vector<std::string> folds;
    folds.reserve(parts.size());
    for (const std::string& part : parts) folds.push_back(Fold(part));
    while (same < folds.size() && same < chain->folds.size() && folds[same] == chain->folds[same]) ++same;
    chain->folds.resize(same);
    chain->ids.resize(same + 1);
    for (size_t i = same; i < parts.size(); ++i) {
      int64_t id = 0;
      long rc = Child(p, chain->ids.back(), folds[i], &id);
      if (rc == kErrorFileNotFound && create) {
        Statement ins(p.db(), "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
        ins.Bind(1, chain->ids.back()).Bind(2, parts[i]).Bind(3, folds[i]);
        rc = ins.Step() == SQLITE_DONE ? kErrorSuccess : CodeFor(ins.rc());
        id = sqlite3_last_insert_rowid(p.db());
      }
      if (rc) return rc;
      chain->folds.push_back(std::move(folds[i]));
      chain->ids.push_back(id);
    }
    return kErrorSuccess;
  }

  static long FindKey(Part& p, HiveHandle hive, const std::vector<std::string>& parts, int64_t* id) {
    if (p.empty()) return parts.empty() ? kErrorSuccess : kErrorFileNotFound;
    KeyChain chain;
    if (long rc = Resolve(p, hive, parts, /*create=*/false, &chain)) return rc;
    *id = chain.ids.back();
    return kErrorSuccess;
  }

  static long EnsureKey(Part& p, HiveHandle hive, const std::vector<std::string>& parts, int64_t* id,
                        KeyChain* chain = nullptr) {
    KeyChain own;
    if (!chain) chain = &own;
    if (long rc = Resolve(p, hive, parts, /*create=*/true, chain)) {
      *chain = KeyChain();
      return rc;
    }
    *id = chain->ids.back();
    return kErrorSuccess;
  }

  static long Set(Part& p, HiveHandle hive, const std::vector<std::string>& parts, const std::string& name,
                  uint32_t type, const std::string& data, KeyChain* chain = nullptr) {
    int64_t key = 0;
    if (long rc = EnsureKey(p, hive, parts, &key, chain)) return rc;
    Statement up(p.db(),
                 "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                 "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    up.Bind(1, key).Bind(2, name).Bind(3, Fold(name)).Bind(4, static_cast<int64_t>(type)).BindBlob(5, data);
    return up.Step() == SQLITE_DONE ? kErrorSuccess : CodeFor(up.rc());
  }

  // Deletes the key, its subkeys and all their values, however deep.
  static long DeleteTree(Part& p, int64_t key) {
    const char* const kBelow = "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                               "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";
    Statement vals(p.db(), (std::string(kBelow) + "DELETE FROM vals WHERE key IN tree").c_str());
    vals.Bind(1, key);
    if (vals.Step() != SQLITE_DONE) return CodeFor(vals.rc());
    Statement keys(p.db(), (std::string(kBelow) + "DELETE FROM keys WHERE id IN tree").c_str());
    keys.Bind(1, key);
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
    KeyChain chain;
    for (const RegEdit& e : edits) {
      if (PartFor(e.hive) != &p) continue;
      std::vector<std::string> parts;
      SplitKeyPath(e.keyPath, &parts);
      if (long rc = ApplyOne(p, e, parts, &chain)) return rc;
    }
    return CodeFor(tx.Commit());
  }

  friend int ApplySeed(Part& part, const std::vector<RegEdit>& seed);

  static long ApplyOne(Part& p, const RegEdit& e, const std::vector<std::string>& parts, KeyChain* chain) {
    int64_t key = 0;
    switch (e.kind) {
      case RegEdit::Kind::CreateKey:
        return EnsureKey(p, e.hive, parts, &key, chain);
      case RegEdit::Kind::SetValue:
        return Set(p, e.hive, parts, e.valueName, e.type, e.data, chain);
      case RegEdit::Kind::DeleteValue: {
        const long rc = FindKey(p, e.hive, parts, &key);
        if (rc == kErrorFileNotFound) return kErrorSuccess;
        if (rc) return rc;
        Statement del(p.db(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        del.Bind(1, key).Bind(2, Fold(e.valueName));
        return del.Step() == SQLITE_DONE ? kErrorSuccess : CodeFor(del.rc());
      }
      case RegEdit::Kind::DeleteTree: {
        if (parts.empty()) return kErrorAccessDenied;
        *chain = KeyChain();  // the keys it remembers may go now
        const long rc = FindKey(p, e.hive, parts, &key);
        if (rc == kErrorFileNotFound) return kErrorSuccess;
        if (rc) return rc;
        return DeleteTree(p, key);
      }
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
    KeyChain chain;
    if (SqliteRegistryStore::ApplyOne(part, e, parts, &chain) != kErrorSuccess) return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

}  // namespace

std::string FoldName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  const auto* b = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = b[i];
    uint32_t cp = 0;
    size_t len = 0;
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (b[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // Overlong forms and surrogates stay bytes; so do characters beyond the
    // Basic Multilingual Plane, which Windows does not fold either.
    ok = ok && !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)));
    if (!ok) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const auto upper = static_cast<uint32_t>(::towupper_l(static_cast<wint_t>(cp), UnicodeLocale()));
    PutUtf8(upper <= 0xFFFF && (upper < 0xD800 || upper > 0xDFFF) ? upper : cp, &out);
    i += len;
  }
  return out;
}

namespace {

// A batch kept until its commit, for stores that apply edits only in Apply.
class CollectedBatch final : public RegBatch {
 public:
  explicit CollectedBatch(RegistryStore& store) : store_(store) {}
  long Add(const RegEdit& edit) override {
    edits_.push_back(edit);
    return kErrorSuccess;
  }
  long Commit() override { return store_.Apply(edits_); }

 private:
  RegistryStore& store_;
  std::vector<RegEdit> edits_;
};

}  // namespace

std::unique_ptr<RegBatch> RegistryStore::BeginBatch() { return std::make_unique<CollectedBatch>(*this); }

long RegistryStore::WalkTree(HiveHandle hive, const std::string& keyPath, const KeyVisitor& visit) {
  // Each waiting key is its path and the index of its next subkey.
  struct Frame {
    std::string path;
    uint32_t next = 0;
  };
  std::string start = keyPath;
  if (!start.empty() && start.back() == '\\') start.pop_back();
  std::vector<Frame> stack;
  auto enter = [&](std::string path) -> long {
    std::vector<RegValue> values;
    for (uint32_t i = 0;; ++i) {
      RegValue v;
      const long rc = EnumValue(hive, path, i, &v);
      if (rc == kErrorNoMoreItems) break;
      if (rc) return rc;
      values.push_back(std::move(v));
    }
    if (!visit(path, values)) return kErrorNoMoreItems;
    stack.push_back({std::move(path), 0});
    return kErrorSuccess;
  };
  if (long rc = OpenKey(hive, start)) return rc;
  long rc = enter(start);
  while (rc == kErrorSuccess && !stack.empty()) {
    std::string name;
    const long next = EnumKey(hive, stack.back().path, stack.back().next++, &name);
    if (next == kErrorNoMoreItems) {
      stack.pop_back();
    } else if (next) {
      return next;
    } else {
      rc = enter(stack.back().path.empty() ? name : stack.back().path + "\\" + name);
    }
  }
  return rc == kErrorNoMoreItems ? kErrorSuccess : rc;
}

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
                                                 SeedSource seed) {
  // SQLite gives each connection's page cache a block of 20 pages up front,
  // and writes into every one of them: memory touched (and, at a short
  // run's start, page faults) for stores that hold a few pages. Pages are
  // taken as they are needed instead. Process-wide, so set once, before
  // SQLite is first used; later calls are refused by SQLite and harmless.
  static std::once_flag pageCacheSet;
  std::call_once(pageCacheSet, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
  return std::make_shared<SqliteRegistryStore>(userFile, machineFile, seed);
}

}  // namespace platform
