// The bytes of one file under examination, read through a cached head.
//
// A source is backed by an open file (a scan's one handle: opened once, its
// size taken once) or by bytes in memory (buffers, tests). The first
// kHeadBytes are read once, on first use; reads that fall inside the head
// are served from it and only the rest goes to the file.
//
// Not thread-safe: one source belongs to one scan.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileSystem.h"

namespace fs {

class ByteSource {
 public:
  // Covers the 70 sampled bytes (up to offset 35839), the 5120-byte string
  // window and the headers of most executables.
  static constexpr int64_t kHeadBytes = 36 * 1024;

  // A source with no bytes that is not open (a file that could not be opened).
  ByteSource() = default;
  // The file's bytes; a closed file gives a source that is not open.
  static ByteSource OfFile(platform::File file);
  // Opens the regular file at `path` for reading (see platform::File::OpenForRead).
  static ByteSource OpenFile(const std::string& path);
  static ByteSource OfBytes(std::string bytes);

  ByteSource(ByteSource&&) = default;
  ByteSource& operator=(ByteSource&&) = default;

  bool IsOpen() const { return open_; }
  int64_t Size() const { return size_; }

  // The first min(size, kHeadBytes) bytes; empty when not open.
  std::string_view Head() const;

  // True when the source begins with `prefix`. A file larger than the head
  // whose head has not been read yet gives only the prefix (a large file that
  // is skipped costs two bytes); a smaller one is read whole, in one read.
  bool StartsWith(std::string_view prefix) const;

  // Up to n bytes at offset: the count read (short only at the end), or -1
  // when the source is not open or the read failed.
  int64_t ReadAt(int64_t offset, void* buffer, size_t n) const;

  // The stored bytes at or after `offset`: [first, second) holds data, and
  // the bytes from `offset` up to `first` are a hole of a sparse file, zeros
  // that need not be read. Bytes in memory are all data.
  std::pair<int64_t, int64_t> DataExtent(int64_t offset) const;

  // The scan's cancel flag (may be null): long reads over the whole source
  // ask Cancelled() between chunks.
  void WatchCancel(const std::atomic<bool>* cancel) const { cancel_ = cancel; }
  bool Cancelled() const { return cancel_ && cancel_->load(); }

  // Exactly n bytes at offset, or nothing when the source holds fewer.
  std::optional<std::string> ReadExactly(int64_t offset, int64_t n) const;

  // n bytes at offset where the source has them; a short read leaves zeros
  // beyond what arrived. Nothing but zeros for an offset outside the source.
  // `arrived`, when given, receives how many bytes came from the source.
  std::string ReadZeroFilled(int64_t offset, size_t n, int64_t* arrived = nullptr) const;

 private:
  bool open_ = false;
  int64_t size_ = 0;
  platform::File file_;
  std::string memory_;  // the bytes of a source in memory
  bool inMemory_ = false;
  mutable std::string head_;
  mutable bool headRead_ = false;
  mutable const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace fs
