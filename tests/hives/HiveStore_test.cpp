/*
 * Tests the registry store that reads and changes offline Windows hive files found under a mounted
 * installation folder. Each test builds hive files with RegfWriter inside a TempHome and opens
 * them through WindowsInstallation::Open and Store, which Attach and Open wrap. It then checks the
 * results twice: through the store's own calls, and independently by reading the written files
 * back with libhivex (ValueInFile, ValueNamesInFile) and by listing what lies beside a hive
 * (Extras). The cases cover case-insensitive paths, conversion between stored UTF-16LE and
 * returned UTF-8, the CurrentControlSet and merged classes-root views, a single backup on the
 * first change, all-or-nothing batches, and the refusal to write hives that are damaged, not
 * closed cleanly, too large to rewrite or on a read-only volume.
 */
#include "hives/HiveStore.h"

#include <gtest/gtest.h>
#include <hivex.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "hives/RegfFormat.h"
#include "services/Utf16.h"
#include "tests/support/NtfsImage.h"
#include "tests/support/ReadOnlyView.h"
#include "tests/support/RegfWriter.h"
#include "tests/support/TempHome.h"

namespace hives {
namespace {

using namespace platform;
using quelm::test::ReadOnlyView;
using quelm::test::ReadWholeFile;
using quelm::test::RegfWriter;
using quelm::test::TempHome;

// Short names for the three root hives the tests use most.
constexpr HiveHandle HKCR = kHiveClassesRoot;
constexpr HiveHandle HKCU = kHiveCurrentUser;
constexpr HiveHandle HKLM = kHiveLocalMachine;

// The Run key path below the SOFTWARE hive's root, without the SOFTWARE prefix that HKLM paths
// need.
const char kRun[] = "Microsoft\\Windows\\CurrentVersion\\Run";

// Converts UTF-8 to UTF-16LE bytes, the form text values take inside a hive file.
std::string U16(const std::string& utf8) { return services::Utf8ToUtf16Le(utf8); }
// Gives the four little-endian bytes of v, the stored form of a DWORD: Dword(2) is 02 00 00 00.
std::string Dword(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The fixture installation: hive files below a mount folder whose folder
// names differ in letter case from the names Windows uses.
struct Installation {
  // Full paths of the mount folder and of each hive file written below it; ntuser and usrClass
  // stay empty when the installation is made without a user.
  std::string mount, software, system, ntuser, usrClass;
};

// Fills the SOFTWARE hive with three Run values in a known order and Run's sibling keys in
// unsorted creation order. It also adds a Classes branch that overlaps the user's classes, and a
// key Big that holds a 20000-byte value beside a 2-byte one.
void SoftwareContent(RegfWriter& w) {
  w.Text(kRun, "Zed", "C:\\Windows\\zed.exe")
      .Text(kRun, "Evil", "C:\\evil.exe")
      .Text(kRun, "Expand", "%SystemRoot%\\x.exe", kRegExpandSz)
      .Key("Microsoft\\Windows\\CurrentVersion\\Policies")
      .Key("Microsoft\\Windows\\CurrentVersion\\App Paths")
      .Key("Microsoft\\Windows\\CurrentVersion\\Explorer")
      .Text("Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner", "J\xC3\xB6rg \xE6\x97\xA5")
      .Dword("Policies\\System", "NoRun", 1)
      .Text("Classes\\exefile\\shell\\open\\command", "", "\"%1\" %*")
      .Text("Classes\\Shared", "Where", "machine")
      .Text("Classes\\Shared", "MachineOnly", "m")
      .Key("Classes\\Shared\\MachineSub")
      .Key("Classes\\.txt")
      .Value("Big", "blob", kRegBinary, std::string(20000, '\x5A'))
      .Value("Big", "small", kRegBinary, "ab");
}

// Writes SOFTWARE, SYSTEM, one user's NTUSER.DAT and UsrClass.dat, with folder and file names in
// mixed case, so attaching must match paths ignoring case. With withUser false it stops after the
// machine hives.
Installation MakeInstallation(const TempHome& home, bool withUser = true) {
  Installation in;
  in.mount = home.path() + "win";
  RegfWriter software;
  SoftwareContent(software);
  in.software = home.WriteFile("win/WINDOWS/system32/Config/SOFTWARE", software.Bytes());

  RegfWriter system;
  // Select\Current and Select\Default both name set 2, so CurrentControlSet must resolve to
  // ControlSet002, while ControlSet001 holds a key only the old set has.
  system.Dword("Select", "Current", 2)
      .Dword("Select", "Default", 2)
      .Key("ControlSet001\\Services\\OldOnly")
      .Dword("ControlSet002\\Services\\Tcpip", "Start", 2)
      .Key("MountedDevices");
  // The file is named in lower case here, while the store still lists the key as SYSTEM.
  in.system = home.WriteFile("win/WINDOWS/system32/Config/system", system.Bytes());
  if (!withUser) return in;

  RegfWriter ntuser;
  ntuser.Text("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "UserRun", "C:\\u.exe");
  in.ntuser = home.WriteFile("win/Users/alice/ntuser.dat", ntuser.Bytes());
  RegfWriter classes;
  // The user's classes share the Shared key with the machine's Classes. The two sides differ in
  // Where's value, in one value that each side alone has, and in a subkey spelled differently on
  // each side.
  classes.Text("Shared", "Where", "user")
      .Text("Shared", "UserOnly", "u")
      .Key("Shared\\UserSub")
      .Key("Shared\\machinesub")  // the machine's MachineSub, by another spelling
      .Key("UserOnlyKey")
      .Key(".zzz");
  in.usrClass = home.WriteFile("win/Users/alice/AppData/local/Microsoft/WINDOWS/usrclass.DAT", classes.Bytes());
  // A profile folder without a hive, which profile listing must skip and attaching must refuse.
  home.MakeFolder("win/Users/Public/Desktop");  // a profile folder without NTUSER.DAT
  return in;
}

// The store of `user` ("" for none) of the installation at `mount`; null,
// with the reason in `error`, when it cannot be opened.
std::shared_ptr<RegistryStore> Attach(const std::string& mount, const std::string& user, std::string* error) {
  // Opens the installation for the given user, then asks it for that user's store; a failure at
  // either step leaves null with the reason in error.
  auto windows = WindowsInstallation::Open(mount, user, error);
  return windows ? windows->Store(user, error) : nullptr;
}

// Attaches and records a non-fatal failure with its reason, so callers still ASSERT on the result
// before using it.
std::shared_ptr<RegistryStore> Open(const Installation& in, const std::string& user = "alice") {
  std::string error;
  auto store = Attach(in.mount, user, &error);
  EXPECT_TRUE(store) << error;
  return store;
}

// Enumerates by index from 0 until EnumKey returns anything but success, so a missing key and an
// empty key both give an empty list; only the return code tells them apart.
std::vector<std::string> SubkeyNames(RegistryStore& s, HiveHandle hive, const std::string& key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; s.EnumKey(hive, key, i, &name) == kErrorSuccess; ++i) names.push_back(name);
  return names;
}

// The same walk over values, keeping only the names.
std::vector<std::string> ValueNames(RegistryStore& s, HiveHandle hive, const std::string& key) {
  std::vector<std::string> names;
  RegValue v;
  for (uint32_t i = 0; s.EnumValue(hive, key, i, &v) == kErrorSuccess; ++i) names.push_back(v.name);
  return names;
}

// Returns the value's data, or "<error N>" with the return code, so a failed lookup shows its code
// in the assertion message.
std::string Query(RegistryStore& s, HiveHandle hive, const std::string& key, const std::string& name) {
  RegValue v;
  const long rc = s.QueryValue(hive, key, name, &v);
  return rc == kErrorSuccess ? v.data : "<error " + std::to_string(rc) + ">";
}

// A value as libhivex reads it straight from the file: its raw bytes, or
// "<missing>".
std::string ValueInFile(const std::string& file, const std::vector<std::string>& key, const std::string& name,
                        uint32_t* type = nullptr) {
  // Reads the file independently of the store under test; flags 0 opens it without write access.
  hive_h* h = hivex_open(file.c_str(), 0);
  if (!h) return "<unreadable>";
  std::string result = "<missing>";
  hive_node_h node = hivex_root(h);
  // Walks down one path part at a time; once a part is missing, node stays 0 and the remaining
  // parts are skipped.
  for (const std::string& part : key) node = node ? hivex_node_get_child(h, node, part.c_str()) : 0;
  const hive_value_h value = node ? hivex_node_get_value(h, node, name.c_str()) : 0;
  if (value) {
    hive_type t{};
    size_t len = 0;
    char* data = hivex_value_value(h, value, &t, &len);
    // Copies exactly len bytes so embedded zeros survive, then frees the buffer hivex allocated.
    result.assign(data ? data : "", data ? len : 0);
    std::free(data);
    if (type) std::memcpy(type, &t, sizeof *type);  // any number, not only the enumerated ones
  }
  hivex_close(h);
  return result;
}

// Lists a key's value names in stored order straight from the file, which lets tests check that
// writes keep a value's position and spelling.
std::vector<std::string> ValueNamesInFile(const std::string& file, const std::vector<std::string>& key) {
  std::vector<std::string> names;
  hive_h* h = hivex_open(file.c_str(), 0);
  if (!h) return {"<unreadable>"};
  hive_node_h node = hivex_root(h);
  for (const std::string& part : key) node = node ? hivex_node_get_child(h, node, part.c_str()) : 0;
  if (node) {
    hive_value_h* values = hivex_node_values(h, node);
    // hivex returns a zero-terminated array of value handles, and the array is freed once the
    // names are copied.
    for (hive_value_h* v = values; v && *v; ++v) {
      char* k = hivex_value_key(h, *v);
      names.push_back(k ? k : "");
      std::free(k);
    }
    std::free(values);
  }
  hivex_close(h);
  return names;
}

// The names in `folder` other than the given ones: backups and new files
// beside the hives.
std::set<std::string> Extras(const std::string& folder, std::set<std::string> known) {
  // Every entry not in known counts, folders included, so a backup or a leftover temporary file
  // beside a hive shows up here.
  std::set<std::string> extras;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!known.count(name)) extras.insert(name);
  }
  return extras;
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Paths, value names and root-hive prefixes all match ignoring case, and a trailing backslash is
// accepted; the returned name keeps its stored spelling.
TEST(HiveStore, ReadsKeysAndValuesIgnoringCase) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  auto s = Open(in);
  ASSERT_TRUE(s);
  RegValue v;
  ASSERT_EQ(s->QueryValue(HKLM, "software\\MICROSOFT\\windows\\currentversion\\RUN\\", "EVIL", &v), kErrorSuccess);
  EXPECT_EQ(v.name, "Evil");
  EXPECT_EQ(v.type, kRegSz);
  EXPECT_EQ(v.data, std::string("C:\\evil.exe\0", 12)) << "UTF-8 with the stored terminating zero";
  EXPECT_EQ(Query(*s, HKLM, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner"),
            std::string("J\xC3\xB6rg \xE6\x97\xA5\0", 10));
  ASSERT_EQ(s->QueryValue(HKLM, "SOFTWARE\\Policies\\System", "NoRun", &v), kErrorSuccess);
  EXPECT_EQ(v.type, kRegDword);
  // A DWORD comes back as its four raw bytes.
  EXPECT_EQ(v.data, Dword(1));
  EXPECT_EQ(Query(*s, HKCU, "software\\microsoft\\windows\\currentversion\\run", "userrun"),
            std::string("C:\\u.exe\0", 9));

  // The hive's order: subkeys as Windows sorts them, values as stored.
  EXPECT_EQ(SubkeyNames(*s, HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
            (std::vector<std::string>{"App Paths", "Explorer", "Policies", "Run"}));
  EXPECT_EQ(ValueNames(*s, HKLM, std::string("SOFTWARE\\") + kRun),
            (std::vector<std::string>{"Zed", "Evil", "Expand"}));
  // The HKLM root lists only the two attached hives, each under its Windows name whatever the case
  // of its file.
  EXPECT_EQ(SubkeyNames(*s, HKLM, ""), (std::vector<std::string>{"SOFTWARE", "SYSTEM"}));
  EXPECT_EQ(s->OpenKey(HKLM, ""), kErrorSuccess);
  std::string name;
  // Policies has one subkey, System, so index 1 is already past the end; it has no values, so
  // index 0 is past the end too.
  EXPECT_EQ(s->EnumKey(HKLM, "SOFTWARE\\Policies", 1, &name), kErrorNoMoreItems);
  EXPECT_EQ(s->EnumValue(HKLM, "SOFTWARE\\Policies", 0, &v), kErrorNoMoreItems);

  struct Case {
    HiveHandle hive;
    const char* key;
    const char* value;
    long open, query;
  } cases[] = {
      {HKLM, "SOFTWARE\\Missing", "x", kErrorFileNotFound, kErrorFileNotFound},
      {HKLM, "SOFTWARE\\Policies\\System", "Missing", kErrorSuccess, kErrorFileNotFound},
      {HKLM, "SAM", "x", kErrorFileNotFound, kErrorFileNotFound},
      {HKLM, "SOFTWARE\\\\Policies", "x", kErrorBadPathname, kErrorBadPathname},
      {kHiveUsers, "", "x", kErrorFileNotFound, kErrorFileNotFound},
      {kHiveCurrentConfig, "Software", "x", kErrorFileNotFound, kErrorFileNotFound},
      {0x1234, "", "x", kErrorInvalidHandle, kErrorInvalidHandle},
  };
  // Each case checks OpenKey and QueryValue separately. A present key with a missing value opens
  // but does not query, and a doubled backslash is a bad path name rather than a missing key. SAM,
  // HKEY_USERS and HKEY_CURRENT_CONFIG have no hive here, and an unknown handle is invalid.
  for (const Case& c : cases) {
    EXPECT_EQ(s->OpenKey(c.hive, c.key), c.open) << c.key;
    EXPECT_EQ(s->QueryValue(c.hive, c.key, c.value, &v), c.query) << c.key << " " << c.value;
  }
  EXPECT_EQ(s->EnumKey(HKLM, "SOFTWARE\\Missing", 0, &name), kErrorFileNotFound);
  // The unattached HKEY_USERS root carries a problem text, while the healthy HKLM has none.
  EXPECT_NE(s->Problem(kHiveUsers), "");
  EXPECT_EQ(s->Problem(HKLM), "") << "healthy, writable hives";
}

// Text types are decoded from UTF-16LE with each stored zero unit turned into one zero byte, so
// the number of trailing zeros survives: TwoZeros, abc followed by four zero bytes, reads back as
// abc and two zeros. Binary, QWORD and unknown types keep their bytes untouched.
TEST(HiveStore, TextsConvertWithTheirZerosAndOtherTypesKeepTheirBytes) {
  TempHome home;
  // Five bytes, ending in an odd trailing byte that decoding drops.
  const std::string odd = U16("ab") + "c";
  const std::string lone = U16("a") + std::string("\x00\xD8", 2) + U16("b");  // an unpaired high surrogate
  RegfWriter w;
  w.Value("T", "NoZero", kRegSz, U16("abc"))
      .Value("T", "TwoZeros", kRegSz, U16("abc") + std::string(4, '\0'))
      .Value("T", "Multi", kRegMultiSz, U16("one") + std::string(2, '\0') + U16("two") + std::string(4, '\0'))
      .Value("T", "Expand", kRegExpandSz, U16("%TEMP%") + std::string(2, '\0'))
      .Value("T", "Inline", kRegSz, U16("A"))  // two bytes, kept inside the value record
      .Value("T", "Long", kRegSz, U16(std::string(300, 'x')) + std::string(2, '\0'))
      .Value("T", "Odd", kRegSz, odd)
      .Value("T", "Lone", kRegSz, lone)
      .Value("T", "Binary", kRegBinary, U16("abc"))
      .Value("T", "Qword", kRegQword, std::string("\1\2\3\4\5\6\7\x8", 8))
      .Value("T", "Custom", 0x12345678u, "raw");
  // A bare installation with an empty SYSTEM hive and no profile, attached with no user.
  home.WriteFile("win/Windows/System32/config/SOFTWARE", w.Bytes());
  home.WriteFile("win/Windows/System32/config/SYSTEM", RegfWriter().Bytes());
  std::string error;
  auto s = Attach(home.path() + "win/", "", &error);
  ASSERT_TRUE(s) << error;

  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"NoZero", kRegSz, "abc"},
      {"TwoZeros", kRegSz, std::string("abc\0\0", 5)},
      {"Multi", kRegMultiSz, std::string("one\0two\0\0", 9)},
      {"Expand", kRegExpandSz, std::string("%TEMP%\0", 7)},
      {"Inline", kRegSz, "A"},
      {"Long", kRegSz, std::string(300, 'x') + '\0'},
      {"Odd", kRegSz, "ab"},
      {"Lone", kRegSz, "a\xEF\xBF\xBD" "b"},
      {"Binary", kRegBinary, U16("abc")},
      {"Qword", kRegQword, std::string("\1\2\3\4\5\6\7\x8", 8)},
      {"Custom", 0x12345678u, "raw"},
  };
  // Multi shows the rule for a string list: one, two zero bytes, two, four zero bytes becomes one,
  // zero, two, zero, zero. Lone's unpaired surrogate comes back as the Unicode replacement
  // character.
  for (const Case& c : cases) {
    RegValue v;
    ASSERT_EQ(s->QueryValue(HKLM, "SOFTWARE\\T", c.name, &v), kErrorSuccess) << c.name;
    EXPECT_EQ(v.type, c.type) << c.name;
    EXPECT_EQ(v.data, c.data) << c.name;
  }

