// libFuzzer target: paths found in registry values and key names. The
// input's first byte picks a hive; the rest, split at NULs, gives a key path,
// a value name and a start-up command. The command is mapped onto a small
// Windows installation in the fuzzer's home (which a mapped path must never
// leave, even through its links) and searched for the file it starts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hives/WindowsPaths.h"
#include "registry/RegFile.h"
#include "registry/mRegistry.h"
#include "regscan/mEngineREG.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr platform::HiveHandle kHives[] = {
    platform::kHiveClassesRoot,    platform::kHiveCurrentUser,    platform::kHiveLocalMachine,
    platform::kHiveUsers,          platform::kHivePerformanceData, platform::kHiveCurrentConfig,
    platform::kHiveDynData,        0x12345678u};

// Windows/System32/calc.exe, Program Files/App/app.exe, and two links: one
// staying inside the installation, one leading out of it.
std::string MakeInstallation() {
  const auto& home = quelm::fuzz::Home();
  home.WriteFile("win/Windows/System32/calc.exe", "MZ");
  home.WriteFile("win/Program Files/App/app.exe", "MZ");
  home.WriteFile("outside/secret.exe", "MZ");
  const std::string mount = home.path() + "win";
  std::filesystem::create_symlink("../Program Files", mount + "/Windows/inside");
  std::filesystem::create_symlink(home.path() + "outside", mount + "/Windows/out");
  return mount;
}

bool Below(const std::string& path, const std::string& root) {
  return path == root || path.rfind(root + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string mount = MakeInstallation();
  static const hives::WindowsPaths windows(mount);
  if (size == 0) return 0;
  const platform::HiveHandle hive = kHives[data[0] % std::size(kHives)];
  const auto [key, afterKey] = quelm::fuzz::SplitAtNul(quelm::fuzz::Bytes(data + 1, size - 1));
  const auto [name, command] = quelm::fuzz::SplitAtNul(afterKey);

  const std::string valuePath = mRegistry::FormatValuePath(hive, key, name);
  platform::HiveHandle parsedHive = 0;
  std::string keyPath;
  (void)registry::ParseKeyName(valuePath, &parsedHive, &keyPath);
  (void)registry::ParseKeyName(key, &parsedHive, &keyPath);

  bool exists = false;
  const std::string mapped = windows.Map(command, &exists);
  if (!mapped.empty() && !Below(mapped, mount)) std::abort();
  if (exists && ::access(mapped.c_str(), F_OK) != 0) std::abort();
  // Start-up commands are read through a 255-byte buffer; every prefix of
  // the command is tried, so longer ones only repeat the same work.
  if (command.size() < 256) {
    const std::string file = mEngineREG::ExtractCommandFile(command, &windows);
    if (!file.empty() && !Below(file, mount)) std::abort();
  }
  return 0;
}
