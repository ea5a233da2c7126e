/*
 * Gives the attribute texts by exact lookup in fixed tables and computes the two file keys from a
 * ByteSource; the path forms only open the file and pass it on. The sampled key reads only the
 * source's head, while the MD5 streams whatever lies beyond it.
 */
#include "fs/mLibrary.h"

#include <algorithm>
#include <cstdio>

#include "fs/Md5.h"
#include "fs/clsCRC32.h"
#include "fs/mUnicode.h"
#include "services/TextCase.h"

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

constexpr int64_t kSampledMinimumSize = 10000;  // files this size or smaller have no key
constexpr int kSamples = 70;
constexpr int64_t kSampleStep = 512;
constexpr size_t kMd5Chunk = 64 * 1024;

// A digest per thread, kept between files; each digest ends with a reset.
fs::Md5& ThreadDigest() {
  thread_local fs::Md5 digest;
  return digest;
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

bool IsExecutableExtension(const std::string& path) {
  // Only the last four characters are lowered and compared, which fits because every listed
  // extension is four characters long.
  if (path.size() < 4) return false;
  const std::string tail = services::AsciiLower(path.substr(path.size() - 4));
  return std::any_of(std::begin(kExecutableExtensions), std::end(kExecutableExtensions),
                     [&](const char* ext) { return tail == ext; });
}

std::string SampledChecksumOf(const fs::ByteSource& bytes) {
  if (!bytes.IsOpen() || bytes.Size() <= kSampledMinimumSize) return {};
  const std::string_view head = bytes.Head();
  std::string text;
  text.reserve(kSamples * 3);
  // Offsets run 511, 1023, ... 35839. Each byte value is appended in decimal with no separator, so
  // bytes 7 and 200 give "7200", and the text holds 70 to 210 digits.
  for (int k = 1; k <= kSamples; ++k) {
    const int64_t offset = kSampleStep * k - 1;
    // Offsets past the head's end count as 0, whatever the file size.
    const unsigned value = offset < static_cast<int64_t>(head.size()) ? static_cast<unsigned char>(head[offset]) : 0;
    text += std::to_string(value);
  }
  return clsCRC32::StringChecksum(text);
}

std::string FileMD5Of(const fs::ByteSource& bytes) {
  if (!bytes.IsOpen() || bytes.Size() <= 0) return {};
  fs::Md5& md5 = ThreadDigest();
  // The thread's digest may hold a partial message when an earlier call returned on a read error,
  // so it is reset first.
  md5.Reset();
  const std::string_view head = bytes.Head();
  md5.Update(head.data(), head.size());
  // The rest of the file, streamed: memory stays bounded whatever the size.
  // Most files end within the head and need no buffer at all.
  std::string chunk;
  // Reading continues from the end of the head until Size() bytes are hashed or a read gives
  // nothing.
  for (int64_t offset = static_cast<int64_t>(head.size()); offset < bytes.Size();) {
    if (chunk.empty()) chunk.resize(kMd5Chunk);
    const int64_t got = bytes.ReadAt(offset, chunk.data(), chunk.size());
    // A failed read gives no key at all rather than a digest of part of the file.
    if (got < 0) return {};
    if (got == 0) break;  // the file shrank: hash what arrived
    md5.Update(chunk.data(), static_cast<size_t>(got));
    offset += got;
  }
  return md5.HexDigest();
}

std::string GetSampledChecksum(const std::string& path) { return SampledChecksumOf(fs::ByteSource::OpenFile(path)); }

std::string GetFileMD5(const std::string& path) { return FileMD5Of(fs::ByteSource::OpenFile(path)); }

}  // namespace mLibrary