  // Writing turns UTF-8 back into UTF-16LE, zeros as given.
  const std::string file = home.path() + "win/Windows/System32/config/SOFTWARE";
  // Writing reverses the conversion: UTF-8 text becomes UTF-16LE and each zero byte becomes one
  // zero unit, so W1's single terminating zero is two zero bytes in the file and W2 gets none.
  // Binary values and a type number outside the named ones are written as given.
  ASSERT_EQ(s->SetValue(HKLM, "SOFTWARE\\T", "W1", kRegSz, std::string("J\xC3\xB6rg\0", 6)), kErrorSuccess);
  ASSERT_EQ(s->SetValue(HKLM, "SOFTWARE\\T", "W2", kRegSz, "no zero"), kErrorSuccess);
  ASSERT_EQ(s->SetValue(HKLM, "SOFTWARE\\T", "W3", kRegBinary, "\xFF\xFE"), kErrorSuccess);
  ASSERT_EQ(s->SetValue(HKLM, "SOFTWARE\\T", "W4", 0x12345678u, "raw"), kErrorSuccess);
  uint32_t type = 0;
  EXPECT_EQ(ValueInFile(file, {"T"}, "W1", &type), U16("J\xC3\xB6rg") + std::string(2, '\0'));
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(ValueInFile(file, {"T"}, "W2"), U16("no zero"));
  EXPECT_EQ(ValueInFile(file, {"T"}, "W3"), "\xFF\xFE");
  EXPECT_EQ(ValueInFile(file, {"T"}, "W4", &type), "raw");
  EXPECT_EQ(type, 0x12345678u);
  EXPECT_EQ(Query(*s, HKLM, "SOFTWARE\\T", "W1"), std::string("J\xC3\xB6rg\0", 6)) << "read back after the write";
}

// Select\Current is 2, so CurrentControlSet reads and writes ControlSet002; the alias is never
// listed as a subkey and cannot be deleted.
TEST(HiveStore, CurrentControlSetIsTheSetSelectCurrentNames) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  auto s = Open(in);
  ASSERT_TRUE(s);
  EXPECT_EQ(Query(*s, HKLM, "SYSTEM\\CurrentControlSet\\Services\\Tcpip", "Start"), Dword(2));
  EXPECT_EQ(s->OpenKey(HKLM, "system\\currentcontrolset\\services\\OldOnly"), kErrorFileNotFound)
      << "ControlSet001 is not the current set";
  EXPECT_EQ(SubkeyNames(*s, HKLM, "SYSTEM"),
            (std::vector<std::string>{"ControlSet001", "ControlSet002", "MountedDevices", "Select"}));
  EXPECT_EQ(SubkeyNames(*s, HKLM, "SYSTEM\\CurrentControlSet\\Services"), std::vector<std::string>{"Tcpip"});

