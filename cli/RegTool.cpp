/*
 * Runs one registry command from a command line against the registry store. RunRegTool matches the
 * first argument case-insensitively against kCommands, ParseRequest turns the rest into a Request,
 * and the command's run function works through a Context that holds the streams and the store. A
 * bad argument count or a bad switch stops the run with status 2 before the store is fetched. Each
 * command reports success with kDone on the output and any failure through Context::Fail or
 * FailCode on the error stream with status 1. Before overwriting or deleting, a command asks a
 * question and reads the answer from the input unless /f or /y was given.
 */
#include "cli/RegTool.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/Printable.h"
#include "services/TextCase.h"
#include "services/Utf16.h"
#include "platform/RegistryStore.h"
#include "registry/RegFile.h"
#include "registry/mRegistry.h"

namespace cli {
namespace {

using platform::HiveHandle;
using platform::RegValue;

constexpr const char* kDone = "The operation completed successfully.";
constexpr const char* kNotFound = "The system was unable to find the specified registry key or value.";

// Pairs the REG_* spelling used on the command line and in output with the store's type code.
// TypeText and EncodeData both search kTypes, so a new entry becomes printable, and it is also
// accepted by /t unless it is REG_LINK.
struct TypeName {
  const char* name;
  uint32_t type;
};

constexpr TypeName kTypes[] = {
    {"REG_NONE", platform::kRegNone},       {"REG_SZ", platform::kRegSz},
    {"REG_EXPAND_SZ", platform::kRegExpandSz}, {"REG_BINARY", platform::kRegBinary},
    {"REG_DWORD", platform::kRegDword},     {"REG_DWORD_BIG_ENDIAN", platform::kRegDwordBigEndian},
    {"REG_LINK", platform::kRegLink},       {"REG_MULTI_SZ", platform::kRegMultiSz},
    {"REG_QWORD", platform::kRegQword},
};

// Linear search of kTypes. A code with no entry is shown with its number, so type 42 prints as
// REG_UNKNOWN(42).
std::string TypeText(uint32_t type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return t.name;
  }
  return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

// The parsed command line of one command.
struct Request {
  // The key argument as typed, kept for messages. hive and keyPath hold what ParseKeyName split it
  // into, with trailing backslashes removed.
  std::string key;
  HiveHandle hive = 0;
  std::string keyPath;
  std::vector<std::string> positional;  // after the command and key
  bool hasValue = false;                // /v or /ve given
  // Empty before any switch and after /ve, which names the default value. A later /v or /ve
  // replaces an earlier one.
  std::string valueName;
  bool allValues = false;  // /va
  bool recurse = false;    // /s
  bool force = false;      // /f or /y
  // Defaults to REG_SZ and is upper-cased when /t sets it. Add treats any other value as a sign
  // that /t was given.
  std::string type = "REG_SZ";
  bool hasData = false;
  std::string data;
};

// Non-owning references for one command run: the streams come from RunRegTool's caller and the
// store from mRegistry::Store().
struct Context {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  platform::RegistryStore& store;

