#include "engine/ScanTarget.h"

#include <algorithm>

namespace mEngine {

ScanTarget::ScanTarget(std::string path)
    : path_(std::move(path)), file_(platform::File::OpenForRead(path_)) {}

const std::string& ScanTarget::Head() const {
  if (!headRead_ && file_.IsOpen()) {
    head_.resize(static_cast<size_t>(std::min(file_.Size(), kHeadBytes)));
    const int64_t got = file_.ReadAt(0, head_.data(), head_.size());
    head_.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  headRead_ = true;
  return head_;
}

bool ScanTarget::IsMZ() const {
  if (Size() <= 0) return false;
  // Only two bytes are needed: avoid reading the whole head for skipped files.
  if (!headRead_) {
    char two[2];
    return file_.ReadAt(0, two, 2) == 2 && two[0] == 'M' && two[1] == 'Z';
  }
  return head_.size() >= 2 && head_[0] == 'M' && head_[1] == 'Z';
}

}  // namespace mEngine