  ASSERT_EQ(s->SetValue(HKLM, "SYSTEM\\CurrentControlSet\\Services\\Tcpip", "Start", kRegDword, Dword(4)),
            kErrorSuccess);
  // The write through the alias landed in ControlSet002 in the file itself.
  EXPECT_EQ(ValueInFile(in.system, {"ControlSet002", "Services", "Tcpip"}, "Start"), Dword(4));
  EXPECT_EQ(s->DeleteKey(HKLM, "SYSTEM\\CurrentControlSet", true), kErrorAccessDenied);
  EXPECT_EQ(s->OpenKey(HKLM, "SYSTEM\\ControlSet002"), kErrorSuccess);

  // Without Select\Current there is no current set.
  TempHome other;
  // A SYSTEM hive with ControlSet001 but no Select key: the alias resolves to nothing, while the
  // real set still opens.
  RegfWriter software, system;
  system.Key("ControlSet001\\Services");
  other.WriteFile("win/Windows/System32/config/SOFTWARE", software.Bytes());
  other.WriteFile("win/Windows/System32/config/SYSTEM", system.Bytes());
  std::string error;
  auto bare = Attach(other.path() + "win", "", &error);
  ASSERT_TRUE(bare) << error;
  EXPECT_EQ(bare->OpenKey(HKLM, "SYSTEM\\CurrentControlSet\\Services"), kErrorFileNotFound);
  EXPECT_EQ(bare->OpenKey(HKLM, "SYSTEM\\ControlSet001\\Services"), kErrorSuccess);
}

