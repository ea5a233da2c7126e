// MD5 message digests (RFC 1321), the key of the checksum signatures and of
// the trusted list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fs {

class Md5 {
 public:
  Md5() { Reset(); }

  // Starts a new digest.
  void Reset();

  // Adds bytes to the digest; the bytes may come in pieces of any size.
  void Update(const void* data, size_t size);

  // The digest of every byte added since the last reset, as 32 lower-case
  // hexadecimal digits. Starts a new digest afterwards.
  std::string HexDigest();

 private:
  // Folds whole 64-byte blocks into the state.
  void Blocks(const unsigned char* data, size_t count);

  uint32_t state_[4];
  uint64_t length_;  // bytes added, modulo 2^64
  unsigned char pending_[64];
  size_t pendingSize_;
};

}  // namespace fs
