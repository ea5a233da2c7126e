#include "engine/StreamSearch.h"

#include <algorithm>
#include <string>

namespace engine {
namespace {

constexpr size_t kChunk = 1 << 20;

void Lower(char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] - 'A' + 'a');
  }
}

}  // namespace

std::vector<bool> FindInWholeFile(const fs::ByteSource& bytes, const std::vector<std::string_view>& patterns,
                                  bool lowercase, const std::function<bool(const std::vector<bool>&)>& enough) {
  std::vector<bool> found(patterns.size(), false);
  if (!bytes.IsOpen() || bytes.Size() <= 0) return found;
  size_t longest = 0;
  for (auto p : patterns) longest = std::max(longest, p.size());
  auto check = [&](std::string_view region) {
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (!found[i] && region.find(patterns[i]) != std::string_view::npos) found[i] = true;
    }
    return enough && enough(found);
  };
  // Chunks overlap by one byte less than the longest pattern, so a match
  // across a chunk border is still seen.
  const size_t overlap = longest > 0 ? longest - 1 : 0;
  // A hole of a sparse file reads as zeros. Any match in or across it lies
  // within `longest` zeros of one of its ends or wholly inside it, so a hole
  // is searched as at most twice that many zeros, never read.
  const size_t holeStandIn = std::min<size_t>(2 * longest, kChunk);
  std::string buffer(std::min<int64_t>(bytes.Size(), kChunk) + overlap, '\0');
  size_t carried = 0;
  for (int64_t offset = 0; offset < bytes.Size();) {
    if (bytes.Cancelled()) break;
    const auto [data, dataEnd] = bytes.DataExtent(offset);
    size_t got = 0;
    int64_t advance = 0;
    if (data > offset) {
      advance = data - offset;
      got = std::min<size_t>(holeStandIn, static_cast<size_t>(std::min<int64_t>(advance, kChunk)));
      std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(carried), got, '\0');
    } else {
      const size_t want = static_cast<size_t>(
          std::min<int64_t>(std::min<int64_t>(kChunk, static_cast<int64_t>(buffer.size() - carried)), dataEnd - offset));
      const int64_t read = bytes.ReadAt(offset, buffer.data() + carried, want);
      if (read <= 0) break;
      got = static_cast<size_t>(read);
      advance = read;
      if (lowercase) Lower(buffer.data() + carried, got);
    }
    const size_t filled = carried + got;
    if (check(std::string_view(buffer.data(), filled))) break;
    carried = std::min(overlap, filled);
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(filled - carried),
              buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
    offset += advance;
  }
  return found;
}

}  // namespace engine