// The classes root merges the user's UsrClass hive over SOFTWARE\Classes. A value both sides have
// reads the user's copy, and a value present on one side only reads from that side.
TEST(HiveStore, ClassesRootLaysTheUsersClassesOverTheMachines) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  auto s = Open(in);
  ASSERT_TRUE(s);
  EXPECT_EQ(Query(*s, HKCR, "Shared", "Where"), std::string("user\0", 5));
  EXPECT_EQ(Query(*s, HKCR, "shared", "MachineOnly"), std::string("m\0", 2));
  EXPECT_EQ(Query(*s, HKCR, "Shared", "UserOnly"), std::string("u\0", 2));
  EXPECT_EQ(Query(*s, HKCR, "exefile\\shell\\open\\command", ""), std::string("\"%1\" %*\0", 8));
  // Merged listings give the user's entries first in their own order, then the machine's extra
  // ones. Values read Where, UserOnly, then MachineOnly; root keys read .zzz, Shared and
  // UserOnlyKey from the user, then .txt and exefile from the machine.
  EXPECT_EQ(ValueNames(*s, HKCR, "Shared"), (std::vector<std::string>{"Where", "UserOnly", "MachineOnly"}));
  EXPECT_EQ(SubkeyNames(*s, HKCR, "Shared"), (std::vector<std::string>{"machinesub", "UserSub"}))
      << "the user's spelling of a key both have, once";
  EXPECT_EQ(SubkeyNames(*s, HKCR, ""),
            (std::vector<std::string>{".zzz", "Shared", "UserOnlyKey", ".txt", "exefile"}));
  EXPECT_EQ(s->OpenKey(HKCU, "Software\\Classes\\UserOnlyKey"), kErrorSuccess) << "the user's classes in HKCU";
  EXPECT_EQ(s->OpenKey(HKLM, "SOFTWARE\\Classes\\UserOnlyKey"), kErrorFileNotFound);

  // Attached with no user, the classes root is just the machine's, and HKCU is absent with a
  // problem text.
  auto machineOnly = Open(in, "");
  ASSERT_TRUE(machineOnly);
  EXPECT_EQ(Query(*machineOnly, HKCR, "Shared", "Where"), std::string("machine\0", 8));
  EXPECT_EQ(machineOnly->OpenKey(HKCU, ""), kErrorFileNotFound);
  EXPECT_NE(machineOnly->Problem(HKCU), "");
}

