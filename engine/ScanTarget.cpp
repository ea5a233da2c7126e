/*
 * Builds a scan target from a path or from given bytes, and computes its MD5 once on first
 * request.
 */
#include "engine/ScanTarget.h"

#include "fs/mLibrary.h"

namespace engine {

// path_ is declared before bytes_, so it already holds the moved path when the file is opened.
ScanTarget::ScanTarget(std::string path) : path_(std::move(path)), bytes_(fs::ByteSource::OpenFile(path_)) {}

ScanTarget::ScanTarget(std::string path, fs::ByteSource bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}

const std::string& ScanTarget::MD5() const {
  if (!md5_) md5_ = mLibrary::FileMD5Of(bytes_);
  return *md5_;
}

}  // namespace engine
