// Searching a whole file for several byte patterns at once, in bounded
// chunks: memory does not grow with the file's size.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "fs/ByteSource.h"

namespace engine {

// Which of `patterns` occur in the bytes. With `lowercase`, the bytes' ASCII
// letters are lowered before matching (patterns are then given in lower
// case). `enough`, when set, is asked after each chunk and ends the search
// early when it returns true. Bytes that cannot be read find nothing. The
// search stops between chunks once the source's scan is cancelled, and holes
// of sparse files are searched as zeros without being read.
std::vector<bool> FindInWholeFile(const fs::ByteSource& bytes, const std::vector<std::string_view>& patterns,
                                  bool lowercase,
                                  const std::function<bool(const std::vector<bool>&)>& enough = nullptr);

}  // namespace engine