// Writes to the classes root follow where the merged read finds the data. An existing user value
// is changed in the user's hive under its stored spelling, a new value or key goes to the
// machine's Classes, and a key only the user has is written in the user's hive.
TEST(HiveStore, ClassesRootWritesGoWhereReadsLookFirst) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  auto s = Open(in);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->SetValue(HKCR, "Shared", "WHERE", kRegSz, std::string("new\0", 4)), kErrorSuccess);
  EXPECT_EQ(ValueInFile(in.usrClass, {"Shared"}, "Where"), U16("new") + std::string(2, '\0'))
      << "the user's value is the one reads see";
  EXPECT_EQ(ValueNamesInFile(in.usrClass, {"Shared"}), (std::vector<std::string>{"Where", "UserOnly"}))
      << "the name keeps its spelling and place";
  EXPECT_EQ(ValueInFile(in.software, {"Classes", "Shared"}, "Where"), U16("machine") + std::string(2, '\0'));

  ASSERT_EQ(s->SetValue(HKCR, "Shared", "Added", kRegSz, "a"), kErrorSuccess);
  EXPECT_EQ(ValueInFile(in.software, {"Classes", "Shared"}, "Added"), U16("a")) << "a new value: the machine's key";
  ASSERT_EQ(s->SetValue(HKCR, "UserOnlyKey", "V", kRegSz, "u"), kErrorSuccess);
  EXPECT_EQ(ValueInFile(in.usrClass, {"UserOnlyKey"}, "V"), U16("u")) << "the key only the user has";
  ASSERT_EQ(s->CreateKey(HKCR, "NewKey\\Sub"), kErrorSuccess);
  EXPECT_EQ(s->OpenKey(HKLM, "SOFTWARE\\Classes\\NewKey\\Sub"), kErrorSuccess);

  // Deleting a value removes it from both layers, so no copy shows through afterwards.
  ASSERT_EQ(s->DeleteValue(HKCR, "Shared", "where"), kErrorSuccess);
  RegValue v;
  EXPECT_EQ(s->QueryValue(HKCR, "Shared", "Where", &v), kErrorFileNotFound) << "gone from both";
  EXPECT_EQ(ValueInFile(in.software, {"Classes", "Shared"}, "Where"), "<missing>");
  // A key with subkeys needs the recursive flag. The classes root itself, a whole hive root like
  // SOFTWARE and an unattached hive such as SAM are refused.
  EXPECT_EQ(s->DeleteKey(HKCR, "Shared", false), kErrorAccessDenied) << "it has subkeys";
  ASSERT_EQ(s->DeleteKey(HKCR, "Shared", true), kErrorSuccess);
  EXPECT_EQ(s->OpenKey(HKCR, "Shared"), kErrorFileNotFound);
  EXPECT_EQ(s->DeleteKey(HKCR, "", true), kErrorAccessDenied);
  EXPECT_EQ(s->DeleteKey(HKLM, "SOFTWARE", true), kErrorAccessDenied);
  EXPECT_EQ(s->CreateKey(HKLM, "SAM"), kErrorAccessDenied);
}

// The first change to a hive writes a byte-for-byte copy of the original beside it and then
// replaces the hive file. Later changes in the same session add no second backup, and the
// untouched SYSTEM hive is not rewritten.
TEST(HiveStore, AChangeReplacesTheHiveAndKeepsOneBackupOfTheOriginal) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  const std::string original = ReadWholeFile(in.software);
  const std::string systemBytes = ReadWholeFile(in.system);
  const std::string config = FolderOf(in.software);
  auto s = Open(in);
  ASSERT_TRUE(s);

  // A text of one zero byte becomes one zero unit, two zero bytes, in the file. The upper-case
  // name updates the existing Evil entry in place.
  ASSERT_EQ(s->SetValue(HKLM, std::string("SOFTWARE\\") + kRun, "EVIL", kRegSz, std::string("", 1)), kErrorSuccess);
  EXPECT_EQ(ValueInFile(in.software, {"Microsoft", "Windows", "CurrentVersion", "Run"}, "Evil"), std::string(2, '\0'));
  EXPECT_EQ(ValueNamesInFile(in.software, {"Microsoft", "Windows", "CurrentVersion", "Run"}),
            (std::vector<std::string>{"Zed", "Evil", "Expand"}));
  const std::set<std::string> extras = Extras(config, {"SOFTWARE", "system"});
  ASSERT_EQ(extras.size(), 1u) << "one backup, no new file left";
  const std::string backup = *extras.begin();
  // The backup name starts with the hive's file name and a fixed tag and ends in .bak; the
  // expected length fixes the width of the part between them.
  EXPECT_EQ(backup.rfind("SOFTWARE.quelmav-", 0), 0u) << backup;
  EXPECT_EQ(backup.substr(backup.size() - 4), ".bak") << backup;
  EXPECT_EQ(backup.size(), std::string("SOFTWARE.quelmav-20261213-101500.bak").size()) << backup;
  EXPECT_EQ(ReadWholeFile(config + "/" + backup), original) << "the backup is the original";

  ASSERT_EQ(s->DeleteValue(HKLM, std::string("SOFTWARE\\") + kRun, "Zed"), kErrorSuccess);
  ASSERT_EQ(s->CreateKey(HKLM, "SOFTWARE\\Added\\Deeper"), kErrorSuccess);
  EXPECT_EQ(Extras(config, {"SOFTWARE", "system"}), extras) << "no second backup in one session";
  EXPECT_EQ(ReadWholeFile(config + "/" + backup), original);
  EXPECT_EQ(ValueNames(*s, HKLM, std::string("SOFTWARE\\") + kRun), (std::vector<std::string>{"Evil", "Expand"}));
  EXPECT_EQ(s->OpenKey(HKLM, "SOFTWARE\\added\\deeper"), kErrorSuccess);
  EXPECT_EQ(ReadWholeFile(in.system), systemBytes) << "an untouched hive stays as it was";

  // Deleting what is already gone reports not found. Deleting a key with subkeys is refused
  // without the recursive flag, and with it the whole tree goes.
  EXPECT_EQ(s->DeleteValue(HKLM, std::string("SOFTWARE\\") + kRun, "Zed"), kErrorFileNotFound);
  EXPECT_EQ(s->DeleteKey(HKLM, "SOFTWARE\\Missing", true), kErrorFileNotFound);
  EXPECT_EQ(s->DeleteKey(HKLM, "SOFTWARE\\Added", false), kErrorAccessDenied);
  ASSERT_EQ(s->DeleteKey(HKLM, "SOFTWARE\\Added", true), kErrorSuccess);
  EXPECT_EQ(s->OpenKey(HKLM, "SOFTWARE\\Added"), kErrorFileNotFound);
}

