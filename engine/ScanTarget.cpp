#include "engine/ScanTarget.h"

namespace engine {

ScanTarget::ScanTarget(std::string path) : path_(std::move(path)), bytes_(fs::ByteSource::OpenFile(path_)) {}

ScanTarget::ScanTarget(std::string path, fs::ByteSource bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}

}  // namespace engine
