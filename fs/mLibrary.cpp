#include "fs/mLibrary.h"

#include <algorithm>
#include <utility>

#include "fs/TextCase.h"
#include "fs/mUnicode.h"
#include "platform/FileSystem.h"

namespace mLibrary {
namespace {

struct WordText {
  int32_t word;
  const char* text;
};

constexpr WordText kDescriptions[] = {
    {1, "[ReadOnly]"},
    {2, "[Hidden]"},
    {3, "[ReadOnly, Hidden]"},
    {6, "[SuperHidden]"},
    {7, "[ReadOnly, SuperHidden]"},
    {32, "[Archive]"},
    {33, "[ReadOnly, Archive]"},
    {34, "[Hidden, Archive]"},
    {35, "[ReadOnly, Hidden, Archive]"},
    {38, "[SuperHidden, Archive]"},
    {39, "[ReadOnly, SuperHidden, Archive]"},
    {128, "[Normal]"},
};

constexpr WordText kFolderKinds[] = {
    {18, "Folder, Hidden"},
    {55, "Folder, SuperHidden"},
};

constexpr WordText kFileKinds[] = {
    {6, "File, SuperHidden"},
    {7, "File, ReadOnly + SuperHidden"},
    {38, "File, SuperHidden + Archive"},
    {39, "File, ReadOnly + SuperHidden + Archive"},
};

template <size_t N>
const char* Lookup(const WordText (&table)[N], int32_t word) {
  for (const WordText& row : table) {
    if (row.word == word) return row.text;
  }
  return nullptr;
}

constexpr const char* kExecutableExtensions[] = {".exe", ".scr", ".com", ".cmd", ".bat", ".pif", ".vbs"};

std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

std::string DescribeAttributeWord(int32_t attributes) {
  const char* text = Lookup(kDescriptions, attributes);
  return text ? std::string(text) : std::to_string(attributes);
}

std::string DescribeAttributes(const std::string& path) {
  return DescribeAttributeWord(mUnicode::GetAttributes(path));
}

std::string HiddenObjectKind(bool isFolder, int32_t attributes) {
  const char* text = isFolder ? Lookup(kFolderKinds, attributes) : Lookup(kFileKinds, attributes);
  return text ? std::string(text) : std::string();
}

bool IsMZFile(const std::string& path) {
  if (mUnicode::GetFileLength(path) <= 0) return false;
  const std::string head = mUnicode::ReadFileHead(path, 2);
  PumpMessages(1);
  return head == "MZ";
}

bool IsShortcutFile(const std::string& path) { return mUnicode::ReadFileBytesAsText(path, 1) == u"L"; }

bool IsExecutableExtension(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string tail = quelm::AsciiLower(path.substr(path.size() - 4));
  return std::any_of(std::begin(kExecutableExtensions), std::end(kExecutableExtensions),
                     [&](const char* ext) { return tail == ext; });
}

std::string ReadFileWindow(const std::string& path, int32_t distance, int16_t n, bool upper) {
  if (n <= 0) return {};
  std::string window(static_cast<size_t>(n), ' ');
  const platform::File f = platform::File::OpenForRead(mUnicode::GetShortPath(path));
  if (f.IsOpen()) {
    const int64_t offset = f.Size() - int64_t{distance} - 1;
    if (offset >= 0) {
      const int64_t got = f.ReadAt(offset, window.data(), window.size());
      // A short read leaves the spaces beyond the end of the file; an error
      // may have written part of the buffer, so start over.
      if (got < 0) window.assign(static_cast<size_t>(n), ' ');
    }
  }
  return upper ? quelm::AnsiUpper(std::move(window)) : window;
}

void PumpMessages(int32_t n) {
  const auto& pump = Pump();
  if (!pump) return;
  for (int32_t i = 1; i <= n; i += 2) pump();
}

void SetMessagePump(std::function<void()> pump) { Pump() = std::move(pump); }

}  // namespace mLibrary
