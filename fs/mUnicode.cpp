/*
 * Wraps platform calls for file tests, attributes and deletes, and pumps window messages once
 * after each attribute change or delete. It also reads raw bytes: a file's head by path, and a
 * shell link's target from an already open ByteSource.
 */
#include "fs/mUnicode.h"

#include <vector>

#include "fs/LittleEndian.h"
#include "services/MessagePump.h"
#include "platform/Attributes.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"

namespace mUnicode {

bool FileExists(const std::string& path) {
  const auto st = platform::StatPath(path);
  return st.exists && !st.isDirectory;
}

bool FolderExists(const std::string& path) { return platform::StatPath(path).isDirectory; }

std::string ReadFileHead(const std::string& path, int32_t n) {
  const platform::File f = platform::File::OpenForRead(path);
  if (!f.IsOpen()) return {};
  // An n of 0 asks for the file's size instead.
  const int64_t want = n == 0 ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(f.Size()))) : n;
  if (want <= 0) return {};
  std::string bytes(static_cast<size_t>(want), '\0');
  const int64_t got = f.ReadAt(0, bytes.data(), bytes.size());
  // A short read keeps only what arrived; a failed read gives an empty text.
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}


std::string GetLongPath(const std::string& path) {
  return platform::StatPath(path, /*followLinks=*/false).exists ? path : std::string();
}

int32_t GetAttributes(const std::string& path) { return platform::GetDosAttributes(path); }

bool SetAttributes(const std::string& path, int32_t attributes) {
  const bool ok = platform::SetDosAttributes(path, static_cast<uint32_t>(attributes));
  services::PumpMessages(1);
  return ok;
}

bool DeleteFileForced(const std::string& path) {
  const bool ok = platform::RemoveEntryNoFollow(path, /*resetAttributes=*/true);
  services::PumpMessages(1);
  return ok;
}

std::string GetShortcutTarget(const fs::ByteSource& link, const std::string& path) {
  // A link that may not be written yields no target, whoever asks (the
  // read-only attribute stops even an administrator).
  const int32_t attributes = GetAttributes(path);
  // A negative word means the path is missing.
  if (attributes < 0 || (attributes & platform::kAttrReadOnly) || !platform::CanWrite(path)) return {};
  const auto size = link.ReadExactly(76, 2);
  if (!size) return {};
  // The size is read as a signed 16-bit number, so the offsets below may come out negative; the
  // start is checked before any read.
  const int64_t itemIdSize = static_cast<int16_t>(fs::Le16(*size, 0));
  const auto base = link.ReadExactly(78 + itemIdSize + 16, 4);
  if (!base) return {};
  // Example: L = 32 puts B at 78 + 32 + 16 = 126, and B = 100 then gives a target starting at 210.
  const int64_t start = itemIdSize + int64_t{fs::Le32(*base, 0)} + 78;
  if (start < 0 || start >= link.Size()) return {};
  // A path is never longer than this; the end of the file ends it too.
  constexpr size_t kMaxTarget = 32767;
  std::string bytes(kMaxTarget, '\0');
  const int64_t got = link.ReadAt(start, bytes.data(), bytes.size());
  // Reading stops at the file's end, and the first NUL then ends the target.
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return TrimAtNull(bytes);
}

std::string TrimAtNull(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string GetSystemFolder() { return platform::kSystemFolder; }
std::string GetWindowsFolder() { return platform::kWindowsFolder; }

bool IsWinNT() { return true; }

}  // namespace mUnicode
