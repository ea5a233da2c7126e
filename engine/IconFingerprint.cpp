/*
 * Fingerprints a PE file's icon. FirstIconResource walks the resource tree to the first icon group
 * and to the image chosen from it. DecodeIconImage turns PNG or DIB bytes into ARGB pixels, with a
 * mask when the image has no alpha. RenderBitmapFile draws the top-left 16 x 16 into a 24-bit BMP
 * and pads with white, and SumOfSquaresHex reduces the BMP bytes to a hexadecimal sum. Any step
 * fails with nothing on unreadable or oversized input, and IconFingerprint then returns an empty
 * string.
 */
#include "engine/IconFingerprint.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/PeFormat.h"
#include "engine/mPE.h"
#include "fs/LittleEndian.h"

namespace engine {
namespace {

// Side of the rendered bitmap: larger images are cropped to their top-left 16 x 16 and smaller
// ones are padded with white.
constexpr int kSurface = 16;
constexpr int kMaxIconSide = 256;
// Caps on the bytes read for a group directory and for one icon image.
constexpr int64_t kMaxGroupBytes = 64 * 1024;
constexpr int64_t kMaxIconBytes = 4 * 1024 * 1024;
// Directories with more entries than this are not icon directories.
constexpr int64_t kMaxEntries = 4096;

using fs::Le16;
using fs::Le32;

// Signed read, so a negative DIB height becomes negative and is rejected.
int32_t I32(std::string_view b, size_t at) { return static_cast<int32_t>(Le32(b, at)); }

struct DirEntry {
  bool named = false;
  uint32_t id = 0;
  bool subdirectory = false;
  uint32_t offset = 0;  // from the start of the resources
};

class Resources {
 public:
  Resources(const fs::ByteSource& file, const mPE::PeHeaders& h) : file_(file), headers_(h) {
    // base_ stays -1 when the resource RVA is 0 or maps to no file offset, and ok() then reports
    // false.
    if (const auto at = mPE::RvaToOffset(h, h.ResourceRva); at && h.ResourceRva != 0) base_ = *at;
  }

  bool ok() const { return base_ >= 0; }

  // The entries of the directory at `offset`; empty when it cannot be read.
  std::vector<DirEntry> Directory(uint32_t offset) const {
    const auto head = file_.ReadExactly(base_ + offset, mPE::kResourceDirectorySize);
    if (!head) return {};
    // Named and numbered entry counts from the directory header are added together and capped at
    // kMaxEntries.
    const int64_t count = std::min<int64_t>(int64_t{Le16(*head, 12)} + Le16(*head, 14), kMaxEntries);
    // The request is limited to whole 8-byte entries that fit before the end of the file, so a
    // count that runs past the end reads only the entries that exist.
    const auto raw = file_.ReadExactly(base_ + offset + mPE::kResourceDirectorySize,
                                 std::min(count * mPE::kResourceEntrySize,
                                          std::max<int64_t>(0, file_.Size() - (base_ + offset + 16)) / 8 * 8));
    std::vector<DirEntry> entries;
    for (size_t at = 0; raw && at + 8 <= raw->size(); at += 8) {
      const uint32_t name = Le32(*raw, at), target = Le32(*raw, at + 4);
      // The top bit of the name word marks a named entry, and the kResourceSubdirectory bit of the
      // target marks a subdirectory. Both bits are masked off, leaving the id and the offset.
      entries.push_back({(name & 0x80000000u) != 0, name & 0x7FFFFFFFu, (target & mPE::kResourceSubdirectory) != 0,
                         target & ~mPE::kResourceSubdirectory});
    }
    return entries;
  }

  // The data of the first language of the entry: exactly three levels deep
  // (type, name, language), so a directory that points back at itself
  // cannot make the reader loop.
  std::optional<std::string> Data(const DirEntry& nameEntry, int64_t maxBytes) const {
    if (!nameEntry.subdirectory) return std::nullopt;
    for (const DirEntry& language : Directory(nameEntry.offset)) {
      // Subdirectories at the language level are skipped; the first data entry decides the result.
      if (language.subdirectory) continue;
      // A data entry holds an RVA at byte 0 and a size at byte 4. The RVA is mapped through the
      // section table, and a size of 0 or above maxBytes gives nothing.
      const auto entry = file_.ReadExactly(base_ + language.offset, 16);
      if (!entry) return std::nullopt;
      const auto at = mPE::RvaToOffset(headers_, Le32(*entry, 0));
      const int64_t size = Le32(*entry, 4);
      if (!at || size <= 0 || size > maxBytes) return std::nullopt;
      return file_.ReadExactly(*at, size);
    }
    return std::nullopt;
  }

  // The entries of the type directory `type`.
  std::vector<DirEntry> OfType(uint32_t type) const {
    for (const DirEntry& e : Directory(0)) {
      // Only numbered entries count; a named type is skipped.
      if (!e.named && e.id == type && e.subdirectory) return Directory(e.offset);
    }
    return {};
  }

