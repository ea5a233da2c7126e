// One file under scan: its path and its bytes, opened once. Every method of
// the pipeline reads from these bytes; nothing opens the file a second time.
#pragma once

#include <optional>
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
  // The MD5 digest of the bytes (empty for no bytes), computed on first use
  // and kept: the MD5 method and the trusted list share one computation.
  const std::string& MD5() const;
  bool MD5Computed() const { return md5_.has_value(); }

 private:
  std::string path_;
  fs::ByteSource bytes_;
  mutable std::optional<std::string> md5_;
};

}  // namespace engine
