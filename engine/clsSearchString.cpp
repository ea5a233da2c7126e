#include "engine/clsSearchString.h"

#include <algorithm>
#include <string_view>

int32_t clsSearchString::Search(const mEngine::ScanTarget& file, const std::string& text) {
  if (!file.IsOpen() || file.Size() <= 0) return 0;
  if (text.empty()) return 1;
  const std::string& head = file.Head();
  const std::string_view searched(head.data(), std::min<size_t>(head.size(), kSearchedBytes));
  const size_t at = searched.find(text);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t clsSearchString::FileMapSearch(const std::string& path, const std::string& text) {
  return Search(mEngine::ScanTarget(path), text);
}