  // `message` is printed as it is: outside text in it is made printable
  // where it is put in.
  int Fail(const std::string& message) {
    // Always returns 1, so a command can return Fail(...) directly as its exit status.
    err << "ERROR: " << message << "\n";
    return 1;
  }
  // The message for a store code, with the store's own problem when it has one.
  int FailCode(long rc, HiveHandle hive) {
    // Not-found and bad-path codes get fixed messages before the store's own problem text is
    // consulted. Every other code prefers that text when the store has one.
    if (rc == platform::kErrorFileNotFound) return Fail(kNotFound);
    if (rc == platform::kErrorBadPathname) {
      return Fail("Invalid key name: a part of the key path is empty (two \"\\\" in a row).");
    }
    const std::string problem = store.Problem(hive);
    if (!problem.empty()) return Fail(Printable(problem));
    if (rc == platform::kErrorAccessDenied) {
      return Fail(hive == platform::kHiveCurrentUser
                      ? "Access is denied. (The user part of the registry store cannot be written.)"
                      : "Access is denied. (The machine part of the registry store needs administrator rights.)");
    }
    if (rc == platform::kErrorBusy) {
      return Fail("The registry store is busy: another program is writing to it. Try again later.");
    }
    // Fallback for any other nonzero code, which is shown as its number.
    return Fail("The registry store failed (error " + std::to_string(rc) + ").");
  }
  bool Confirm(const std::string& question) {
    out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // End of input counts as No, so a closed input cancels the operation.
    if (!std::getline(in, answer)) return false;
    // Lower-cased first, so Y, YES and yes all confirm. Any other answer, including an empty line,
    // is No.
    answer = services::AsciiLower(answer);
    return answer == "y" || answer == "yes";
  }
};

// Parses the switches after the command. `needsKey` takes the first
// positional argument as the registry key.
bool ParseRequest(const std::vector<std::string>& args, bool needsKey, Request* r, std::string* error) {
  // Starts at 1 because args[0] is the command name. Switches match case-insensitively. Any
  // argument that is not a known switch, even one beginning with a slash, is kept as positional
  // and later counted by RunRegTool.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string sw = services::AsciiLower(args[i]);
    // Takes the following argument as the switch's value and advances i past it. So "/v /f" names
    // a value called /f instead of setting force.
    auto next = [&](std::string* into) {
      if (i + 1 >= args.size()) {
        *error = "Invalid syntax: " + EchoedLine(args[i]) + " needs a value.";
        return false;
      }
      *into = args[++i];
      return true;
    };
    if (sw == "/v") {
      if (!next(&r->valueName)) return false;
      r->hasValue = true;
    } else if (sw == "/ve") {
      r->hasValue = true;
      r->valueName.clear();
    } else if (sw == "/va") {
      r->allValues = true;
    } else if (sw == "/s") {
      r->recurse = true;
    } else if (sw == "/f" || sw == "/y") {
      r->force = true;
    } else if (sw == "/t") {
      if (!next(&r->type)) return false;
      r->type = services::AsciiUpper(r->type);
    } else if (sw == "/d") {
      if (!next(&r->data)) return false;
      r->hasData = true;
    } else {
      r->positional.push_back(args[i]);
    }
  }
  // Commands without a key, such as import, keep every positional argument, and hive and keyPath
  // keep their defaults.
  if (!needsKey) return true;
  if (r->positional.empty()) {
    *error = "Invalid syntax: a registry key is needed.";
    return false;
  }
  r->key = r->positional.front();
  r->positional.erase(r->positional.begin());
  if (!registry::ParseKeyName(r->key, &r->hive, &r->keyPath)) {
    *error = "Invalid key name: " + EchoedLine(r->key) +
             " (it must begin with HKEY_CURRENT_USER, HKCU, HKEY_LOCAL_MACHINE, HKLM, HKEY_CLASSES_ROOT, HKCR, "
             "HKEY_USERS or HKU).";
    return false;
  }
  while (!r->keyPath.empty() && r->keyPath.back() == '\\') r->keyPath.pop_back();
  return true;
}

std::string ShowData(const RegValue& v) {
  // Reads up to four bytes as an unsigned number in either byte order. Bytes 01 02 03 04 give
  // 0x4030201 little-endian and 0x1020304 big-endian.
  const auto u32 = [&](bool bigEndian) {
    uint32_t n = 0;
    for (size_t i = 0; i < 4 && i < v.data.size(); ++i) {
      n |= uint32_t{static_cast<unsigned char>(v.data[i])} << (8 * (bigEndian ? 3 - i : i));
    }
    return n;
  };
  char buf[32];
  switch (v.type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      // String values stop at the first NUL, so the stored terminator and anything after it are
      // not shown.
      return v.data.substr(0, v.data.find('\0'));
    case platform::kRegMultiSz: {
      // Trailing NULs are dropped, and each inner NUL is shown as the two characters \0, the same
      // form EncodeData splits on. The stored bytes a, NUL, b, NUL, NUL print as a\0b.
      std::string s = v.data;
      while (!s.empty() && s.back() == '\0') s.pop_back();
      std::string shown;
      for (char c : s) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
      return shown;
    }
    case platform::kRegDword:
    case platform::kRegDwordBigEndian:
      // A number whose size is not exactly four bytes, or eight for a QWORD, breaks out to the hex
      // dump instead of being read partially.
      if (v.data.size() != 4) break;
      std::snprintf(buf, sizeof buf, "0x%" PRIx32, u32(v.type == platform::kRegDwordBigEndian));
      return buf;
    case platform::kRegQword:
      if (v.data.size() != 8) break;
      {
        uint64_t n = 0;
        for (size_t i = 0; i < 8; ++i) n |= uint64_t{static_cast<unsigned char>(v.data[i])} << (8 * i);
        std::snprintf(buf, sizeof buf, "0x%" PRIx64, n);
        return buf;
      }
    default:
      break;
  }
  // Fallback for binary, none, link and unknown types and for wrongly sized numbers: two
  // upper-case hex digits per byte with no separators, so bytes 0A FF give 0AFF.
  std::string hex;
  for (char c : v.data) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
    hex += buf;
  }
  return hex;
}

