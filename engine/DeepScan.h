// The Advanced Deep Scan: executables recognised by the shape of their PE
// headers, each family confirmed by its byte patterns.
#pragma once

#include <string>

#include "engine/ScanTarget.h"
#include "signatures/mInternalDatabase.h"

namespace mEngine {

// True when a rule matched; `name` and `type` then hold its detection.
// False for files that are not PE files or have no sections.
bool DeepScanPE(const engine::ScanTarget& file, const mInternalDatabase::Tables& tables, std::string* name,
                std::string* type);

// True for a PE file whose file-header Characteristics are exactly 0x010F.
bool HasStrippedImageFlags(const fs::ByteSource& file);

// True when a byte of the 8-byte section name is not 0, 18 or 32..126.
bool HasOddSectionName(const std::string& name);

}  // namespace mEngine
