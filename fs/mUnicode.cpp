#include "fs/mUnicode.h"

#include <vector>

#include "fs/mLibrary.h"
#include "platform/Attributes.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"

namespace mUnicode {

bool FileExists(const std::string& path) {
  const auto st = platform::StatPath(path);
  return st.exists && !st.isDirectory;
}

bool FolderExists(const std::string& path) { return platform::StatPath(path).isDirectory; }

int32_t GetFileLength(const std::string& path) {
  const platform::File f = platform::File::OpenForRead(path);
  if (!f.IsOpen()) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(f.Size())));
}

bool CanOpenFile(const std::string& path) { return platform::File::OpenForRead(path).IsOpen(); }

std::string ReadFileHead(const std::string& path, int32_t n) {
  const platform::File f = platform::File::OpenForRead(path);
  if (!f.IsOpen()) return {};
  const int64_t want = n == 0 ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(f.Size()))) : n;
  if (want <= 0) return {};
  std::string bytes(static_cast<size_t>(want), '\0');
  const int64_t got = f.ReadAt(0, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

std::u16string ReadFileBytesAsText(const std::string& path, int32_t n) {
  const platform::File f = platform::File::OpenForRead(path);
  if (!f.IsOpen() || n <= 0) return {};
  std::vector<unsigned char> buf(static_cast<size_t>(n) + 1, 0);
  if (f.ReadAt(0, buf.data(), static_cast<size_t>(n)) < 0) return {};
  std::u16string text;
  for (size_t i = 0; i + 1 < buf.size(); i += 2) {
    text += static_cast<char16_t>(buf[i] | (buf[i + 1] << 8));
  }
  return text;
}

std::string GetShortPath(const std::string& path) { return path; }

std::string GetLongPath(const std::string& path) {
  return platform::StatPath(path, /*followLinks=*/false).exists ? path : std::string();
}

int32_t GetAttributes(const std::string& path) { return platform::GetDosAttributes(path); }

bool SetAttributes(const std::string& path, int32_t attributes) {
  const bool ok = platform::SetDosAttributes(path, static_cast<uint32_t>(attributes));
  mLibrary::PumpMessages(1);
  return ok;
}

bool DeleteFileForced(const std::string& path) {
  const bool ok = platform::RemoveEntryNoFollow(path, /*resetAttributes=*/true);
  mLibrary::PumpMessages(1);
  return ok;
}

std::string GetShortcutTarget(const std::string& path) {
  // A link that may not be written yields no target, whoever asks (the
  // read-only attribute stops even an administrator).
  const int32_t attributes = GetAttributes(path);
  if (attributes < 0 || (attributes & platform::kAttrReadOnly)) return {};
  const platform::File f = platform::File::OpenForReadWrite(path);
  if (!f.IsOpen()) return {};
  unsigned char two[2], four[4];
  if (f.ReadAt(76, two, 2) != 2) return {};
  const int64_t itemIdSize = static_cast<int16_t>(two[0] | (two[1] << 8));
  if (f.ReadAt(78 + itemIdSize + 16, four, 4) != 4) return {};
  const int64_t baseOffset = static_cast<int64_t>(four[0]) | (static_cast<int64_t>(four[1]) << 8) |
                             (static_cast<int64_t>(four[2]) << 16) | (static_cast<int64_t>(four[3]) << 24);
  const int64_t start = itemIdSize + baseOffset + 78;
  if (start < 0 || start >= f.Size()) return {};
  // A path is never longer than this; the end of the file ends it too.
  constexpr size_t kMaxTarget = 32767;
  std::string bytes(kMaxTarget, '\0');
  const int64_t got = f.ReadAt(start, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return TrimAtNull(bytes);
}

std::string TrimAtNull(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string GetSystemFolder() { return platform::kSystemFolder; }
std::string GetWindowsFolder() { return platform::kWindowsFolder; }

bool IsWinNT() { return true; }

}  // namespace mUnicode