// Apply is all or nothing across hives. One failing edit, here a set in the unattached HKEY_USERS,
// leaves every hive file byte-identical, with no backup and no new key visible.
TEST(HiveStore, ApplyChangesAllHivesOrNone) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  const std::string software = ReadWholeFile(in.software), ntuser = ReadWholeFile(in.ntuser);
  auto s = Open(in);
  ASSERT_TRUE(s);
  using K = RegEdit::Kind;
  std::vector<RegEdit> edits = {
      {K::SetValue, HKLM, "SOFTWARE\\New", "A", kRegSz, "x"},
      {K::DeleteValue, HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "UserRun", 0, ""},
      {K::DeleteTree, HKLM, "SOFTWARE\\Missing", "", 0, ""},
      {K::DeleteValue, HKLM, "SOFTWARE\\Missing", "x", 0, ""},
      {K::SetValue, kHiveUsers, "S-1-5-18", "A", kRegSz, "x"},  // fails: not available
  };
  // The batch returns the not-found result of the HKEY_USERS edit.
  EXPECT_EQ(s->Apply(edits), kErrorFileNotFound);
  EXPECT_EQ(ReadWholeFile(in.software), software);
  EXPECT_EQ(ReadWholeFile(in.ntuser), ntuser);
  EXPECT_EQ(Extras(FolderOf(in.software), {"SOFTWARE", "system"}), std::set<std::string>{});
  EXPECT_EQ(Extras(FolderOf(in.ntuser), {"ntuser.dat", "AppData"}), std::set<std::string>{});
  EXPECT_EQ(s->OpenKey(HKLM, "SOFTWARE\\New"), kErrorFileNotFound) << "the failed batch left nothing behind";

  // Without that edit the batch succeeds. This shows that deleting a missing tree, or a value of a
  // missing key, does not fail a batch, although DeleteKey on its own reports not found.
  edits.pop_back();
  ASSERT_EQ(s->Apply(edits), kErrorSuccess);
  EXPECT_EQ(ValueInFile(in.software, {"New"}, "A"), U16("x"));
  EXPECT_EQ(ValueInFile(in.ntuser, {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"}, "UserRun"),
            "<missing>");
  // Both touched hives now have a backup, and the user's lies beside ntuser.dat.
  EXPECT_EQ(Extras(FolderOf(in.ntuser), {"ntuser.dat", "AppData"}).size(), 1u) << "the user hive's backup";
}

// Each damaged SOFTWARE file is attached beside a healthy SYSTEM hive. Damage found while opening
// stops the attach with a message naming the file. Damage found deeper lets the attach succeed but
// fails each call that reaches it with kErrorBadDb. In every case the file stays byte-identical
// and no backup is made.
TEST(HiveStore, DamagedHiveIsReportedAndLeftAlone) {
  const std::string good = [] {
    RegfWriter w;
    SoftwareContent(w);
    return w.Bytes();
  }();
  std::string badChecksum = good;
  // Flipping the lowest bit of one checksum byte breaks only the base block check.
  badChecksum[regf::kChecksumOffset] ^= 1;
  std::string badLists = good;  // opens, but no subkey list can be read
  // Overwrites the first letter of every "lh" in the file; each search starts again at the changed
  // spot, which no longer matches, so the loop moves on.
  for (size_t at = badLists.find("lh"); at != std::string::npos; at = badLists.find("lh", at)) badLists[at] = 'x';
  // A hive that cannot be opened stops the attaching with its sentence; one
  // damaged deeper fails the calls that meet the damage.
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"truncated to half", good.substr(0, good.size() / 2), false},
      {"its last page cut off", good.substr(0, good.size() - regf::kHbinAlign), false},
      {"only the base block", good.substr(0, regf::kBaseBlockSize), false},
      {"empty", "", false},
      {"not a hive", std::string(8192, 'x'), false},
      {"base block checksum wrong", badChecksum, false},
      {"subkey lists unreadable", badLists, true},
  };
  for (const Case& c : cases) {
    TempHome home;
    const std::string file = home.WriteFile("win/Windows/System32/config/SOFTWARE", c.bytes);
    home.WriteFile("win/Windows/System32/config/SYSTEM", RegfWriter().Dword("Select", "Current", 1).Bytes());
    std::string error;
    auto s = Attach(home.path() + "win", "", &error);
    ASSERT_EQ(s != nullptr, c.opens) << c.what << ": " << error;
    if (s) {
      RegValue v;
      EXPECT_EQ(s->QueryValue(HKLM, std::string("SOFTWARE\\") + kRun, "Evil", &v), kErrorBadDb) << c.what;
      // The classes root reaches the damaged SOFTWARE too, through its Classes key.
      EXPECT_EQ(s->EnumKey(HKCR, "", 0, &v.name), kErrorBadDb) << c.what;
      EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE\\X", "A", kRegSz, "x"), kErrorBadDb) << c.what;
      EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE", "A", kRegSz, "x"), kErrorBadDb)
          << c.what << ": the root key reads, but a hive found damaged is not written";
      EXPECT_EQ(s->OpenKey(HKLM, "SYSTEM\\Select"), kErrorSuccess) << "the other hive still reads";
      // A successful attach leaves error empty, so the store's problem text takes its place and
      // the file-name and "damaged" checks below cover both paths.
      error = s->Problem(HKLM);
    }
    EXPECT_NE(error.find(file), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(ReadWholeFile(file), c.bytes) << c.what;
    EXPECT_EQ(Extras(FolderOf(file), {"SOFTWARE", "SYSTEM"}), std::set<std::string>{}) << c.what;
  }
}

