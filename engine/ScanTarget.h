// One file under scan: its path and its bytes, opened once. Every method of
// the pipeline reads from these bytes; nothing opens the file a second time.
#pragma once

#include <string>

#include "fs/ByteSource.h"

namespace engine {

class ScanTarget {
 public:
  // Opens the regular file at `path` (a file that cannot be opened gives
  // bytes that are not open).
  explicit ScanTarget(std::string path);
  // Bytes given by the caller (in memory, or a file already open), named by `path`.
  ScanTarget(std::string path, fs::ByteSource bytes);

  const std::string& path() const { return path_; }
  const fs::ByteSource& bytes() const { return bytes_; }

 private:
  std::string path_;
  fs::ByteSource bytes_;
};

}  // namespace engine
