/*
 * Computes MD5 digests in pieces. Update counts the bytes and gathers them into 64-byte blocks,
 * with a partial block waiting in pending_, and Blocks runs Block on each whole block against the
 * four-word state. HexDigest feeds the padding and the bit length through Update, so the last one
 * or two blocks take the same path; it then prints the state and calls Reset. The state needs
 * Reset before the first Update. The constructor calls it and so does HexDigest, so one object may
 * digest many messages in turn.
 */
#include "fs/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace fs {
namespace {

// One step of each round: a = b + ((a + f(b, c, d) + word + constant) <<< s),
// with the word and the round's constant already summed. Each step waits
// for the b of the step before, so the sums are ordered to put as little
// as possible after it: what needs only a, c, d and the word comes first.
inline uint32_t StepF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
  // d ^ (b & (c ^ d)) takes c's bit where b has a one and d's bit elsewhere, with one operation
  // fewer than (b & c) | (~b & d).
  return b + std::rotl((a + xk) + (d ^ (b & (c ^ d))), s);
}
inline uint32_t StepG(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
  // (b & d) | (c & ~d): the two halves share no bit, so they may be added.
  return b + std::rotl((a + xk + (c & ~d)) + (b & d), s);
}
inline uint32_t StepH(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
  return b + std::rotl((a + xk) + (b ^ (c ^ d)), s);
}
inline uint32_t StepI(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xk, int s) {
  return b + std::rotl((a + xk) + (c ^ (b | ~d)), s);
}

// Reads four bytes as a little-endian word: a plain copy on a little-endian machine, else
// assembled byte by byte, so the digest is the same on both.
inline uint32_t LoadLe32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
}

