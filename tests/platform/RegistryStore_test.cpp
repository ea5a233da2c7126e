#include "platform/RegistryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/StateRoot.h"
#include "tests/support/TempHome.h"

namespace platform {
namespace {

using quelm::test::ReadWholeFile;
using quelm::test::TempHome;

// The raw store at the sandbox's files, without the baseline.
std::shared_ptr<RegistryStore> Registry() { return OpenRegistryStore(UserRegistryFile(), MachineRegistryFile()); }

constexpr HiveHandle HKCU = kHiveCurrentUser;
constexpr HiveHandle HKLM = kHiveLocalMachine;

std::vector<std::string> SubkeyNames(RegistryStore& s, HiveHandle hive, const std::string& key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; s.EnumKey(hive, key, i, &name) == kErrorSuccess; ++i) names.push_back(name);
  return names;
}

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
  EXPECT_EQ(s->OpenKey(HKCU, "SOFTWARE\\quelmantivirus"), kErrorSuccess);
  EXPECT_EQ(s->OpenKey(HKCU, "software\\quelmantivirus\\"), kErrorSuccess) << "a trailing separator is tolerated";
  EXPECT_EQ(s->SetValue(HKCU, "SOFTWARE\\QUELMANTIVIRUS", "SCANMEMORY", kRegDword, std::string(4, '\0')),
            kErrorSuccess);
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
  EXPECT_EQ(s->OpenKey(0x80000010u, ""), kErrorInvalidHandle);
  EXPECT_EQ(s->OpenKey(HKCU, "a\\\\b"), kErrorBadPathname);
  ASSERT_EQ(s->CreateKey(HKCU, "Parent\\Child"), kErrorSuccess);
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
  EXPECT_EQ(s->Apply(edits), kErrorBadPathname);
  EXPECT_EQ(s->OpenKey(HKCU, "A"), kErrorFileNotFound);
  EXPECT_EQ(s->OpenKey(HKLM, "B"), kErrorFileNotFound);
  edits.pop_back();
  edits.push_back({RegEdit::Kind::DeleteValue, HKCU, "Missing", "x", 0, ""});
  edits.push_back({RegEdit::Kind::DeleteTree, HKLM, "AlsoMissing", "", 0, ""});
  EXPECT_EQ(s->Apply(edits), kErrorSuccess) << "deleting what is not there is no error in a batch";
  RegValue v;
  EXPECT_EQ(s->QueryValue(HKLM, "B", "two", &v), kErrorSuccess);
}

TEST(RegistryStore, ACorruptStoreFailsEveryOperationAndIsKeptAsItWas) {
  TempHome home;
  const std::string garbage(4096, 'Z');
  const std::string machine = home.WriteFile("registry-machine.db", garbage);
  auto s = Registry();
  RegValue v;
  EXPECT_EQ(s->OpenKey(HKLM, ""), kErrorBadDb);
  EXPECT_EQ(s->QueryValue(HKLM, "SOFTWARE", "x", &v), kErrorBadDb);
  EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE", "x", kRegSz, "1"), kErrorBadDb);
  EXPECT_EQ(s->Apply({{RegEdit::Kind::CreateKey, HKLM, "K", "", 0, ""}}), kErrorBadDb);
  EXPECT_NE(s->Problem(HKLM).find("registry-machine.db"), std::string::npos) << s->Problem(HKLM);
  EXPECT_EQ(ReadWholeFile(machine), garbage);
  EXPECT_EQ(s->SetValue(HKCU, "K", "x", kRegSz, "1"), kErrorSuccess) << "the user part is unaffected";
  EXPECT_EQ(s->Problem(HKCU), "");
}

TEST(RegistryStore, ADatabaseOfAnotherProgramIsNotTouched) {
  TempHome home;
  const std::string file = home.path() + "foreign.db";
  sqlite3* db = nullptr;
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
  RegValue v;
  {
    auto s = OpenRegistryStore(UserRegistryFile(), MachineRegistryFile(), seed);
    EXPECT_EQ(s->QueryValue(HKLM, "Seeded", "v", &v), kErrorSuccess);
    EXPECT_EQ(s->QueryValue(HKCU, "Seeded", "u", &v), kErrorSuccess);
    ASSERT_EQ(s->DeleteKey(HKLM, "Seeded", true), kErrorSuccess);
  }
  auto again = OpenRegistryStore(UserRegistryFile(), MachineRegistryFile(), seed);
  EXPECT_EQ(again->QueryValue(HKLM, "Seeded", "v", &v), kErrorFileNotFound) << "an existing part is not seeded again";
}

TEST(RegistryStore, UserDataIsPrivate) {
  TempHome home;
  ASSERT_EQ(Registry()->CreateKey(HKCU, "x"), kErrorSuccess);
  const auto perms = std::filesystem::status(UserRegistryFile()).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

}  // namespace
}  // namespace platform