void PrintValue(std::ostream& out, const RegValue& v) {
  // The name and the shown data both pass through Printable because they come from the store. An
  // empty name is the default value.
  out << "    " << (v.name.empty() ? "(Default)" : Printable(v.name)) << "    " << TypeText(v.type) << "    "
      << Printable(ShowData(v)) << "\n";
}

// The key's full name, printable.
std::string FullKey(HiveHandle hive, const std::string& keyPath) {
  // A hive root shows the hive name alone; any other key shows the hive name, a backslash and the
  // printable path.
  return std::string(platform::HiveName(hive)) + (keyPath.empty() ? "" : "\\" + Printable(keyPath));
}

long QueryKey(Context& c, HiveHandle hive, const std::string& keyPath, bool recurse) {
  if (recurse) {
    // With /s the store walks the tree and calls back once per key with that key's values. The
    // callback returns false once the output stream has failed.
    return c.store.WalkTree(hive, keyPath, [&](const std::string& key, const std::vector<RegValue>& values) {
      c.out << "\n" << FullKey(hive, key) << "\n";
      for (const RegValue& v : values) PrintValue(c.out, v);
      return static_cast<bool>(c.out);
    });
  }
  c.out << "\n" << FullKey(hive, keyPath) << "\n";
  // Values are enumerated by index until kErrorNoMoreItems. Any other nonzero code ends the query
  // and is returned for FailCode.
  for (uint32_t i = 0;; ++i) {
    RegValue v;
    const long rc = c.store.EnumValue(hive, keyPath, i, &v);
    if (rc == platform::kErrorNoMoreItems) break;
    if (rc) return rc;
    PrintValue(c.out, v);
  }
  // Subkeys are only listed by full name here, without their values. For a hive root, the child
  // name follows the hive with no extra backslash in the path.
  for (uint32_t i = 0;; ++i) {
    std::string name;
    const long rc = c.store.EnumKey(hive, keyPath, i, &name);
    if (rc == platform::kErrorNoMoreItems) break;
    if (rc) return rc;
    c.out << "\n" << FullKey(hive, keyPath.empty() ? name : keyPath + "\\" + name) << "\n";
  }
  return platform::kErrorSuccess;
}

int Query(Context& c, const Request& r) {
  // OpenKey runs first, so a missing key is reported as not found before any value is looked up.
  if (long rc = c.store.OpenKey(r.hive, r.keyPath)) return c.FailCode(rc, r.hive);
  if (r.hasValue) {
    RegValue v;
    if (long rc = c.store.QueryValue(r.hive, r.keyPath, r.valueName, &v)) return c.FailCode(rc, r.hive);
    c.out << "\n" << FullKey(r.hive, r.keyPath) << "\n";
    PrintValue(c.out, v);
    return 0;
  }
  if (long rc = QueryKey(c, r.hive, r.keyPath, r.recurse)) return c.FailCode(rc, r.hive);
  return 0;
}

