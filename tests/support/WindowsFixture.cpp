/*
 * Keeps one RegfWriter per hive file of a fake Windows installation: SOFTWARE, SYSTEM, and an
 * NTUSER.DAT and UsrClass.dat per profile, all seeded in the constructor with the baseline's
 * values. Text, Dword and Remove hand a Windows key path to Places, which picks the writers and
 * the path inside each hive, and Set writes the same bytes to all of them. WriteTo serializes
 * every writer, plus the added files, below a mount. HiveContents reads a written hive back with
 * libhivex into a flat map, and HiveChanges compares two such maps.
 */
#include "tests/support/WindowsFixture.h"

#include <hivex.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/RegistryStore.h"
#include "registry/RegFile.h"
#include "services/TextCase.h"
#include "services/Utf16.h"
#include "signatures/EmbeddedData.h"

namespace quelm::test {
namespace {

// Only the text is upper-cased, so the prefix must already be upper case; "hklm\Software\Run"
// matches "HKLM\SOFTWARE\", while a text shorter than the prefix never matches.
bool StartsWith(const std::string& text, const std::string& upperPrefix) {
  return services::AsciiUpper(text.substr(0, upperPrefix.size())) == upperPrefix;
}

// Little-endian byte order, as REG_DWORD data is stored: 0x12345678 gives the bytes 78 56 34 12.
std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

bool IsText(uint32_t type) {
  return type == platform::kRegSz || type == platform::kRegExpandSz || type == platform::kRegMultiSz;
}

}  // namespace

WindowsFixture::WindowsFixture(std::vector<std::string> profiles)
    : profiles_(std::move(profiles)),
      software_(std::make_unique<RegfWriter>()),
      system_(std::make_unique<RegfWriter>()) {
  // Select\Current = 1 names ControlSet001, which is where Places puts every
  // HKLM\SYSTEM\CurrentControlSet key.
  system_->Dword("Select", "Current", 1).Dword("Select", "Default", 1).Key("ControlSet001\\Control");
  software_->Key("Microsoft\\Windows\\CurrentVersion\\Run");
  for (const std::string& p : profiles_) {
    ntuser_[p] = std::make_unique<RegfWriter>();
    ntuser_[p]->Key("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    usrClass_[p] = std::make_unique<RegfWriter>();
    usrClass_[p]->Key("Local Settings");
  }
  std::vector<platform::RegEdit> baseline;
  registry::ParseError error;
  if (!registry::ParseRegFile(std::string(signatures::RegistryBaselineData()), &baseline, &error)) {
    throw std::runtime_error("the baseline registry file does not parse: " + error.message);
  }
  // Only SetValue edits are applied. Each goes through Set with an empty profile, so an HKCU value
  // reaches every profile, and a hive name that Places does not know throws out of the
  // constructor.
  for (const platform::RegEdit& e : baseline) {
    if (e.kind != platform::RegEdit::Kind::SetValue) continue;
    const std::string key = std::string(platform::HiveName(e.hive)) + "\\" + e.keyPath;
    Set(key, e.valueName, e.type, IsText(e.type) ? services::Utf8ToUtf16Le(e.data) : e.data, "");
  }
}

WindowsFixture::~WindowsFixture() = default;
WindowsFixture::WindowsFixture(WindowsFixture&&) noexcept = default;
WindowsFixture& WindowsFixture::operator=(WindowsFixture&&) noexcept = default;

std::vector<std::pair<RegfWriter*, std::string>> WindowsFixture::Places(const std::string& key,
                                                                        const std::string& profile) {
  struct Root {
    const char* prefix;
    RegfWriter* writer;
    const char* below;
  } roots[] = {
      {"HKLM\\SOFTWARE\\", software_.get(), ""},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\", software_.get(), ""},
      {"HKLM\\SYSTEM\\CURRENTCONTROLSET\\", system_.get(), "ControlSet001\\"},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CURRENTCONTROLSET\\", system_.get(), "ControlSet001\\"},
      {"HKCR\\", software_.get(), "Classes\\"},
      {"HKEY_CLASSES_ROOT\\", software_.get(), "Classes\\"},
  };
  for (const Root& r : roots) {
    // The first matching row wins. The rest of the key keeps its own case and gets the row's path
    // inside the hive, e.g. "HKCR\.exe" goes to software_ as "Classes\.exe".
    if (StartsWith(key, r.prefix)) return {{r.writer, r.below + key.substr(std::string(r.prefix).size())}};
  }
  for (const char* prefix : {"HKCU\\", "HKEY_CURRENT_USER\\"}) {
    if (!StartsWith(key, prefix)) continue;
    std::vector<std::pair<RegfWriter*, std::string>> places;
    // Profiles come in map order. With no profile named, every NTUSER writer is used; with no
    // profiles at all the list is empty and Set writes nothing.
    for (const auto& [name, writer] : ntuser_) {
      if (profile.empty() || name == profile) places.push_back({writer.get(), key.substr(std::string(prefix).size())});
    }
    if (!profile.empty() && places.empty()) throw std::invalid_argument("no profile " + profile);
    return places;
  }
  // Also reached for a bare root without its trailing backslash, such as "HKLM\SOFTWARE".
  throw std::invalid_argument("the fixture has no hive for " + key);
}

void WindowsFixture::Set(const std::string& key, const std::string& name, uint32_t type, const std::string& raw,
                         const std::string& profile) {
  for (const auto& [writer, below] : Places(key, profile)) writer->Value(below, name, type, raw);
}

WindowsFixture& WindowsFixture::Text(const std::string& key, const std::string& name, const std::string& text,
                                     const std::string& profile) {
  // Two zero bytes add the UTF-16 terminating character: "ab" is stored as 61 00 62 00 00 00.
  Set(key, name, platform::kRegSz, services::Utf8ToUtf16Le(text) + std::string(2, '\0'), profile);
  return *this;
}

WindowsFixture& WindowsFixture::Dword(const std::string& key, const std::string& name, uint32_t value,
                                      const std::string& profile) {
  Set(key, name, platform::kRegDword, Le32(value), profile);
  return *this;
}

WindowsFixture& WindowsFixture::Remove(const std::string& key, const std::string& name, const std::string& profile) {
  for (const auto& [writer, below] : Places(key, profile)) writer->Remove(below, name);
  return *this;
}

WindowsFixture& WindowsFixture::UserClassText(const std::string& profile, const std::string& key,
                                              const std::string& name, const std::string& text) {
  // at throws std::out_of_range for a profile the fixture was not built with.
  usrClass_.at(profile)->Text(key, name, text);
  return *this;
}

WindowsFixture& WindowsFixture::File(const std::string& relative, const std::string& bytes) {
  // A second call with the same path replaces the bytes; nothing touches the disk until WriteTo.
  files_[relative] = bytes;
  return *this;
}

std::string WindowsFixture::Software(const std::string& mount) { return mount + "/Windows/System32/config/SOFTWARE"; }
std::string WindowsFixture::System(const std::string& mount) { return mount + "/Windows/System32/config/SYSTEM"; }
std::string WindowsFixture::NtUser(const std::string& mount, const std::string& profile) {
  return mount + "/Users/" + profile + "/NTUSER.DAT";
}
std::string WindowsFixture::UsrClass(const std::string& mount, const std::string& profile) {
  return mount + "/Users/" + profile + "/AppData/Local/Microsoft/Windows/UsrClass.dat";
}

bool WindowsFixture::WriteTo(const std::string& mount) const {
  std::error_code ec;
  // Folder errors land in ec and are ignored; a missing folder shows up instead as the stream
  // failing, which makes flush return false.
  auto write = [&](const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  };
  // Because of &&, the first failed file stops every later write. The hives go first, then the
  // NTUSER and UsrClass files in profile order, then the added files.
  bool ok = write(Software(mount), software_->Bytes()) && write(System(mount), system_->Bytes());
  for (const auto& [name, writer] : ntuser_) ok = ok && write(NtUser(mount, name), writer->Bytes());
  for (const auto& [name, writer] : usrClass_) ok = ok && write(UsrClass(mount, name), writer->Bytes());
  for (const auto& [relative, bytes] : files_) ok = ok && write(mount + "/" + relative, bytes);
  return ok;
}

namespace {

// Recurses once per key level. Child paths are joined with backslashes and have no leading one, so
// a top-level key's entries read "Name|...". The arrays and strings libhivex returns are freed
// here, and the arrays end with a zero handle.
void Walk(hive_h* h, hive_node_h node, const std::string& path, std::map<std::string, std::string>* out) {
  (*out)[path + "|"] = "<key>";
  hive_value_h* values = hivex_node_values(h, node);
  for (hive_value_h* v = values; v && *v; ++v) {
    char* name = hivex_value_key(h, *v);
    hive_type t{};
    size_t len = 0;
    char* data = hivex_value_value(h, *v, &t, &len);
    uint32_t type = 0;
    // Copies the enum's bytes into a plain number, so the map shows e.g. "4:" before a REG_DWORD's
    // bytes.
    std::memcpy(&type, &t, sizeof type);
    (*out)[path + "|" + (name ? name : "")] =
        std::to_string(type) + ":" + std::string(data ? data : "", data ? len : 0);
    std::free(name);
    std::free(data);
  }
  std::free(values);
  hive_node_h* children = hivex_node_children(h, node);
  for (hive_node_h* c = children; c && *c; ++c) {
    char* name = hivex_node_name(h, *c);
    Walk(h, *c, path.empty() ? std::string(name ? name : "") : path + "\\" + (name ? name : ""), out);
    std::free(name);
  }
  std::free(children);
}

}  // namespace

std::map<std::string, std::string> HiveContents(const std::string& file) {
  std::map<std::string, std::string> contents;
  hive_h* h = hivex_open(file.c_str(), 0);
  if (!h) return contents;
  Walk(h, hivex_root(h), "", &contents);
  hivex_close(h);
  return contents;
}

std::vector<std::string> HiveChanges(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> changes;
  // Removed and changed entries come first, in before's sorted order, then added ones in after's
  // order: before {a:1, b:2} and after {b:3, c:4} give "-a", "~b", "+c".
  for (const auto& [name, value] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      changes.push_back("-" + name);
    } else if (it->second != value) {
      changes.push_back("~" + name);
    }
  }
  for (const auto& [name, value] : after) {
    if (!before.count(name)) changes.push_back("+" + name);
  }
  return changes;
}

}  // namespace quelm::test
