// Icon images and PE files that carry them, built for tests.
#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/PeFormat.h"
#include "tests/engine/PeBuilder.h"

namespace quelm::test {

using PixelFn = std::function<uint32_t(int x, int y)>;  // 0xAARRGGBB

// Appends the low 16 bits of v, low byte first, and drops higher bits. Le32 builds on it by
// writing the low half, then the high half.
inline void Le16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Le32(std::string& s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}

// Writes the 40-byte bitmap info header of an icon image. The height is doubled because an icon
// image's stored height covers the colour rows and the AND-mask rows together. Planes is 1,
// compression and the sizes are 0, and `colours` gives the palette length for 8-bit images.
inline std::string DibHeader(int w, int h, int bits, uint32_t colours = 0) {
  std::string d;
  Le32(d, 40);
  Le32(d, static_cast<uint32_t>(w));
  Le32(d, static_cast<uint32_t>(h * 2));
  Le16(d, 1);
  Le16(d, static_cast<uint32_t>(bits));
  Le32(d, 0);
  Le32(d, 0);
  Le32(d, 0);
  Le32(d, 0);
  Le32(d, colours);
  Le32(d, 0);
  return d;
}

// 1-bit AND mask rows, bottom-up.
inline std::string MaskRows(int w, int h, const std::function<bool(int, int)>& transparent) {
  // Each mask row is padded to a multiple of 4 bytes: w = 16 or w = 32 gives 4 bytes, and w = 48
  // gives 8.
  const size_t stride = (static_cast<size_t>(w) + 31) / 32 * 4;
  std::string m;
  for (int y = h - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel of each eight is the high bit, so x = 0 sets 0x80 of byte 0 and x = 9
      // sets 0x40 of byte 1.
      if (transparent(x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    m += row;
  }
  return m;
}

inline std::string Dib32(int w, int h, const PixelFn& pixel) {
  std::string d = DibHeader(w, h, 32);
  // Rows go from the bottom up. Each pixel is written as four little-endian bytes: blue, green,
  // red, alpha.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) Le32(d, pixel(x, y));
  }
  // The all-clear mask leaves the colour and alpha bytes to decide every pixel.
  return d + MaskRows(w, h, [](int, int) { return false; });
}

// An 8-bit image: palette entries (0xRRGGBB) and an index and mask per pixel.
inline std::string Dib8(int w, int h, const std::vector<uint32_t>& palette, const std::function<int(int, int)>& index,
                        const std::function<bool(int, int)>& transparent) {
  // Each palette entry 0xRRGGBB is written little-endian as blue, green, red and a zero byte.
  std::string d = DibHeader(w, h, 8, static_cast<uint32_t>(palette.size()));
  for (uint32_t c : palette) Le32(d, c);
  // Index rows are padded to a multiple of 4: w = 16 needs no padding, and w = 18 would take 20
  // bytes.
  const size_t stride = (static_cast<size_t>(w) + 3) / 4 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<char>(index(x, y));
    d += row;
  }
  return d + MaskRows(w, h, transparent);
}

// Unlike the DIB builders, this lays the pixels out top-down as red, green, blue, alpha bytes and
// lets libpng encode them.
inline std::string Png(int w, int h, const PixelFn& pixel) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = pixel(x, y);
      rgba.insert(rgba.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                               static_cast<uint8_t>(c >> 24)});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only sets `size` to the bytes needed. The second writes into a
  // buffer of that size, and the resize trims it to what was written.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

struct GroupImage {
  // 256 does not fit the one-byte group fields, so it is written as 0.
  int width;   // as written in the group entry (256 is written as 0)
  int height;
  int bits;
  std::string data;
};

