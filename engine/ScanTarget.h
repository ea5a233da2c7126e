// One file under scan: opened once, its size taken once, and its first
// kHeadBytes read once on first use. Every method of the pipeline reads from
// this one handle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

namespace mEngine {

class ScanTarget {
 public:
  // Covers the 70 sampled bytes (up to offset 35839), the 5120-byte string
  // window and the headers of most executables.
  static constexpr int64_t kHeadBytes = 36 * 1024;

  explicit ScanTarget(std::string path);

  const std::string& path() const { return path_; }
  bool IsOpen() const { return file_.IsOpen(); }
  int64_t Size() const { return file_.Size(); }

  // The first min(size, kHeadBytes) bytes; empty when the file is not open.
  const std::string& Head() const;

  // True when the file is longer than 0 bytes and begins with "MZ".
  bool IsMZ() const;

  // Reads from any offset (beyond the head); the count read, or -1.
  int64_t ReadAt(int64_t offset, void* buffer, size_t n) const { return file_.ReadAt(offset, buffer, n); }

 private:
  std::string path_;
  platform::File file_;
  mutable std::string head_;
  mutable bool headRead_ = false;
};

}  // namespace mEngine
