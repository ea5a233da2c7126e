// Measures the hive store on a large SOFTWARE hive.
//   quelm_hive_bench make FOLDER [MB]   lays out an installation whose SOFTWARE
//                                       hive is about MB megabytes (default 50)
//   quelm_hive_bench scan FOLDER        walks HKLM\SOFTWARE through the store,
//                                       reading every key and value, then
//                                       queries 10000 values by path
//   quelm_hive_bench write FOLDER       sets one value (a backup, a load of
//                                       the whole hive, a new file renamed
//                                       into place)
// "scan" prints the wall times and the process's peak resident memory, with
// the part of the memory at the end that is the mapped hive (file pages)
// rather than the process's own (anonymous) memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hives/HiveStore.h"
#include "tests/support/RegfWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in kB ("VmHWM", "RssAnon", "RssFile").
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

std::string KeyName(int vendor, int product) {
  return "Vendor" + std::to_string(vendor) + "\\Product" + std::to_string(product);
}

int Make(const std::string& folder, long megabytes) {
  quelm::test::RegfWriter software;
  const long target = megabytes * 1024 * 1024;
  // About 700 bytes a key: the nk cell, three values with their data, lists.
  const long keys = target / 700;
  const std::string text(60, 'x');
  for (long i = 0; i < keys; ++i) {
    const std::string key = i % 4 == 0 ? "Classes\\.ext" + std::to_string(i)
                                       : KeyName(static_cast<int>(i % 97), static_cast<int>(i)) + "\\Settings";
    software.Text(key, "", "C:\\Program Files\\App" + std::to_string(i) + "\\app.exe " + text)
        .Text(key, "Path", "%ProgramFiles%\\App" + std::to_string(i) + "\\" + text, 2)
        .Dword(key, "Flags", static_cast<uint32_t>(i));
  }
  software.Text("Microsoft\\Windows\\CurrentVersion\\Run", "Updater", "C:\\x.exe");
  const std::string config = folder + "/Windows/System32/config";
  std::filesystem::create_directories(config);
  if (!software.WriteTo(config + "/SOFTWARE") ||
      !quelm::test::RegfWriter().Dword("Select", "Current", 1).WriteTo(config + "/SYSTEM")) {
    std::fprintf(stderr, "cannot write the hives below %s\n", folder.c_str());
    return 1;
  }
  std::printf("SOFTWARE: %.1f MB, %ld keys\n", std::filesystem::file_size(config + "/SOFTWARE") / 1048576.0, keys);
  return 0;
}

struct Counts {
  long keys = 0, values = 0, bytes = 0;
};

void Walk(platform::RegistryStore& store, const std::string& path, Counts* counts) {
  ++counts->keys;
  platform::RegValue v;
  for (uint32_t i = 0; store.EnumValue(platform::kHiveLocalMachine, path, i, &v) == platform::kErrorSuccess; ++i) {
    ++counts->values;
    counts->bytes += static_cast<long>(v.data.size());
  }
  std::string name;
  std::vector<std::string> names;
  for (uint32_t i = 0; store.EnumKey(platform::kHiveLocalMachine, path, i, &name) == platform::kErrorSuccess; ++i) {
    names.push_back(name);
  }
  for (const std::string& n : names) Walk(store, path + "\\" + n, counts);
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

int Scan(const std::string& folder) {
  const long before = StatusKb("VmHWM");
  std::string error;
  auto windows = hives::WindowsInstallation::Open(folder, "", &error);
  auto store = windows ? windows->Store("") : nullptr;
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto start = Clock::now();
  Counts counts;
  Walk(*store, "SOFTWARE", &counts);
  const double walk = Seconds(start);

  start = Clock::now();
  long found = 0;
  platform::RegValue v;
  for (int i = 1; i <= 10000; ++i) {
    const int key = i * 7 % 70000;
    const std::string path = key % 4 == 0 ? "SOFTWARE\\Classes\\.ext" + std::to_string(key)
                                          : "SOFTWARE\\" + KeyName(key % 97, key) + "\\Settings";
    found += store->QueryValue(platform::kHiveLocalMachine, path, "Path", &v) == platform::kErrorSuccess;
  }
  const double queries = Seconds(start);
  std::printf("walk: %ld keys, %ld values, %.1f MB of data in %.2f s\n", counts.keys, counts.values,
              counts.bytes / 1048576.0, walk);
  std::printf("10000 queries by path (%ld found) in %.2f s\n", found, queries);
  std::printf("peak RSS %.1f MB (%.1f MB before opening); at the end %.1f MB own memory, %.1f MB mapped files\n",
              StatusKb("VmHWM") / 1024.0, before / 1024.0, StatusKb("RssAnon") / 1024.0,
              StatusKb("RssFile") / 1024.0);
  return 0;
}

int Write(const std::string& folder) {
  std::string error;
  auto windows = hives::WindowsInstallation::Open(folder, "", &error);
  auto store = windows ? windows->Store("") : nullptr;
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const auto start = Clock::now();
  const long rc = store->SetValue(platform::kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  "Updater", platform::kRegSz, std::string("", 1));
  std::printf("one change: code %ld in %.2f s, peak RSS %.1f MB\n", rc, Seconds(start), StatusKb("VmHWM") / 1024.0);
  return rc == platform::kErrorSuccess ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  if (mode == "make") return Make(argv[2], argc >= 4 ? std::atol(argv[3]) : 50);
  if (mode == "scan") return Scan(argv[2]);
  if (mode == "write") return Write(argv[2]);
  std::fprintf(stderr, "usage: quelm_hive_bench make FOLDER [MB] | scan FOLDER | write FOLDER\n");
  return 2;
}
