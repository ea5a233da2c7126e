/*
 * Takes one view of the file head, cut to 5120 bytes, and turns find's 0-based offset into a
 * 1-based one.
 */
#include "engine/clsSearchString.h"

#include <string_view>

int32_t clsSearchString::FileMapSearch(const fs::ByteSource& file, const std::string& text) {
  if (!file.IsOpen() || file.Size() <= 0) return 0;
  if (text.empty()) return 1;
  const size_t at = file.Head().substr(0, kSearchedBytes).find(text);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}
