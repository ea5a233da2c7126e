// The family tests that confirm what the PE header rules point to. Each reads
// a fixed region of the scan's open file (its first bytes, the whole file
// streamed in bounded chunks, or a window near the end) and looks for fixed
// byte patterns.
#pragma once

#include <string>
#include <string_view>

#include "engine/ScanTarget.h"

namespace mExpressEngine {

bool IsAlmanaheB(const engine::ScanTarget& file);
bool IsSality(const engine::ScanTarget& file);
bool IsVirutD(const engine::ScanTarget& file);
bool IsKSpoold(const engine::ScanTarget& file);
bool IsKerbrose(const engine::ScanTarget& file);
bool IsKrunchy(const engine::ScanTarget& file);
bool IsVundo(const engine::ScanTarget& file);
bool IsTwoFish(const engine::ScanTarget& file);
bool IsJPSGen(const engine::ScanTarget& file);
bool IsMagania(const engine::ScanTarget& file);
// `mark` is the 23-byte address of the signature data.
bool IsRunOnce(const engine::ScanTarget& file, std::string_view mark);
bool IsSpygen(const engine::ScanTarget& file);
// The window of these two starts as many bytes before the end as the path
// has characters.
bool IsPolyDropper(const engine::ScanTarget& file);
bool IsMabezat(const engine::ScanTarget& file);

// The end window: n bytes from offset size - distance - 1, spaces where the
// file has no bytes (all spaces for a file of `distance` bytes or fewer).
std::string EndWindow(const engine::ScanTarget& file, int64_t distance, size_t n);

// Whether the whole file contains any one (or, with `all`, every one) of the
// patterns. Streams the file in bounded chunks; memory does not grow with
// the file's size.
bool WholeFileContains(const engine::ScanTarget& file, std::initializer_list<std::string_view> patterns, bool all);

}  // namespace mExpressEngine
