/*
 * Computes the two checksum-table keys from an open ScanTarget. One is a CRC-32 over bytes sampled
 * from the file's head. The other is an MD5 over the head followed by the rest of the file, read
 * in chunks. The functions that take a path open a ScanTarget and delegate to these.
 */
#include "engine/FileKeys.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int64_t kSampledMinimumSize = 10000;  // files this size or smaller have no key
constexpr int kSamples = 70;
constexpr int64_t kSampleStep = 512;
constexpr size_t kMd5Chunk = 64 * 1024;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string clsCRC32::StringChecksum(const std::string& text) {
  if (text.empty()) return {};
  // crc32 called with a null buffer returns zlib's starting value for the real update.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                          static_cast<uInt>(text.size()));
  char buf[16];
  // %lX prints no leading zeros: a CRC of 0x0012ABCD becomes "12ABCD".
  std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(crc));
  return buf;
}

namespace mLibrary {

std::string SampledChecksumOf(const mEngine::ScanTarget& file) {
  if (!file.IsOpen() || file.Size() <= kSampledMinimumSize) return {};
  const std::string& head = file.Head();
  std::string text;
  text.reserve(kSamples * 3);
  for (int k = 1; k <= kSamples; ++k) {
    // k = 1 gives offset 511 and k = 70 gives 35839.
    const int64_t offset = kSampleStep * k - 1;
    // Samples come from Head() only, and an offset at or past its length counts as 0.
    const unsigned value = offset < static_cast<int64_t>(head.size()) ? static_cast<unsigned char>(head[offset]) : 0;
    // The values are joined with no separator, so bytes 7 and 12 give "712".
    text += std::to_string(value);
  }
  return clsCRC32::StringChecksum(text);
}

std::string FileMD5Of(const mEngine::ScanTarget& file) {
  if (!file.IsOpen() || file.Size() <= 0) return {};
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
  const std::string& head = file.Head();
  // The head is hashed first and the loop then starts at its end, so each byte is hashed exactly
  // once.
  if (EVP_DigestUpdate(ctx.get(), head.data(), head.size()) != 1) return {};
  // The rest of the file, streamed: memory stays bounded whatever the size.
  std::string chunk(kMd5Chunk, '\0');
  for (int64_t offset = static_cast<int64_t>(head.size()); offset < file.Size();) {
    const int64_t got = file.ReadAt(offset, chunk.data(), chunk.size());
    // A read error gives no key rather than a partial digest.
    if (got < 0) return {};
    if (got == 0) break;  // the file shrank: hash what arrived
    if (EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<size_t>(got)) != 1) return {};
    offset += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
  std::string hex;
  char buf[3];
  // %02x keeps leading zeros, so each byte gives two digits: 16 MD5 bytes give 32 digits.
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    hex += buf;
  }
  return hex;
}

std::string GetSampledChecksum(const std::string& path) { return SampledChecksumOf(mEngine::ScanTarget(path)); }

std::string GetFileMD5(const std::string& path) { return FileMD5Of(mEngine::ScanTarget(path)); }

}  // namespace mLibrary