 private:
  const fs::ByteSource& file_;
  const mPE::PeHeaders& headers_;
  int64_t base_ = -1;
};

// The group entry to draw: the 16 x 16 image, else the 32 x 32, else the
// first; among equal sizes the deepest colour. Returns its icon id.
std::optional<uint16_t> ChooseImage(std::string_view group) {
  // The entry count is at byte 4 and 14-byte entries start at byte 6, so three entries need at
  // least 48 bytes; an entry past the end stops the loop.
  const size_t count = Le16(group, 4);
  constexpr size_t kEntry = 14;
  std::optional<uint16_t> first;
  for (int side : {16, 32}) {
    int bestBits = -1;
    std::optional<uint16_t> best;
    for (size_t i = 0; i < count && 6 + (i + 1) * kEntry <= group.size(); ++i) {
      const size_t at = 6 + i * kEntry;
      // A width or height byte of 0 stands for 256.
      const int w = static_cast<unsigned char>(group[at]) == 0 ? 256 : static_cast<unsigned char>(group[at]);
      const int h = static_cast<unsigned char>(group[at + 1]) == 0 ? 256 : static_cast<unsigned char>(group[at + 1]);
      const int bits = Le16(group, at + 6);
      const uint16_t id = Le16(group, at + 12);
      // Set during the 16-pixel pass, so the fallback is the group's first entry.
      if (!first) first = id;
      // Strictly greater keeps the earlier of two entries with the same depth.
      if (w == side && h == side && bits > bestBits) {
        bestBits = bits;
        best = id;
      }
    }
    if (best) return best;
  }
  return first;
}

std::optional<IconImage> DecodePng(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Only the header is read here, so the size limits are checked before any pixels are decoded.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide || image.height > kMaxIconSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Bytes come out as B, G, R, A, so the packing below gives 0xAARRGGBB, the same layout DecodeDib
  // produces.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  IconImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // PNG pixels always carry alpha, so no mask is built.
  out.hasAlpha = true;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    out.argb.push_back(uint32_t{pixels[i]} | (uint32_t{pixels[i + 1]} << 8) | (uint32_t{pixels[i + 2]} << 16) |
                       (uint32_t{pixels[i + 3]} << 24));
  }
  return out;
}

std::optional<IconImage> DecodeDib(std::string_view b) {
  const uint32_t headerSize = Le32(b, 0);
  const int32_t width = I32(b, 4);
  // An icon DIB's height covers the colour image and the mask together: a stored 64 gives 32.
  const int32_t height = I32(b, 8) / 2;  // colour image and mask, stacked
  const int bits = Le16(b, 14);
  const uint32_t compression = Le32(b, 16);
  if (headerSize < 40 || headerSize > b.size() || width <= 0 || height <= 0 || width > kMaxIconSide ||
      height > kMaxIconSide || (compression != 0 && compression != 3)) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  // The palette has the count at byte 32 when that is nonzero, capped at 2^bits, and otherwise
  // 2^bits entries: 4-bit with 0 gives 16. Depths above 8 have no palette.
  const size_t colours = bits <= 8 ? (Le32(b, 32) != 0 ? std::min<uint32_t>(Le32(b, 32), 1u << bits) : 1u << bits) : 0;
  // With compression 3, three 4-byte colour masks sit between the header and the palette.
  const size_t palette = headerSize + (compression == 3 ? 12 : 0);
  // Rows are padded to 4 bytes: 16 pixels at 24 bits take 48 bytes, and 10 pixels at 1 bit take 4.
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  const size_t maskStride = (static_cast<size_t>(width) + 31) / 32 * 4;
  const size_t pixels = palette + colours * 4;
  const size_t mask = pixels + stride * height;
  // The colour rows must fit completely; the mask is used only when all of its rows fit as well.
  if (pixels + stride * height > b.size()) return std::nullopt;
  const bool hasMask = mask + maskStride * height <= b.size();

  IconImage out;
  out.width = width;
  out.height = height;
  out.argb.resize(static_cast<size_t>(width) * height);
  out.mask.assign(out.argb.size(), 0);
  for (int y = 0; y < height; ++y) {
    const size_t row = pixels + static_cast<size_t>(height - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < width; ++x) {
      uint32_t colour = 0;
      if (bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        const unsigned byte = static_cast<unsigned char>(b[row + bit / 8]);
        // Pixels pack from the high bits: at 4 bits, x = 0 shifts by 4 and takes the high nibble,
        // and x = 1 shifts by 0 and takes the low nibble.
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index outside the palette gives black, and the palette's fourth byte is dropped.
        colour = index < colours ? (Le32(b, palette + index * 4) & 0x00FFFFFFu) : 0;
      } else if (bits == 24) {
        colour = Le16(b, row + x * 3) | (static_cast<uint32_t>(static_cast<unsigned char>(b[row + x * 3 + 2])) << 16);
      } else {
        colour = Le32(b, row + x * 4);
        // One nonzero alpha byte makes the whole image alpha-blended.
        if (colour >> 24) out.hasAlpha = true;
      }
      out.argb[static_cast<size_t>(y) * width + x] = colour;
      if (hasMask) {
        const size_t m = mask + static_cast<size_t>(height - 1 - y) * maskStride;
        out.mask[static_cast<size_t>(y) * width + x] = (static_cast<unsigned char>(b[m + x / 8]) >> (7 - x % 8)) & 1;
      }
    }
  }
  // With alpha present the mask is dropped, so RenderBitmapFile blends instead of applying a mask.
  if (out.hasAlpha) out.mask.clear();
  return out;
}


}  // namespace