// A profile whose hive is cut to 5000 bytes is left out of the profile scan with a note naming its
// file. Choosing it explicitly fails with the same file in the error, and its bytes are left as
// they were.
TEST(HiveStore, DamagedProfileIsLeftOutUnlessChosen) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  const std::string bob = home.WriteFile("win/Users/bob/NTUSER.DAT", ReadWholeFile(in.ntuser).substr(0, 5000));
  std::string error;
  auto windows = WindowsInstallation::Open(in.mount, "", &error);
  ASSERT_TRUE(windows) << error;
  EXPECT_EQ(windows->ScanProfiles(), std::vector<std::string>{"alice"});
  ASSERT_EQ(windows->Notes().size(), 1u);
  EXPECT_NE(windows->Notes()[0].find(bob), std::string::npos) << windows->Notes()[0];
  EXPECT_NE(windows->Notes()[0].find("\"bob\" is left out"), std::string::npos) << windows->Notes()[0];

  EXPECT_FALSE(WindowsInstallation::Open(in.mount, "bob", &error));
  EXPECT_NE(error.find(bob), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(bob), ReadWholeFile(in.ntuser).substr(0, 5000));
}

// One installation hands out a store per profile, looked up ignoring case and returned as the same
// object. All stores share the installation's hives, so a change made through one is seen by the
// others and the hive is backed up once.
TEST(HiveStore, StoresOfOneInstallationShareItsHives) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  home.WriteFile("win/Users/bob/NTUSER.DAT", RegfWriter().Text("Software\\Bob", "V", "b").Bytes());
  std::string error;
  auto windows = WindowsInstallation::Open(in.mount, "", &error);
  ASSERT_TRUE(windows) << error;
  EXPECT_EQ(windows->ScanProfiles(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_TRUE(windows->HasUserClasses("alice"));
  EXPECT_FALSE(windows->HasUserClasses("bob"));
  // The system folder keeps the spelling the fixture's folders have on disk.
  EXPECT_EQ(windows->SystemFolder(), "C:\\WINDOWS\\system32\\");
  auto alice = windows->Store("alice");
  auto bob = windows->Store("BOB");
  auto machine = windows->Store("");
  ASSERT_TRUE(alice && bob && machine);
  EXPECT_EQ(windows->Store("Alice"), alice);
  // An unknown profile yields null with its name in the error.
  EXPECT_FALSE(windows->Store("carol", &error));
  EXPECT_NE(error.find("carol"), std::string::npos) << error;
  EXPECT_EQ(Query(*bob, HKCU, "Software\\Bob", "V"), std::string("b\0", 2));
  EXPECT_EQ(machine->OpenKey(HKCU, ""), kErrorFileNotFound);
  EXPECT_EQ(Query(*machine, HKCR, "Shared", "Where"), std::string("machine\0", 8));

  // Walked through one store, changed through another: the first sees the
  // change, and the hive is backed up once.
  const std::string run = std::string("SOFTWARE\\") + kRun;
  EXPECT_EQ(ValueNames(*bob, HKLM, run), (std::vector<std::string>{"Zed", "Evil", "Expand"}));
  ASSERT_EQ(alice->DeleteValue(HKLM, run, "Evil"), kErrorSuccess);
  EXPECT_EQ(ValueNames(*bob, HKLM, run), (std::vector<std::string>{"Zed", "Expand"}));
  ASSERT_EQ(machine->DeleteValue(HKLM, run, "Zed"), kErrorSuccess);
  EXPECT_EQ(ValueNames(*alice, HKLM, run), std::vector<std::string>{"Expand"});
  EXPECT_EQ(Extras(FolderOf(in.software), {"SOFTWARE", "system"}).size(), 1u) << "one backup of SOFTWARE";
}

// The primary sequence is set to 7 and the checksum recomputed, so the base block stays valid and
// only the sequence mismatch remains. The hive still reads, but every change, including one
// through the classes root, is refused without touching the file or writing a backup.
TEST(HiveStore, HiveWindowsDidNotCloseCleanlyReadsButIsNotChanged) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  std::string bytes = ReadWholeFile(in.software);
  bytes[regf::kPrimarySequence] = 7;  // a write Windows began and has not finished
  const uint32_t sum = regf::BaseBlockChecksum(reinterpret_cast<const unsigned char*>(bytes.data()));
  bytes.replace(regf::kChecksumOffset, 4, Dword(sum));
  home.WriteFile("win/WINDOWS/system32/Config/SOFTWARE", bytes);
  auto s = Open(in);
  ASSERT_TRUE(s);
  EXPECT_EQ(Query(*s, HKLM, std::string("SOFTWARE\\") + kRun, "Evil"), std::string("C:\\evil.exe\0", 12));
  EXPECT_NE(s->Problem(HKLM).find("not closed cleanly"), std::string::npos) << s->Problem(HKLM);
  EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE\\X", "A", kRegSz, "x"), kErrorAccessDenied);
  EXPECT_EQ(s->DeleteKey(HKCR, ".txt", true), kErrorAccessDenied);
  EXPECT_EQ(ReadWholeFile(in.software), bytes);
  EXPECT_EQ(Extras(FolderOf(in.software), {"SOFTWARE", "system"}), std::set<std::string>{});
}