// Parses decimal, or 0x/0X hexadecimal, up to max. The overflow test runs before each multiply:
// with max 4294967295 the text 4294967295 is accepted, while 4294967296 fails at its last digit
// because 429496729 > (4294967295 - 6) / 10 = 429496728.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
  if (text.empty()) return false;
  // The size test means a bare "0x" is not read as hex. It is parsed as decimal instead and
  // rejected at the x.
  const bool hex = text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0);
  const std::string digits = hex ? text.substr(2) : text;
  uint64_t v = 0;
  for (char ch : digits) {
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    const uint64_t base = hex ? 16 : 10;
    // d stays -1 for any character that is not a digit of the base, so signs, spaces and a g in
    // hex are all rejected here.
    if (d < 0 || v > (max - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  *value = v;
  return !digits.empty();
}

// Least significant byte first: LittleEndian(0x1234, 4) gives the bytes 34 12 00 00.
std::string LittleEndian(uint64_t v, size_t bytes) {
  std::string s;
  for (size_t i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The stored bytes for /t TYPE /d DATA; false with a message for bad data.
bool EncodeData(const Request& r, uint32_t* type, std::string* bytes, std::string* error) {
  // r.type was upper-cased when parsed, so the match is exact. REG_LINK is in kTypes only for
  // display and cannot be written.
  bool known = false;
  for (const TypeName& t : kTypes) {
    if (r.type == t.name && t.type != platform::kRegLink) {
      *type = t.type;
      known = true;
    }
  }
  if (!known) {
    *error = "Invalid type " + EchoedLine(r.type) +
             " (use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_BINARY or "
             "REG_NONE).";
    return false;
  }
  uint64_t n = 0;
  switch (*type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      *bytes = r.data + '\0';
      return true;
    // DATA uses the two characters \0 as separators. Each piece gets a NUL and a final NUL ends
    // the list, so a\0b becomes a, NUL, b, NUL, NUL, and empty DATA becomes a single NUL.
    case platform::kRegMultiSz: {
      bytes->clear();
      size_t start = 0;
      while (!r.data.empty()) {
        const size_t cut = r.data.find("\\0", start);
        *bytes += r.data.substr(start, cut == std::string::npos ? std::string::npos : cut - start) + '\0';
        if (cut == std::string::npos) break;
        start = cut + 2;
      }
      *bytes += '\0';
      return true;
    }
    case platform::kRegDword:
    case platform::kRegDwordBigEndian:
      // Without /d the number defaults to 0. The big-endian form reverses the four little-endian
      // bytes, so 0x01020304 is stored as 01 02 03 04.
      if (!ParseNumber(r.hasData ? r.data : "0", 0xFFFFFFFFull, &n)) {
        *error = "Invalid data for " + r.type + ": " + EchoedLine(r.data) + " (a number from 0 to 4294967295, or 0x hexadecimal).";
        return false;
      }
      *bytes = LittleEndian(n, 4);
      if (*type == platform::kRegDwordBigEndian) *bytes = std::string(bytes->rbegin(), bytes->rend());
      return true;
    case platform::kRegQword:
      if (!ParseNumber(r.hasData ? r.data : "0", UINT64_MAX, &n)) {
        *error = "Invalid data for REG_QWORD: " + EchoedLine(r.data) + ".";
        return false;
      }
      *bytes = LittleEndian(n, 8);
      return true;
    default:  // REG_BINARY, REG_NONE: hexadecimal digits
      bytes->clear();
      // An odd length is rejected before any byte is read. Each pair is then parsed as one byte by
      // prefixing 0x, so 0aFF gives the bytes 0A FF.
      if (r.data.size() % 2 != 0) {
        *error = "Invalid data for " + r.type + ": an even number of hexadecimal digits is needed.";
        return false;
      }
      for (size_t i = 0; i < r.data.size(); i += 2) {
        uint64_t b = 0;
        if (!ParseNumber("0x" + r.data.substr(i, 2), 0xFF, &b)) {
          *error = "Invalid data for " + r.type + ": " + EchoedLine(r.data) + " is not hexadecimal.";
          return false;
        }
        *bytes += static_cast<char>(b);
      }
      return true;
  }
}

int Add(Context& c, const Request& r) {
  if (!r.hasValue) {
    // Without /v or /ve only the key is created. /d, or a /t other than the default REG_SZ, is
    // refused instead of being dropped.
    if (r.hasData || r.type != "REG_SZ") return c.Fail("Invalid syntax: /t and /d need /v or /ve.");
    if (long rc = c.store.CreateKey(r.hive, r.keyPath)) return c.FailCode(rc, r.hive);
    c.out << kDone << "\n";
    return 0;
  }
  uint32_t type = 0;
  std::string bytes, error;
  // Data is encoded before the overwrite question, so bad /t or /d input fails without asking
  // anything.
  if (!EncodeData(r, &type, &bytes, &error)) return c.Fail(error);
  RegValue existing;
  // The question is asked only when /f is absent and the value can be read. A missing value, or a
  // failed read, goes straight to SetValue.
  if (!r.force && c.store.QueryValue(r.hive, r.keyPath, r.valueName, &existing) == platform::kErrorSuccess &&
      !c.Confirm("Value " + (r.valueName.empty() ? std::string("(Default)") : EchoedLine(r.valueName)) +
                 " exists, overwrite")) {
    c.out << "The operation was cancelled.\n";
    return 1;
  }
  if (long rc = c.store.SetValue(r.hive, r.keyPath, r.valueName, type, bytes)) return c.FailCode(rc, r.hive);
  c.out << kDone << "\n";
  return 0;
}

int Delete(Context& c, const Request& r) {
  // OpenKey runs first, so a missing key fails as not found in all three forms of delete.
  if (long rc = c.store.OpenKey(r.hive, r.keyPath)) return c.FailCode(rc, r.hive);
  // /v or /ve takes precedence over /va. Without either, the whole key is deleted together with
  // its subkeys.
  if (r.hasValue) {
    RegValue v;
    if (long rc = c.store.QueryValue(r.hive, r.keyPath, r.valueName, &v)) return c.FailCode(rc, r.hive);
    if (!r.force && !c.Confirm("Delete the registry value " + (r.valueName.empty() ? std::string("(Default)")
                                                                                    : EchoedLine(r.valueName)))) {
      c.out << "The operation was cancelled.\n";
      return 1;
    }
    if (long rc = c.store.DeleteValue(r.hive, r.keyPath, r.valueName)) return c.FailCode(rc, r.hive);
  } else if (r.allValues) {
    if (!r.force && !c.Confirm("Delete all values under the registry key " + EchoedLine(r.key))) {
      c.out << "The operation was cancelled.\n";
      return 1;
    }
    // The value names are gathered by index first and handed to the store in one Apply call after
    // the enumeration ends.
    std::vector<platform::RegEdit> edits;
    for (uint32_t i = 0;; ++i) {
      RegValue v;
      const long rc = c.store.EnumValue(r.hive, r.keyPath, i, &v);
      if (rc == platform::kErrorNoMoreItems) break;
      if (rc) return c.FailCode(rc, r.hive);
      edits.push_back({platform::RegEdit::Kind::DeleteValue, r.hive, r.keyPath, v.name, 0, ""});
    }
    if (long rc = c.store.Apply(edits)) return c.FailCode(rc, r.hive);
  } else {
    // An empty keyPath means the hive root, which is refused before any question is asked.
    if (r.keyPath.empty()) return c.Fail("A whole hive cannot be deleted.");
    if (!r.force && !c.Confirm("Permanently delete the registry key " + EchoedLine(r.key))) {
      c.out << "The operation was cancelled.\n";
      return 1;
    }
    if (long rc = c.store.DeleteKey(r.hive, r.keyPath, /*withSubkeys=*/true)) return c.FailCode(rc, r.hive);
  }
  c.out << kDone << "\n";
  return 0;
}

// Edits go to the store as the file is read, so the file is never held
// whole; a problem anywhere undoes them all.
int Import(Context& c, const Request& r) {
  // positional[0] exists because RunRegTool checked that import has exactly one file argument.
  const std::string& file = r.positional[0];
  std::ifstream in(file, std::ios::binary);
  if (!in) return c.Fail("Cannot open the file " + EchoedLine(file) + ".");
  // Each parsed edit is added to the batch as soon as the parser produces it. A failed Add records
  // its code and hive and returns false to the parser.
  std::unique_ptr<platform::RegBatch> batch = c.store.BeginBatch();
  long rc = platform::kErrorSuccess;
  // FailCode uses this hive when Commit fails, because only a failed Add records an edit's own
  // hive.
  HiveHandle failedHive = platform::kHiveCurrentUser;
  registry::ParseError pe;
  const bool parsed = registry::ParseRegStream(
      in,
      [&](platform::RegEdit&& e) {
        rc = batch->Add(e);
        if (rc) failedHive = e.hive;
        return rc == platform::kErrorSuccess;
      },
      &pe);
  // A parse failure with no store error is a problem in the file. It is reported with the file
  // name, line number, message and the line's text after the batch is dropped.
  if (!parsed && rc == platform::kErrorSuccess) {
    batch.reset();
    return c.Fail(EchoedLine(file) + ":" + std::to_string(pe.line) + ": " + EchoedLine(pe.message) + "\n    " +
                  EchoedLine(pe.lineText) + "\nNothing was imported.");
  }
  // Commit runs only when every edit was added.
  if (rc == platform::kErrorSuccess) rc = batch->Commit();
  batch.reset();  // undone, and the store free again before it is asked why
  if (rc) return c.FailCode(rc, failedHive);
  c.out << kDone << "\n";
  return 0;
}

int Export(Context& c, const Request& r) {
  const std::string& file = r.positional[0];
  std::string error;
  // A missing key gets a message specific to export; any other store code goes through FailCode.
  if (long rc = c.store.OpenKey(r.hive, r.keyPath)) {
    if (rc != platform::kErrorFileNotFound) return c.FailCode(rc, r.hive);
    return c.Fail("Cannot export " + EchoedLine(r.key) + ": the key does not exist.");
  }
  // Opening the file for reading is the existence test. With /y the file is replaced without
  // asking.
  if (!r.force && std::ifstream(file).good() &&
      !c.Confirm("File " + EchoedLine(file) + " already exists. Overwrite it")) {
    c.out << "The operation was cancelled.\n";
    return 1;
  }
  // Written beside the target and renamed over it, so a failed write never
  // leaves a half-written file under the name. Each key is written as it is
  // read: the export is never held whole.
  const std::string temp = file + ".tmp";
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    bool first = true;
    // The first chunk of text goes through EncodeRegFile. Every later chunk is only converted from
    // UTF-8 to UTF-16LE, so only the first chunk gets whatever EncodeRegFile adds.
    ok = out && registry::ExportRegStream(
                    c.store, r.hive, r.keyPath,
                    [&](const std::string& text) {
                      out << (first ? registry::EncodeRegFile(text) : services::Utf8ToUtf16Le(text));
                      first = false;
                      return static_cast<bool>(out);
                    },
                    &error);
    // Flushed while the stream is still open, so an error in the last buffered write is seen
    // before ok is final.
    out.flush();
    ok = ok && out;
  }
  if (!ok) {
    std::remove(temp.c_str());
    // The text "cannot write the file" marks a failed write to the output. Any other text is a
    // failure reading the store, for which the store's own problem is preferred.
    if (!error.empty() && error != "cannot write the file") {
      const std::string problem = c.store.Problem(r.hive);
      return c.Fail(problem.empty() ? "Cannot export " + EchoedLine(r.key) + ": " + error + "." : Printable(problem));
    }
    return c.Fail("Cannot write the file " + EchoedLine(file) + ".");
  }
  // The temporary file is removed when the rename fails, so only the target name can remain.
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return c.Fail("Cannot write the file " + EchoedLine(file) + ".");
  }
  c.out << kDone << "\n";
  return 0;
}

// One row of the dispatch table. files is the exact number of positional arguments left after the
// key, and run receives a Request already checked against it.
struct Command {
  const char* name;
  const char* usage;
  bool needsKey;
  size_t files;  // file names after the key
  int (*run)(Context&, const Request&);
};

constexpr Command kCommands[] = {
    {"query", "query  KEY [/v NAME | /ve] [/s]", true, 0, Query},
    {"add", "add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]", true, 0, Add},
    {"delete", "delete KEY [/v NAME | /ve | /va] [/f]", true, 0, Delete},
    {"import", "import FILE.reg", false, 1, Import},
    {"export", "export KEY FILE.reg [/y]", true, 1, Export},
};

void Usage(std::ostream& os) {
  os << "Usage: quelmav-reg COMMAND ...\n";
  for (const Command& cmd : kCommands) os << "  quelmav-reg " << cmd.usage << "\n";
  os << "KEY begins with HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM), HKEY_CLASSES_ROOT (HKCR) or "
        "HKEY_USERS (HKU).\n"
        "QUELMAV_HOME, when set, names the folder that holds the registry store.\n";
}

}  // namespace

int RunRegTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  // With no arguments, usage goes to the error stream with status 2. An explicit help request
  // prints it to the output with status 0.
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "/?") {
    Usage(args.empty() ? err : out);
    return args.empty() ? 2 : 0;
  }
  const std::string name = services::AsciiLower(args[0]);
  for (const Command& cmd : kCommands) {
    if (name != cmd.name) continue;
    Request r;
    std::string error;
    // The count check runs only after a successful parse. Too few positional arguments means a
    // missing file name; too many names the first extra one, so export HKCU\X a.reg b.reg
    // complains about b.reg.
    if (ParseRequest(args, cmd.needsKey, &r, &error) && r.positional.size() != cmd.files) {
      error = r.positional.size() < cmd.files ? "Invalid syntax: a file name is needed."
                                              : "Invalid syntax: unexpected argument " +
                                                    EchoedLine(r.positional[cmd.files]) + ".";
    }
    if (!error.empty()) {
      err << "ERROR: " << error << "\nUsage: quelmav-reg " << cmd.usage << "\n";
      return 2;
    }
    // The store is fetched only after the arguments are valid, so usage errors never touch it.
    Context c{in, out, err, *mRegistry::Store()};
    return cmd.run(c, r);
  }
  // No table row matched, so the command name is echoed and the full usage follows.
  err << "ERROR: Unknown command " << EchoedLine(args[0]) << ".\n";
  Usage(err);
  return 2;
}

}  // namespace cli