// The 64 steps of one block, each naming its word and constant.
inline void Block(uint32_t state[4], const unsigned char* p) {
  // The block as sixteen words x[0..15], with byte 4i as the low byte of word i.
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(p + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Round 1.
  a = StepF(a, b, c, d, x[0] + 0xd76aa478u, 7);
  // Each step updates one register and passes it as b to the next, so the written register cycles
  // a, d, c, b.
  d = StepF(d, a, b, c, x[1] + 0xe8c7b756u, 12);
  c = StepF(c, d, a, b, x[2] + 0x242070dbu, 17);
  b = StepF(b, c, d, a, x[3] + 0xc1bdceeeu, 22);
  a = StepF(a, b, c, d, x[4] + 0xf57c0fafu, 7);
  d = StepF(d, a, b, c, x[5] + 0x4787c62au, 12);
  c = StepF(c, d, a, b, x[6] + 0xa8304613u, 17);
  b = StepF(b, c, d, a, x[7] + 0xfd469501u, 22);
  a = StepF(a, b, c, d, x[8] + 0x698098d8u, 7);
  d = StepF(d, a, b, c, x[9] + 0x8b44f7afu, 12);
  c = StepF(c, d, a, b, x[10] + 0xffff5bb1u, 17);
  b = StepF(b, c, d, a, x[11] + 0x895cd7beu, 22);
  a = StepF(a, b, c, d, x[12] + 0x6b901122u, 7);
  d = StepF(d, a, b, c, x[13] + 0xfd987193u, 12);
  c = StepF(c, d, a, b, x[14] + 0xa679438eu, 17);
  b = StepF(b, c, d, a, x[15] + 0x49b40821u, 22);
  // Round 2.
  a = StepG(a, b, c, d, x[1] + 0xf61e2562u, 5);
  d = StepG(d, a, b, c, x[6] + 0xc040b340u, 9);
  c = StepG(c, d, a, b, x[11] + 0x265e5a51u, 14);
  b = StepG(b, c, d, a, x[0] + 0xe9b6c7aau, 20);
  a = StepG(a, b, c, d, x[5] + 0xd62f105du, 5);
  d = StepG(d, a, b, c, x[10] + 0x02441453u, 9);
  c = StepG(c, d, a, b, x[15] + 0xd8a1e681u, 14);
  b = StepG(b, c, d, a, x[4] + 0xe7d3fbc8u, 20);
  a = StepG(a, b, c, d, x[9] + 0x21e1cde6u, 5);
  d = StepG(d, a, b, c, x[14] + 0xc33707d6u, 9);
  c = StepG(c, d, a, b, x[3] + 0xf4d50d87u, 14);
  b = StepG(b, c, d, a, x[8] + 0x455a14edu, 20);
  a = StepG(a, b, c, d, x[13] + 0xa9e3e905u, 5);
  d = StepG(d, a, b, c, x[2] + 0xfcefa3f8u, 9);
  c = StepG(c, d, a, b, x[7] + 0x676f02d9u, 14);
  b = StepG(b, c, d, a, x[12] + 0x8d2a4c8au, 20);
  // Round 3.
  a = StepH(a, b, c, d, x[5] + 0xfffa3942u, 4);
  d = StepH(d, a, b, c, x[8] + 0x8771f681u, 11);
  c = StepH(c, d, a, b, x[11] + 0x6d9d6122u, 16);
  b = StepH(b, c, d, a, x[14] + 0xfde5380cu, 23);
  a = StepH(a, b, c, d, x[1] + 0xa4beea44u, 4);
  d = StepH(d, a, b, c, x[4] + 0x4bdecfa9u, 11);
  c = StepH(c, d, a, b, x[7] + 0xf6bb4b60u, 16);
  b = StepH(b, c, d, a, x[10] + 0xbebfbc70u, 23);
  a = StepH(a, b, c, d, x[13] + 0x289b7ec6u, 4);
  d = StepH(d, a, b, c, x[0] + 0xeaa127fau, 11);
  c = StepH(c, d, a, b, x[3] + 0xd4ef3085u, 16);
  b = StepH(b, c, d, a, x[6] + 0x04881d05u, 23);
  a = StepH(a, b, c, d, x[9] + 0xd9d4d039u, 4);
  d = StepH(d, a, b, c, x[12] + 0xe6db99e5u, 11);
  c = StepH(c, d, a, b, x[15] + 0x1fa27cf8u, 16);
  b = StepH(b, c, d, a, x[2] + 0xc4ac5665u, 23);
  // Round 4.
  a = StepI(a, b, c, d, x[0] + 0xf4292244u, 6);
  d = StepI(d, a, b, c, x[7] + 0x432aff97u, 10);
  c = StepI(c, d, a, b, x[14] + 0xab9423a7u, 15);
  b = StepI(b, c, d, a, x[5] + 0xfc93a039u, 21);
  a = StepI(a, b, c, d, x[12] + 0x655b59c3u, 6);
  d = StepI(d, a, b, c, x[3] + 0x8f0ccc92u, 10);
  c = StepI(c, d, a, b, x[10] + 0xffeff47du, 15);
  b = StepI(b, c, d, a, x[1] + 0x85845dd1u, 21);
  a = StepI(a, b, c, d, x[8] + 0x6fa87e4fu, 6);
  d = StepI(d, a, b, c, x[15] + 0xfe2ce6e0u, 10);
  c = StepI(c, d, a, b, x[6] + 0xa3014314u, 15);
  b = StepI(b, c, d, a, x[13] + 0x4e0811a1u, 21);
  a = StepI(a, b, c, d, x[4] + 0xf7537e82u, 6);
  d = StepI(d, a, b, c, x[11] + 0xbd3af235u, 10);
  c = StepI(c, d, a, b, x[2] + 0x2ad7d2bbu, 15);
  b = StepI(b, c, d, a, x[9] + 0xeb86d391u, 21);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void Md5::Reset() {
  state_[0] = 0x67452301u;
  state_[1] = 0xefcdab89u;
  state_[2] = 0x98badcfeu;
  state_[3] = 0x10325476u;
  length_ = 0;
  pendingSize_ = 0;
}

void Md5::Blocks(const unsigned char* data, size_t count) {
  for (size_t i = 0; i < count; ++i) Block(state_, data + 64 * i);
}

void Md5::Update(const void* data, size_t size) {
  auto p = static_cast<const unsigned char*>(data);
  length_ += size;
  // Tops up a waiting partial block first. If the input cannot fill it, everything waits and
  // nothing is folded; for example, 10 waiting plus 20 new gives 30 waiting.
  if (pendingSize_ != 0) {
    const size_t take = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    size -= take;
    if (pendingSize_ < sizeof pending_) return;
    Blocks(pending_, 1);
    pendingSize_ = 0;
  }
  // Whole blocks come straight from the input, and then the remainder, under 64 bytes, waits. For
  // example, 150 bytes with none waiting give two blocks, and 22 bytes wait.
  Blocks(p, size / 64);
  p += size / 64 * 64;
  size %= 64;
  std::memcpy(pending_, p, size);
  pendingSize_ = size;
}

std::string Md5::HexDigest() {
  // The message is padded with a one bit, zeros up to 56 bytes into a
  // block, and its length in bits as a little-endian 64-bit number.
  const uint64_t bits = length_ * 8;
  unsigned char tail[128] = {0x80};
  // Padding brings the waiting bytes plus 8 to a block edge. With 3 waiting it is 53, so 3 + 53 +
  // 8 = 64 bytes fill one block; with 60 waiting it is 60, so 60 + 60 + 8 = 128 fill two. It is
  // never zero, so tail[0] = 0x80 always lands.
  const size_t padding = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  // The bit count goes in low byte first, right after the padding.
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<unsigned char>(bits >> (8 * i));
  Update(tail, padding + 8);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int word = 0; word < 4; ++word) {
    for (int byte = 0; byte < 4; ++byte) {
      // Each state word is printed low byte first, two hex digits per byte, for 32 digits in all.
      const unsigned v = (state_[word] >> (8 * byte)) & 0xFF;
      hex[8 * word + 2 * byte] = kHex[v >> 4];
      hex[8 * word + 2 * byte + 1] = kHex[v & 15];
    }
  }
  Reset();
  return hex;
}

}  // namespace fs