// The Big key holds a 20000-byte value. Reading it whole works, but changing or deleting the other
// value of that key is refused with an explanation, while deleting the key itself succeeds and
// clears the problem text.
TEST(HiveStore, KeyWithAValueTooLongToRewriteIsNotChanged) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  const std::string bytes = ReadWholeFile(in.software);
  auto s = Open(in);
  ASSERT_TRUE(s);
  EXPECT_EQ(Query(*s, HKLM, "SOFTWARE\\Big", "blob"), std::string(20000, '\x5A')) << "big data reads whole";
  EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE\\Big", "small", kRegBinary, "cd"), kErrorAccessDenied);
  EXPECT_EQ(s->DeleteValue(HKLM, "SOFTWARE\\Big", "small"), kErrorAccessDenied);
  EXPECT_NE(s->Problem(HKLM).find("16344"), std::string::npos) << s->Problem(HKLM);
  EXPECT_EQ(ReadWholeFile(in.software), bytes);
  ASSERT_EQ(s->DeleteKey(HKLM, "SOFTWARE\\Big", true), kErrorSuccess) << "the key itself can go";
  EXPECT_EQ(s->Problem(HKLM), "") << "a change that worked clears the refusal";
}

// Copies the fixture onto a small NTFS image and changes a hive there; the test is skipped where
// no such image can be made. The backup must hold the original SOFTWARE bytes.
TEST(HiveStore, ChangesAHiveOnNtfs) {
  quelm::test::NtfsImage volume(16);
  if (!volume.ok()) GTEST_SKIP() << volume.why();
  TempHome home;
  const Installation in = MakeInstallation(home);
  std::filesystem::copy(in.mount, volume.root(), std::filesystem::copy_options::recursive);
  const std::string hive = volume.root() + "WINDOWS/system32/Config/SOFTWARE";
  std::string error;
  auto s = Attach(volume.root(), "alice", &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->Problem(HKLM), "");
  ASSERT_EQ(s->DeleteValue(HKLM, std::string("SOFTWARE\\") + kRun, "Evil"), kErrorSuccess);
  EXPECT_EQ(ValueNamesInFile(hive, {"Microsoft", "Windows", "CurrentVersion", "Run"}),
            (std::vector<std::string>{"Zed", "Expand"}));
  const std::set<std::string> extras = Extras(FolderOf(hive), {"SOFTWARE", "system"});
  ASSERT_EQ(extras.size(), 1u);
  EXPECT_EQ(ReadWholeFile(FolderOf(hive) + "/" + *extras.begin()), ReadWholeFile(in.software));
}

// Attaches through a read-only view of the installation and is skipped where that view cannot be
// mounted. The read-only state shows in the problem text right after attaching, and single changes
// and batches are refused. Files stay unchanged and merged reads still work.
TEST(HiveStore, ReadOnlyVolumeRefusesChangesAndSaysWhy) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  const std::string software = ReadWholeFile(in.software), ntuser = ReadWholeFile(in.ntuser);
  ReadOnlyView view(in.mount, home.path() + "ro");
  if (!view.ok()) GTEST_SKIP() << "cannot mount a read-only view here (needs root or CAP_SYS_ADMIN)";
  std::string error;
  auto s = Attach(home.path() + "ro", "alice", &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(Query(*s, HKLM, std::string("SOFTWARE\\") + kRun, "Evil"), std::string("C:\\evil.exe\0", 12));
  EXPECT_NE(s->Problem(HKLM).find("mounted read-only"), std::string::npos) << "found before any change";
  EXPECT_EQ(s->SetValue(HKLM, "SOFTWARE\\X", "A", kRegSz, "x"), kErrorAccessDenied);
  EXPECT_EQ(s->DeleteValue(HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "UserRun"),
            kErrorAccessDenied);
  using K = RegEdit::Kind;
  EXPECT_EQ(s->Apply({{K::DeleteTree, HKCR, "Shared", "", 0, ""}}), kErrorAccessDenied);
  const std::string problem = s->Problem(HKCU);
  EXPECT_NE(problem.find("mounted read-only"), std::string::npos) << problem;
  EXPECT_NE(problem.find("fast start-up"), std::string::npos) << problem;
  EXPECT_EQ(ReadWholeFile(in.software), software);
  EXPECT_EQ(ReadWholeFile(in.ntuser), ntuser);
  EXPECT_EQ(Query(*s, HKCR, "Shared", "Where"), std::string("user\0", 5));
}

// Profile names come from folders that hold an NTUSER.DAT, and Public has none. Attaching ignores
// the case of the profile name and refuses Public, "..", a missing folder and a folder without
// Windows.
TEST(HiveStore, FindsInstallationsAndProfiles) {
  TempHome home;
  const Installation in = MakeInstallation(home);
  home.WriteFile("win/Users/Default/NTUSER.DAT", RegfWriter().Bytes());
  EXPECT_EQ(ProfileNames(WindowsPaths(in.mount)), (std::vector<std::string>{"alice", "Default"}));

  std::string error;
  EXPECT_TRUE(Attach(in.mount, "ALICE", &error)) << "profile names ignore case: " << error;
  EXPECT_FALSE(Attach(in.mount, "Public", &error));
  EXPECT_NE(error.find("Public"), std::string::npos) << error;
  EXPECT_FALSE(Attach(in.mount, "..", &error));
  EXPECT_FALSE(Attach(home.path() + "elsewhere", "", &error));
  home.MakeFolder("empty");
  EXPECT_FALSE(Attach(home.path() + "empty", "", &error));
  EXPECT_NE(error.find("No Windows installation"), std::string::npos) << error;

  auto s = Open(in);
  ASSERT_TRUE(s);
  // kWow64Node is absent in the fixture and can be created like any other key.
  EXPECT_EQ(s->OpenKey(HKLM, kWow64Node), kErrorFileNotFound);
  ASSERT_EQ(s->CreateKey(HKLM, kWow64Node), kErrorSuccess);
  EXPECT_EQ(s->OpenKey(HKLM, kWow64Node), kErrorSuccess);
}

}  // namespace
}  // namespace hives