std::optional<std::string> FirstIconResource(const fs::ByteSource& file) {
  const auto headers = mPE::ReadHeaders(file, mPE::Layout::Image);
  if (!headers || headers->ResourceRva == 0) return std::nullopt;
  const Resources res(file, *headers);
  if (!res.ok()) return std::nullopt;
  const auto groups = res.OfType(mPE::kRtGroupIcon);
  if (groups.empty()) return std::nullopt;
  const auto group = res.Data(groups.front(), kMaxGroupBytes);
  if (!group) return std::nullopt;
  const auto id = ChooseImage(*group);
  if (!id) return std::nullopt;
  for (const DirEntry& icon : res.OfType(mPE::kRtIcon)) {
    // The chosen id is looked up among the numbered icon entries, and the first match is read.
    if (!icon.named && icon.id == *id) return res.Data(icon, kMaxIconBytes);
  }
  return std::nullopt;
}

std::optional<IconImage> DecodeIconImage(std::string_view bytes) {
  // The 8-byte PNG signature selects the PNG decoder; any other bytes are read as a DIB.
  if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return DecodePng(bytes);
  return DecodeDib(bytes);
}

std::string RenderBitmapFile(const IconImage& image) {
  // 16 rows of 48 bytes need no row padding; with the 54-byte header the file is 822 bytes.
  constexpr uint32_t kPixelBytes = kSurface * kSurface * 3;
  std::string bmp = "BM";
  fs::PutLe32(bmp, 54 + kPixelBytes);
  fs::PutLe32(bmp, 0);
  fs::PutLe32(bmp, 54);
  fs::PutLe32(bmp, 40);
  fs::PutLe32(bmp, kSurface);
  // A positive height means rows are stored bottom-up, which is why y counts down.
  fs::PutLe32(bmp, kSurface);
  fs::PutLe16(bmp, 1);
  fs::PutLe16(bmp, 24);
  fs::PutLe32(bmp, 0);
  fs::PutLe32(bmp, kPixelBytes);
  for (int i = 0; i < 4; ++i) fs::PutLe32(bmp, 0);
  for (int y = kSurface - 1; y >= 0; --y) {
    for (int x = 0; x < kSurface; ++x) {
      // Pixels outside the image stay white.
      uint8_t bgr[3] = {255, 255, 255};
      if (x < image.width && y < image.height) {
        const size_t i = static_cast<size_t>(y) * image.width + x;
        const uint32_t c = image.argb[i];
        for (int k = 0; k < 3; ++k) {
          const unsigned channel = (c >> (8 * k)) & 0xFF;
          if (image.hasAlpha) {
            const unsigned a = c >> 24;
            // Blends over white with rounding: channel 0 at alpha 128 gives (0 + 255 * 127 + 127)
            // / 255 = 127.
            bgr[k] = static_cast<uint8_t>((channel * a + 255 * (255 - a) + 127) / 255);
          } else {
            // Without alpha, a set mask bit inverts the colour (XOR 255) and a clear bit keeps it;
            // with no mask every pixel is kept.
            const unsigned background = !image.mask.empty() && image.mask[i] ? 255 : 0;
            bgr[k] = static_cast<uint8_t>(background ^ channel);
          }
        }
      }
      bmp.append(reinterpret_cast<const char*>(bgr), 3);
    }
  }
  return bmp;
}

// For the 822-byte bitmap the sum stays at or below 822 x 65025 = 53450550, within 32 bits.
std::string SumOfSquaresHex(const std::string& bytes) {
  uint32_t sum = 0;
  for (char c : bytes) {
    const uint32_t v = static_cast<unsigned char>(c);
    sum += v * v;
  }
  char buf[16];
  // %X prints upper case with no leading zeros.
  std::snprintf(buf, sizeof buf, "%X", sum);
  return buf;
}

// An empty result means no icon could be found or decoded.
std::string IconFingerprint(const fs::ByteSource& file) {
  const auto resource = FirstIconResource(file);
  if (!resource) return {};
  const auto image = DecodeIconImage(*resource);
  if (!image) return {};
  return SumOfSquaresHex(RenderBitmapFile(*image));
}

}  // namespace engine
