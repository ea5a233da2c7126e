/*
 * Family tests over a scan's byte source. Each pairs an optional size gate with one region (a
 * prefix of the cached head, the whole file streamed, or a window counted back from the end) and a
 * fixed-pattern search. All of them share only the source, so the head read for one test serves
 * every later test of the same file.
 */
#include "engine/mExpressEngine.h"

#include <algorithm>
#include <vector>

#include "engine/StreamSearch.h"

namespace mExpressEngine {
namespace {

using namespace std::string_view_literals;

constexpr int64_t kLargeFile = 256000;

// A view into the cached head, so it is shorter than n when the file or the head is: First(file,
// 2560) on a 1000-byte file gives 1000 bytes.
std::string_view First(const engine::ScanTarget& file, size_t n) { return file.bytes().Head().substr(0, n); }

bool Contains(std::string_view region, std::string_view pattern) {
  return region.find(pattern) != std::string_view::npos;
}

// Characters of the path: UTF-8 continuation bytes do not start one.
int64_t PathLength(const std::string& path) {
  // Counts bytes that are not of the form 10xxxxxx, so a two-byte "é" counts once: "C:\é" is 5
  // bytes but 4 characters.
  return std::count_if(path.begin(), path.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace

std::string EndWindow(const engine::ScanTarget& file, int64_t distance, size_t n) {
  std::string window(n, ' ');
  const fs::ByteSource& bytes = file.bytes();
  // For a 2000-byte file and distance 768 the window starts at 1231; with n = 1024 the bytes past
  // 1999 stay spaces, and a 768-byte file gives offset -1 and all spaces.
  const int64_t offset = bytes.Size() - distance - 1;
  if (!bytes.IsOpen() || offset < 0) return window;
  // A short read leaves the spaces beyond the end of the file; a failed one
  // may have written part of the buffer, so start over.
  if (bytes.ReadAt(offset, window.data(), n) < 0) window.assign(n, ' ');
  return window;
}

bool WholeFileContains(const engine::ScanTarget& file, std::initializer_list<std::string_view> patterns, bool all) {
  const std::vector<std::string_view> list(patterns);
  // The same test is handed to FindInWholeFile and applied to the flags it returns: any-mode needs
  // one flag set, all-mode every flag.
  auto satisfied = [all](const std::vector<bool>& found) {
    return all ? std::all_of(found.begin(), found.end(), [](bool f) { return f; })
               : std::any_of(found.begin(), found.end(), [](bool f) { return f; });
  };
  return satisfied(engine::FindInWholeFile(file.bytes(), list, /*lowercase=*/false, satisfied));
}

bool IsAlmanaheB(const engine::ScanTarget& file) {
  // From kLargeFile bytes up, the mark must sit in the first 32 bytes before the costly whole-file
  // search; smaller files go straight to it.
  if (file.bytes().Size() >= kLargeFile && !Contains(First(file, 32), "\xF3\x03\xD9"sv)) return false;
  return WholeFileContains(file, {"\xE0\xC8\x79\x73\x46\x4E\x98\x36"sv}, false);
}

bool IsSality(const engine::ScanTarget& file) {
  return WholeFileContains(file, {"\xDC\x2F\x36\x21"sv, "\x2F\x36\x21\x60"sv, "\x69\xFE\x4F\xD6\x41"sv, "\x8B\x4D\xDC\x51"sv},
                           false);
}

bool IsVirutD(const engine::ScanTarget& file) {
  const auto first = First(file, 100);
  return Contains(first, "\x39\xDC\xCC\x1F"sv) || Contains(first, "\x44\xA5\xED\x14"sv);
}

bool IsKSpoold(const engine::ScanTarget& file) {
  // The short-circuit keeps files that do not begin with "MZP" from being streamed.
  return First(file, 3) == "MZP"sv && WholeFileContains(file, {"UKURAN_EKSTRAKTOR"sv}, false);
}

bool IsKerbrose(const engine::ScanTarget& file) { return Contains(First(file, 2560), "KERB"sv); }

bool IsKrunchy(const engine::ScanTarget& file) {
  return Contains(First(file, 16), "MZfarbrauschPE"sv) && Contains(First(file, 1024), "kkrunchy"sv);
}

bool IsVundo(const engine::ScanTarget& file) { return Contains(First(file, 1024), "\x6A\x2A\xC1\x5F"sv); }

bool IsTwoFish(const engine::ScanTarget& file) {
  // The size gate comes first, so only files under kLargeFile are streamed.
  return file.bytes().Size() < kLargeFile && WholeFileContains(file, {"\x76\x72\xC3\xCC\x76\x72\xE0"sv}, false);
}

bool IsJPSGen(const engine::ScanTarget& file) {
  return file.bytes().Size() < 100000 && WholeFileContains(file, {"StringX"sv, "JPS30"sv}, true);
}

bool IsMagania(const engine::ScanTarget& file) { return Contains(First(file, 1024), "\xF9\x8E\xE7\x4E\xF9"sv); }

bool IsRunOnce(const engine::ScanTarget& file, std::string_view mark) {
  // An empty mark would be found at position 0 of any window, so it is refused outright.
  return !mark.empty() && Contains(EndWindow(file, 1750, 100), mark);
}

bool IsSpygen(const engine::ScanTarget& file) { return Contains(EndWindow(file, 768, 1024), "dfc8ac3ed7da"sv); }

bool IsPolyDropper(const engine::ScanTarget& file) {
  // The distance back from the end is the path's character count, not a fixed number.
  return Contains(EndWindow(file, PathLength(file.path()), 1024), "\xE8\x7E\x45\x65\x76\xE8\x7E\x45\x65\x76"sv);
}

bool IsMabezat(const engine::ScanTarget& file) {
  return Contains(EndWindow(file, PathLength(file.path()), 1024), "86528"sv);
}

}  // namespace mExpressEngine
