// Searching a whole file for several byte patterns at once, in bounded
// chunks: memory does not grow with the file's size.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "engine/ScanTarget.h"

namespace mEngine {

// Which of `patterns` occur in the file. With `lowercase`, the file's ASCII
// letters are lowered before matching (patterns are then given in lower
// case). `enough`, when set, is asked after each chunk and ends the search
// early when it returns true. A file that cannot be read finds nothing.
std::vector<bool> FindInWholeFile(const ScanTarget& file, const std::vector<std::string_view>& patterns,
                                  bool lowercase,
                                  const std::function<bool(const std::vector<bool>&)>& enough = nullptr);

}  // namespace mEngine
