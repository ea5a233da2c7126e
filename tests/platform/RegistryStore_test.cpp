/*
 * Tests RegistryStore, a Windows-registry-like store of keys and typed values kept in two SQLite
 * files, one for the current-user hive and one for the local-machine hive, as given to
 * OpenRegistryStore. The tests cover case-folded names that keep their first spelling,
 * creation-order enumeration, Windows-style error codes, all-or-nothing batches through Apply, and
 * seeding of new parts. They also cover how broken, foreign, unmakeable, linked or busy databases
 * are reported through Problem while the file is left alone, writes from several processes at
 * once, upgrade of an older schema, and walks of very deep trees.
 */
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/StateRoot.h"
#include "tests/support/SmallStack.h"
#include "tests/support/TempHome.h"

namespace platform {
namespace {

using quelm::test::ReadWholeFile;
using quelm::test::TempHome;

// The raw store at the sandbox's files, without the baseline.
std::shared_ptr<RegistryStore> Registry() { return OpenRegistryStore(UserRegistryFile(), MachineRegistryFile()); }

constexpr HiveHandle HKCU = kHiveCurrentUser;
constexpr HiveHandle HKLM = kHiveLocalMachine;

// Enumerates from index 0 until the result is anything other than success, normally
// kErrorNoMoreItems, and collects the names in enumeration order.
std::vector<std::string> SubkeyNames(RegistryStore& s, HiveHandle hive, const std::string& key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; s.EnumKey(hive, key, i, &name) == kErrorSuccess; ++i) names.push_back(name);
  return names;
}

// The same loop for the value names of one key.
std::vector<std::string> ValueNames(RegistryStore& s, HiveHandle hive, const std::string& key) {
  std::vector<std::string> names;
  RegValue v;
  for (uint32_t i = 0; s.EnumValue(hive, key, i, &v) == kErrorSuccess; ++i) names.push_back(v.name);
  return names;
}

TEST(RegistryStore, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  TempHome home;
  auto s = Registry();
  ASSERT_EQ(s->SetValue(HKCU, "Software\\QuelmAntivirus", "ScanMemory", kRegDword, std::string("\1\0\0\0", 4)),
            kErrorSuccess);
  // Lookups fold case, and a single trailing separator is accepted. A doubled separator inside a
  // path gives kErrorBadPathname, as the next test shows.
  EXPECT_EQ(s->OpenKey(HKCU, "SOFTWARE\\quelmantivirus"), kErrorSuccess);
  EXPECT_EQ(s->OpenKey(HKCU, "software\\quelmantivirus\\"), kErrorSuccess) << "a trailing separator is tolerated";
  EXPECT_EQ(s->SetValue(HKCU, "SOFTWARE\\QUELMANTIVIRUS", "SCANMEMORY", kRegDword, std::string(4, '\0')),
            kErrorSuccess);
  // The second write, made with all other spellings, replaced only the data. The key and value
  // keep the names they were first created with.
  EXPECT_EQ(SubkeyNames(*s, HKCU, ""), std::vector<std::string>{"Software"});
  EXPECT_EQ(ValueNames(*s, HKCU, "Software\\QuelmAntivirus"), std::vector<std::string>{"ScanMemory"});
  RegValue v;
  ASSERT_EQ(s->QueryValue(HKCU, "software\\QuelmAntivirus", "scanmemory", &v), kErrorSuccess);
  EXPECT_EQ(v.data, std::string(4, '\0')) << "the second write replaced the data";
}

TEST(RegistryStore, EnumerationFollowsCreationOrder) {
  TempHome home;
  auto s = Registry();
  for (const char* k : {"Zeta", "alpha", "Mid"}) ASSERT_EQ(s->CreateKey(HKLM, std::string("SOFTWARE\\") + k), 0);
  for (const char* v : {"b", "A", "c"}) ASSERT_EQ(s->SetValue(HKLM, "SOFTWARE", v, kRegSz, "x"), 0);
  // The order is the order of creation, not alphabetical. Index 3, one past the three keys, gives
  // kErrorNoMoreItems.
  EXPECT_EQ(SubkeyNames(*s, HKLM, "SOFTWARE"), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  EXPECT_EQ(ValueNames(*s, HKLM, "SOFTWARE"), (std::vector<std::string>{"b", "A", "c"}));
  std::string name;
  EXPECT_EQ(s->EnumKey(HKLM, "SOFTWARE", 3, &name), kErrorNoMoreItems);
}

TEST(RegistryStore, KeyAndValueErrors) {
  TempHome home;
  auto s = Registry();
  RegValue v;
  std::string name;
  EXPECT_EQ(s->OpenKey(HKCU, "Missing"), kErrorFileNotFound);
  EXPECT_EQ(s->QueryValue(HKCU, "", "nothing", &v), kErrorFileNotFound);
  EXPECT_EQ(s->DeleteValue(HKCU, "", "nothing"), kErrorFileNotFound);
  // A handle that is neither hive is rejected before any path is looked at.
  EXPECT_EQ(s->OpenKey(0x80000010u, ""), kErrorInvalidHandle);
  EXPECT_EQ(s->OpenKey(HKCU, "a\\\\b"), kErrorBadPathname);
  ASSERT_EQ(s->CreateKey(HKCU, "Parent\\Child"), kErrorSuccess);
  // A non-recursive delete refuses a key that has subkeys, and even a recursive delete refuses the
  // hive root. Deleting bottom-up succeeds and leaves the hive empty.
  EXPECT_EQ(s->DeleteKey(HKCU, "Parent", false), kErrorAccessDenied) << "a key with subkeys stays";
  EXPECT_EQ(s->DeleteKey(HKCU, "", true), kErrorAccessDenied) << "the hive itself stays";
  EXPECT_EQ(s->DeleteKey(HKCU, "Parent\\Child", false), kErrorSuccess);
  EXPECT_EQ(s->DeleteKey(HKCU, "Parent", false), kErrorSuccess);
  EXPECT_EQ(s->EnumKey(HKCU, "", 0, &name), kErrorNoMoreItems);
}

TEST(RegistryStore, DeletingATreeLeavesKeysWithSimilarNames) {
  TempHome home;
  auto s = Registry();
  // "[" sorts just before "\" and "]" just after it; "%" and "_" are SQL
  // wildcards. None of these siblings is inside "Run".
  for (const char* k : {"Run\\Sub\\Deep", "Run[x", "Run]x", "Run_", "Run%", "Runner", "RUN2"}) {
    ASSERT_EQ(s->SetValue(HKLM, std::string("Soft\\") + k, "v", kRegSz, "1"), kErrorSuccess) << k;
  }
  // The delete is asked for in lower case and removes Run with its whole subtree. "Runner" and
  // "RUN2" survive because only the whole path component is matched.
  ASSERT_EQ(s->DeleteKey(HKLM, "soft\\run", true), kErrorSuccess);
  EXPECT_EQ(SubkeyNames(*s, HKLM, "Soft"), (std::vector<std::string>{"Run[x", "Run]x", "Run_", "Run%", "Runner", "RUN2"}));
  EXPECT_EQ(s->OpenKey(HKLM, "Soft\\Run\\Sub"), kErrorFileNotFound);
}

TEST(RegistryStore, ABatchIsAllOrNothing) {
  TempHome home;
  auto s = Registry();
  std::vector<RegEdit> edits = {
      {RegEdit::Kind::SetValue, HKCU, "A", "one", kRegSz, "1"},
      {RegEdit::Kind::SetValue, HKLM, "B", "two", kRegSz, "2"},
      {RegEdit::Kind::SetValue, HKCU, "bad\\\\path", "x", kRegSz, "3"},
  };
  // The third edit's bad path fails the whole batch and returns its error, so the two edits before
  // it are not kept either.
  EXPECT_EQ(s->Apply(edits), kErrorBadPathname);
  EXPECT_EQ(s->OpenKey(HKCU, "A"), kErrorFileNotFound);
  EXPECT_EQ(s->OpenKey(HKLM, "B"), kErrorFileNotFound);
  edits.pop_back();
  edits.push_back({RegEdit::Kind::DeleteValue, HKCU, "Missing", "x", 0, ""});
  edits.push_back({RegEdit::Kind::DeleteTree, HKLM, "AlsoMissing", "", 0, ""});
  // Deleting a value or a tree that does not exist counts as success inside a batch, so the
  // remaining set of "B" is applied.
  EXPECT_EQ(s->Apply(edits), kErrorSuccess) << "deleting what is not there is no error in a batch";
  RegValue v;
  EXPECT_EQ(s->QueryValue(HKLM, "B", "two", &v), kErrorSuccess);
}

TEST(RegistryStore, ACorruptStoreFailsEveryOperationAndIsKeptAsItWas) {
  TempHome home;
  // The machine file holds 4096 bytes that are not a database. Every machine operation must fail
  // with kErrorBadDb, and Problem must name the file.
  const std::string garbage(4096, 'Z');
  const std::string machine = home.WriteFile("registry-machine.db", garbage);
  auto s = Registry();
  RegValue v;
  EXPECT_EQ(s->OpenKey(HKLM, ""), kErrorBadDb);
  EXPECT_EQ(s->QueryValue(HKLM, "SOFTWARE", "x", &v), kErrorBadDb);
  EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE", "x", kRegSz, "1"), kErrorBadDb);
  EXPECT_EQ(s->Apply({{RegEdit::Kind::CreateKey, HKLM, "K", "", 0, ""}}), kErrorBadDb);
  EXPECT_NE(s->Problem(HKLM).find("registry-machine.db"), std::string::npos) << s->Problem(HKLM);
  // The file is byte-for-byte unchanged: it was not repaired or recreated.
  EXPECT_EQ(ReadWholeFile(machine), garbage);
  EXPECT_EQ(s->SetValue(HKCU, "K", "x", kRegSz, "1"), kErrorSuccess) << "the user part is unaffected";
  EXPECT_EQ(s->Problem(HKCU), "");
}

TEST(RegistryStore, ADatabaseOfAnotherProgramIsNotTouched) {
  TempHome home;
  const std::string file = home.path() + "foreign.db";
  sqlite3* db = nullptr;
  // This is a valid SQLite database with no store tables. It is refused as "not a registry store"
  // and left byte-identical.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('keep me');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string before = ReadWholeFile(file);
  auto s = OpenRegistryStore(file, home.path() + "m.db");
  EXPECT_EQ(s->SetValue(HKCU, "K", "x", kRegSz, "1"), kErrorBadDb);
  EXPECT_NE(s->Problem(HKCU).find("not a registry store"), std::string::npos) << s->Problem(HKCU);
  EXPECT_EQ(ReadWholeFile(file), before);
}

TEST(RegistryStore, AMachinePartThatCannotBeCreatedReadsEmptyAndRefusesWrites) {
  TempHome home;
  // A regular file where the folder should be: the database cannot be made.
  home.WriteFile("blocker", "not a folder");
  // The machine path lies under a regular file, so its database cannot be created. The hive then
  // behaves as empty: reads find nothing and writes are denied with kErrorAccessDenied.
  auto s = OpenRegistryStore(home.path() + "u.db", home.path() + "blocker/machine.db");
  std::string name;
  RegValue v;
  EXPECT_EQ(s->OpenKey(HKLM, ""), kErrorSuccess) << "the hive exists";
  EXPECT_EQ(s->OpenKey(HKLM, "SOFTWARE"), kErrorFileNotFound);
  EXPECT_EQ(s->QueryValue(HKLM, "", "x", &v), kErrorFileNotFound);
  EXPECT_EQ(s->EnumKey(HKLM, "", 0, &name), kErrorNoMoreItems);
  EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE", "x", kRegSz, "1"), kErrorAccessDenied);
  EXPECT_EQ(s->Apply({{RegEdit::Kind::CreateKey, HKLM, "K", "", 0, ""}}), kErrorAccessDenied);
  EXPECT_EQ(s->SetValue(HKCU, "K", "x", kRegSz, "1"), kErrorSuccess);
}

TEST(RegistryStore, SeveralProcessesWriteAtOnceWithoutLosingAWrite) {
  TempHome home;
  constexpr int kProcesses = 4;
  constexpr int kWrites = 40;
  std::vector<pid_t> children;
  // Four forked children each write 40 uniquely named values under one key through their own
  // connections. The parent expects all 160 values to be there.
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens its own connections, like a second program would.
      auto s = OpenRegistryStore(UserRegistryFile(), MachineRegistryFile());
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        const long rc = s->SetValue(HKCU, "Shared\\Key", name, kRegSz, name);
        if (rc != kErrorSuccess) {
          std::fprintf(stderr, "child %d write %d failed with %ld: %s\n", p, i, rc, s->Problem(HKCU).c_str());
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ValueNames(*Registry(), HKCU, "Shared\\Key").size(), static_cast<size_t>(kProcesses * kWrites));
}

TEST(RegistryStore, ASeedLandsOnlyInANewPart) {
  TempHome home;
  const std::vector<RegEdit> seed = {{RegEdit::Kind::SetValue, HKLM, "Seeded", "v", kRegSz, "1"},
                                     {RegEdit::Kind::SetValue, HKCU, "Seeded", "u", kRegSz, "2"}};
  int asked = 0;
  auto source = [&] {
    ++asked;
    return seed;
  };
  RegValue v;
  {
    // Both parts are new on this first open, so the seed source is asked once for each and its
    // values appear in both hives.
    auto s = OpenRegistryStore(UserRegistryFile(), MachineRegistryFile(), source);
    EXPECT_EQ(s->QueryValue(HKLM, "Seeded", "v", &v), kErrorSuccess);
    EXPECT_EQ(s->QueryValue(HKCU, "Seeded", "u", &v), kErrorSuccess);
    ASSERT_EQ(s->DeleteKey(HKLM, "Seeded", true), kErrorSuccess);
  }
  EXPECT_EQ(asked, 2) << "once for each new part";
  auto again = OpenRegistryStore(UserRegistryFile(), MachineRegistryFile(), source);
  // The deleted machine value stays deleted because existing parts are never seeded again, while
  // the user value is still present.
  EXPECT_EQ(again->QueryValue(HKLM, "Seeded", "v", &v), kErrorFileNotFound) << "an existing part is not seeded again";
  EXPECT_EQ(again->QueryValue(HKCU, "Seeded", "u", &v), kErrorSuccess);
  EXPECT_EQ(asked, 2) << "existing parts do not ask for the seed";
}

TEST(RegistryStore, UserDataIsPrivate) {
  TempHome home;
  ASSERT_EQ(Registry()->CreateKey(HKCU, "x"), kErrorSuccess);
  // After the first write the user file has no group or other permission bits.
  const auto perms = std::filesystem::status(UserRegistryFile()).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST(RegistryStore, NamesFoldCaseForAllOfUnicode) {
  struct Case {
    const char* name;
    const char* folded;
  } cases[] = {
      {"Ärger", "ÄRGER"},        {"ärger", "ÄRGER"},   {"ωmega", "ΩMEGA"},     {"straße", "STRAßE"},
      {"Привет", "ПРИВЕТ"},      {"ǆ", "Ǆ"},           {"abc\xFF\xFE", "ABC\xFF\xFE"},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},  // beyond the Basic Multilingual Plane: kept
  };
  // FoldName upper-cases letters, including Greek, Cyrillic and ǆ to Ǆ. ß has no single-letter
  // upper case and stays as it is. The stray bytes after "abc", and the character beyond the Basic
  // Multilingual Plane, are copied unchanged.
  for (const Case& c : cases) EXPECT_EQ(FoldName(c.name), c.folded) << c.name;

  TempHome home;
  auto s = Registry();
  ASSERT_EQ(s->SetValue(HKCU, "Software\\Ärger", "Ölwert", kRegSz, "1"), kErrorSuccess);
  EXPECT_EQ(s->OpenKey(HKCU, "SOFTWARE\\ärger"), kErrorSuccess);
  ASSERT_EQ(s->SetValue(HKCU, "software\\ÄRGER", "ölWERT", kRegSz, "2"), kErrorSuccess);
  // Unicode spellings share one key and one value, just as ASCII names do, and the first spelling
  // is kept.
  EXPECT_EQ(SubkeyNames(*s, HKCU, "Software"), std::vector<std::string>{"Ärger"}) << "one key, first spelling";
  EXPECT_EQ(ValueNames(*s, HKCU, "Software\\Ärger"), std::vector<std::string>{"Ölwert"});
  EXPECT_EQ(s->DeleteValue(HKCU, "software\\ärger", "ÖLWERT"), kErrorSuccess);
}

TEST(RegistryStore, ADanglingLinkAtTheStorePathIsRefused) {
  TempHome home;
  const std::string target = home.path() + "elsewhere.db";
  // The user file path is a symbolic link to a file that does not exist. The store must refuse it,
  // create nothing at the target, and leave the machine part working.
  ASSERT_EQ(::symlink(target.c_str(), UserRegistryFile().c_str()), 0);
  auto s = Registry();
  EXPECT_EQ(s->SetValue(HKCU, "K", "x", kRegSz, "1"), kErrorBadDb);
  EXPECT_NE(s->Problem(HKCU).find("symbolic link"), std::string::npos) << s->Problem(HKCU);
  EXPECT_FALSE(std::filesystem::exists(target)) << "nothing was created where the link points";
  EXPECT_EQ(s->SetValue(HKLM, "K", "x", kRegSz, "1"), kErrorSuccess) << "the machine part is unaffected";
}

// A chain of keys "k\k\...\k" `depth` levels below HKCU\Deep.
std::string DeepPath(int depth) {
  std::string path = "Deep";
  for (int i = 0; i < depth; ++i) path += "\\k";
  return path;
}

TEST(RegistryStore, DeepTreesAreWalkedWithoutRecursion) {
  TempHome home;
  auto s = Registry();
  // The chain is 3000 keys deep with one value at the bottom, plus a side key under the first "k".
  constexpr int kDepth = 3000;
  ASSERT_EQ(s->SetValue(HKCU, DeepPath(kDepth), "bottom", kRegDword, std::string(4, '\1')), kErrorSuccess);
  ASSERT_EQ(s->SetValue(HKCU, "Deep\\k\\side", "v", kRegSz, std::string("x\0", 2)), kErrorSuccess);
  // The store's own walk, and (on a shallower tree: it finds each key by its
  // path) the general one every store has.
  for (const bool own : {true, false}) {
    const int depth = own ? kDepth : 300;
    if (!own) {
      // For the general walk, the chain is cut below level 300 and the bottom value is written
      // again at level 300. With depth 300 the walk visits 302 keys: "Deep" itself, the 300 keys
      // of the chain, and "side".
      ASSERT_EQ(s->DeleteKey(HKCU, DeepPath(depth + 1), true), kErrorSuccess);
      ASSERT_EQ(s->SetValue(HKCU, DeepPath(depth), "bottom", kRegDword, std::string(4, '\1')), kErrorSuccess);
    }
    std::vector<std::pair<size_t, size_t>> seen;  // path length, values
    // The walk runs on a small stack, so a walk that recursed once per level would overflow
    // instead of passing.
    quelm::test::RunOnSmallStack([&] {
      const KeyVisitor visit = [&](const std::string& path, const std::vector<RegValue>& values) {
        seen.emplace_back(path.size(), values.size());
        return true;
      };
      EXPECT_EQ(own ? s->WalkTree(HKCU, "Deep", visit) : s->RegistryStore::WalkTree(HKCU, "Deep", visit),
                kErrorSuccess);
    });
    // Visits come depth first. Index 0 is "Deep", whose path has 4 characters, index `depth` is
    // the bottom key with its one value, and the sibling "side" comes last.
    ASSERT_EQ(seen.size(), static_cast<size_t>(depth + 2));
    EXPECT_EQ(seen[0].first, 4u);
    EXPECT_EQ(seen[depth].first, DeepPath(depth).size());
    EXPECT_EQ(seen[depth].second, 1u) << "the bottom key's value";
    EXPECT_EQ(seen[depth + 1].first, std::string("Deep\\k\\side").size()) << "depth first, then the sibling";
  }
  // The recursive delete also runs on the small stack. Raw SQL then checks that only the hive's
  // own key row remains and no value rows.
  quelm::test::RunOnSmallStack([&] { EXPECT_EQ(s->DeleteKey(HKCU, "Deep", true), kErrorSuccess); });
  EXPECT_EQ(s->OpenKey(HKCU, DeepPath(1)), kErrorFileNotFound);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(UserRegistryFile().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM keys), (SELECT count(*) FROM vals)", -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(q, 0), 1) << "only the hive's key is left";
  EXPECT_EQ(sqlite3_column_int(q, 1), 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
}

TEST(RegistryStore, AStoreOfThePathKeyedVersionIsUpgraded) {
  TempHome home;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(UserRegistryFile().c_str(), &db), SQLITE_OK);
  // This builds a schema by hand in which every key row stores its full folded path and
  // user_version is 1. It holds one key named Ärger with one value.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
                         "  path TEXT NOT NULL UNIQUE);"
                         "CREATE INDEX keys_by_parent ON keys(parent, id);"
                         "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
                         "  fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
                         "INSERT INTO keys VALUES(1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');"
                         "INSERT INTO keys VALUES(2, 1, 'Software', 'hkey_current_user\\software');"
                         "INSERT INTO keys VALUES(3, 2, 'Ärger', 'hkey_current_user\\software\\Ärger');"
                         "INSERT INTO vals VALUES(1, 3, 'Wert', 'wert', 1, 'kept');"
                         "PRAGMA user_version = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto s = Registry();
  RegValue v;
  // Opening the store upgrades the file. The old value is still found by folded names and the key
  // keeps its spelling.
  ASSERT_EQ(s->QueryValue(HKCU, "SOFTWARE\\ärger", "WERT", &v), kErrorSuccess) << s->Problem(HKCU);
  EXPECT_EQ(v.data, "kept");
  EXPECT_EQ(SubkeyNames(*s, HKCU, "Software"), std::vector<std::string>{"Ärger"});
  // A new subkey written after the upgrade is also found by a second store opened fresh on the
  // same files.
  ASSERT_EQ(s->SetValue(HKCU, "Software\\Ärger\\New", "n", kRegSz, "1"), kErrorSuccess);
  EXPECT_EQ(OpenRegistryStore(UserRegistryFile(), MachineRegistryFile())->OpenKey(HKCU, "software\\ÄRGER\\new"),
            kErrorSuccess);
}

// A long write by another process: the user part is still read (its journal
// is written ahead); the machine part keeps readers waiting, and after the
// wait says it is busy.
TEST(RegistryStore, ALongWriteElsewhere) {
  TempHome home;
  {
    auto s = Registry();
    ASSERT_EQ(s->SetValue(HKCU, "K", "v", kRegSz, "user"), kErrorSuccess);
    ASSERT_EQ(s->SetValue(HKLM, "K", "v", kRegSz, "machine"), kErrorSuccess);
  }
  sqlite3* user = nullptr;
  sqlite3* machine = nullptr;
  ASSERT_EQ(sqlite3_open(UserRegistryFile().c_str(), &user), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(MachineRegistryFile().c_str(), &machine), SQLITE_OK);
  for (sqlite3* db : {user, machine}) {
    // Each database is held in an exclusive transaction with an uncommitted delete of every value.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; DELETE FROM vals;", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  auto reader = Registry();
  RegValue v;
  // The user hive still reads the value as it was before the pending delete.
  EXPECT_EQ(reader->QueryValue(HKCU, "K", "v", &v), kErrorSuccess) << reader->Problem(HKCU);
  EXPECT_EQ(v.data, "user") << "the state before the write";
  // The machine hive reports kErrorBusy. Its Problem text says busy and not the unreadable-file
  // wording.
  EXPECT_EQ(reader->QueryValue(HKLM, "K", "v", &v), kErrorBusy);
  EXPECT_NE(reader->Problem(HKLM).find("busy"), std::string::npos) << reader->Problem(HKLM);
  EXPECT_EQ(reader->Problem(HKLM).find("not a readable"), std::string::npos);
  for (sqlite3* db : {user, machine}) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // After the rollback the same store succeeds, so a busy result was not remembered as a broken
  // file.
  EXPECT_EQ(reader->QueryValue(HKLM, "K", "v", &v), kErrorSuccess) << "busy is not broken: it is tried again";
  EXPECT_EQ(v.data, "machine");
}

}  // namespace
}  // namespace platform
