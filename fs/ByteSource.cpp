#include "fs/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace fs {

ByteSource ByteSource::OfFile(platform::File file) {
  ByteSource s;
  s.open_ = file.IsOpen();
  s.size_ = s.open_ ? file.Size() : 0;
  s.file_ = std::move(file);
  return s;
}

ByteSource ByteSource::OpenFile(const std::string& path) { return OfFile(platform::File::OpenForRead(path)); }

ByteSource ByteSource::OfBytes(std::string bytes) {
  ByteSource s;
  s.open_ = true;
  s.inMemory_ = true;
  s.size_ = static_cast<int64_t>(bytes.size());
  s.memory_ = std::move(bytes);
  return s;
}

std::string_view ByteSource::Head() const {
  if (inMemory_) return std::string_view(memory_).substr(0, static_cast<size_t>(std::min(size_, kHeadBytes)));
  if (!headRead_ && open_) {
    head_.resize(static_cast<size_t>(std::min(size_, kHeadBytes)));
    const int64_t got = file_.ReadAt(0, head_.data(), head_.size());
    head_.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  headRead_ = true;
  return head_;
}

bool ByteSource::StartsWith(std::string_view prefix) const {
  if (!open_ || size_ < static_cast<int64_t>(prefix.size())) return false;
  // A file within the head is read whole at once: every method needs it,
  // and one read of it costs what a read of the prefix costs.
  if (inMemory_ || headRead_ || size_ <= kHeadBytes) return Head().substr(0, prefix.size()) == prefix;
  std::string first(prefix.size(), '\0');
  return file_.ReadAt(0, first.data(), first.size()) == static_cast<int64_t>(first.size()) && first == prefix;
}

int64_t ByteSource::ReadAt(int64_t offset, void* buffer, size_t n) const {
  if (!open_ || offset < 0) return -1;
  // The source holds the bytes the file had when it was opened: a file that
  // grows meanwhile gives nothing past that size.
  if (offset >= size_) return 0;
  n = std::min(n, static_cast<size_t>(size_ - offset));
  if (inMemory_) {
    std::memcpy(buffer, memory_.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  const std::string_view head = Head();
  if (offset + static_cast<int64_t>(n) <= static_cast<int64_t>(head.size())) {
    std::memcpy(buffer, head.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  return file_.ReadAt(offset, buffer, n);
}

std::pair<int64_t, int64_t> ByteSource::DataExtent(int64_t offset) const {
  if (inMemory_ || !open_ || offset >= size_) return {offset, size_};
  const int64_t first = std::min(file_.NextData(offset), size_);
  const int64_t end = first >= size_ ? size_ : std::min(file_.NextHole(first), size_);
  return {first, std::max(end, first)};
}

std::optional<std::string> ByteSource::ReadExactly(int64_t offset, int64_t n) const {
  if (offset < 0 || n < 0 || offset > size_ || n > size_ - offset) return std::nullopt;
  std::string bytes(static_cast<size_t>(n), '\0');
  if (ReadAt(offset, bytes.data(), bytes.size()) != n) return std::nullopt;
  return bytes;
}

std::string ByteSource::ReadZeroFilled(int64_t offset, size_t n, int64_t* arrived) const {
  std::string bytes(n, '\0');
  int64_t got = offset < 0 || offset >= size_ ? 0 : ReadAt(offset, bytes.data(), n);
  // A failed read may have written part of the buffer: nothing of it counts.
  if (got < 0) {
    got = 0;
    bytes.assign(n, '\0');
  }
  std::fill(bytes.begin() + got, bytes.end(), '\0');
  if (arrived) *arrived = got;
  return bytes;
}

}  // namespace fs
