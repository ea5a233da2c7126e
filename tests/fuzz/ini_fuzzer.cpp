// libFuzzer target: INI files (autorun.inf), read for the keys the autorun
// scan asks for, as an .ini file checked by the INI script heuristic, and as
// the autorun.inf of a drive in the autorun scan, whose programs must be files
// on that drive.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/ScanTarget.h"
#include "engine/Walker.h"
#include "engine/clsHeuristic.h"
#include "engine/mINFFileReader.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/RecordingReport.h"

namespace {

// A drive with two programs, and beside it files named by every letter and
// digit, so that any short path leading off the drive names a file.
std::string MakeDrive() {
  const auto& home = quelm::fuzz::Home();
  home.WriteFile("stick/run.exe", "MZ");
  home.WriteFile("stick/RECYCLER/run.exe", "MZ");
  for (char c = '0'; c <= 'z'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(c))) home.WriteFile(std::string(1, c), "MZ");
  }
  return home.MakeFolder("stick");
}

bool Below(const std::string& path, const std::string& root) {
  const std::string normal = std::filesystem::path(path).lexically_normal().string();
  return normal.rfind(root + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string drive = MakeDrive();
  const std::string text = quelm::fuzz::Bytes(data, size);
  bool startsProgram = false;
  for (const char* key : {"shell\\open\\Command", "shell\\explore\\Command", "shellexecute", "open", "icon"}) {
    for (size_t buffer : {size_t{0}, size_t{1}, size_t{255}}) {
      const std::string value = mINFFileReader::ReadIniValueFromText("autorun", key, buffer, text);
      if (value.size() + 1 > (buffer == 0 ? 1 : buffer)) std::abort();
      if (buffer == 255 && std::string_view(key) != "open" && std::string_view(key) != "icon" && !value.empty()) {
        startsProgram = true;
      }
    }
  }
  // A section or key name taken from the input itself.
  const auto [section, afterSection] = quelm::fuzz::SplitAtNul(text);
  const auto [key, body] = quelm::fuzz::SplitAtNul(afterSection);
  (void)mINFFileReader::ReadIniValueFromText(section, key, 255, body);
  const engine::ScanTarget file("/fuzz/desktop.ini", fs::ByteSource::OfBytes(text));
  std::string name;
  (void)clsHeuristic::IsHeuristicSCRIPT(file, &name);

  // The scan reads the file from disk (a slow step): only for files that
  // name a program, as files without one are the reader's case above.
  if (!startsProgram) return 0;
  std::ofstream(drive + "/autorun.inf", std::ios::binary | std::ios::trunc) << text;
  engine::ScanState state;
  quelm::test::RecordingReport report;
  mEngine::ScanAutorunFiles({drive}, state, report);
  for (const std::string& path : report.DetectedPaths()) {
    if (!Below(path, drive)) std::abort();
  }
  return 0;
}