// A resource section holding one icon group with the given images
// (icon ids 1, 2, ...), laid out for a section at `rva`.
inline std::string IconResources(uint32_t rva, const std::vector<GroupImage>& images) {
  // Offsets: root (16 + 2 entries), icon type directory, one name directory
  // per icon, group type directory and its name directory, data entries,
  // then the data itself.
  const uint32_t n = static_cast<uint32_t>(images.size());
  // Offsets for n images: the root has a 16-byte header and two 8-byte entries, so the icon type
  // directory starts at 32 and takes 16 + 8n. Each name directory with its one language entry
  // takes 24. With n = 1 this gives 32, 56, 80 and 104, data entries at 128 and data at 160.
  const uint32_t root = 0, iconType = 32, iconNames = iconType + 16 + 8 * n;
  const uint32_t groupType = iconNames + n * 24, groupName = groupType + 24;
  const uint32_t dataEntries = groupName + 24;
  // There are n + 1 data entries: one per icon, then one for the group.
  uint32_t data = dataEntries + (n + 1) * 16;
  std::string group;
  // Group header: reserved 0, type 1, then the image count. Each 14-byte entry below holds width,
  // height, colour count 0, reserved 0, planes 1, bit count, byte size and icon id i + 1.
  Le16(group, 0);
  Le16(group, 1);
  Le16(group, n);
  for (uint32_t i = 0; i < n; ++i) {
    const GroupImage& g = images[i];
    group += static_cast<char>(g.width == 256 ? 0 : g.width);
    group += static_cast<char>(g.height == 256 ? 0 : g.height);
    group += '\0';
    group += '\0';
    Le16(group, 1);
    Le16(group, static_cast<uint32_t>(g.bits));
    Le32(group, static_cast<uint32_t>(g.data.size()));
    Le16(group, i + 1);
  }
  // Writes a 16-byte directory header with no named entries and `ids` id entries.
  auto dir = [](std::string& s, uint32_t ids) {
    Le32(s, 0);
    Le32(s, 0);
    Le32(s, 0);
    Le16(s, 0);
    Le16(s, ids);
  };
  std::string r;
  dir(r, 2);
  Le32(r, mPE::kRtIcon);
  // The subdirectory flag on an entry's offset marks it as pointing at another directory rather
  // than at a data entry.
  Le32(r, iconType | mPE::kResourceSubdirectory);
  Le32(r, mPE::kRtGroupIcon);
  Le32(r, groupType | mPE::kResourceSubdirectory);
  dir(r, n);
  for (uint32_t i = 0; i < n; ++i) {
    Le32(r, i + 1);
    Le32(r, (iconNames + i * 24) | mPE::kResourceSubdirectory);
  }
  for (uint32_t i = 0; i < n; ++i) {
    dir(r, 1);
    // Each language entry points at its data entry without the subdirectory flag, which ends the
    // tree there.
    Le32(r, 0x409);
    Le32(r, dataEntries + i * 16);
  }
  dir(r, 1);
  Le32(r, 1);
  Le32(r, groupName | mPE::kResourceSubdirectory);
  dir(r, 1);
  Le32(r, 0x409);
  Le32(r, dataEntries + n * 16);
  std::string blobs;
  for (uint32_t i = 0; i <= n; ++i) {
    const std::string& bytes = i < n ? images[i].data : group;
    // Data entries hold image-relative addresses, so the section's rva is added to the offset
    // inside the blob area. The result is right only when the caller places the section at `rva`.
    Le32(r, rva + data + static_cast<uint32_t>(blobs.size()));
    Le32(r, static_cast<uint32_t>(bytes.size()));
    Le32(r, 0);
    Le32(r, 0);
    blobs += bytes;
  }
  (void)root;
  return r + blobs;
}

// A PE file whose resources are `resources` in a .rsrc section at 0x2000.
inline std::string PeWithResources(const std::string& resources, uint16_t characteristics = 0x0102,
                                   bool pe32plus = false) {
  // The .rsrc raw data starts at 0x600 and its address is 0x2000, the rva that IconResources
  // callers pass. totalSize ends the file right after the resources.
  PeBuilder b;
  b.pe32plus = pe32plus;
  b.characteristics = characteristics;
  b.sections = {PeSection{".text", 0x200, 0x200, 0x60000020, 0x1000, 0x400},
                PeSection{".rsrc", static_cast<uint32_t>(resources.size()), static_cast<uint32_t>(resources.size()),
                          0x40000040, 0x2000, 0x600}};
  b.resourceRva = 0x2000;
  b.resourceSize = static_cast<uint32_t>(resources.size());
  b.totalSize = 0x600 + resources.size();
  b.Put(0x600, resources);
  return b.Build();
}

}  // namespace quelm::test
