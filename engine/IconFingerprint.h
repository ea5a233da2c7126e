// The icon fingerprint of an executable: its first icon drawn at (0, 0) on a
// 16 x 16 white surface, saved as a bitmap file in memory, and the sum of the
// squares of that file's bytes as upper-case hexadecimal.
//
// The bitmap file has one fixed layout, so a given icon always gives the
// same fingerprint:
//   BITMAPFILEHEADER (14 bytes): "BM", file size 822, two zero reserved
//     words, pixel offset 54;
//   BITMAPINFOHEADER (40 bytes): size 40, width 16, height 16 (bottom-up),
//     1 plane, 24 bits, no compression, image size 768, resolution 0 x 0,
//     0 colours used, 0 important;
//   768 bytes of pixels: 16 rows of 16 blue-green-red triples, the bottom row
//     first (each row is 48 bytes, already a multiple of 4).
//
// Drawing: the icon's top-left 16 x 16 pixels (a larger icon is clipped).
// Icons with an alpha channel (32-bit images with any non-zero alpha, and
// PNG icons) are blended over white; others combine their mask with the
// white surface (AND) and their colours (XOR), as icons are drawn on screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/ByteSource.h"

namespace engine {

// The fingerprint, or empty when the file has no icon that can be drawn.
std::string IconFingerprint(const fs::ByteSource& file);


struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;   // top row first
  std::vector<uint8_t> mask;    // 1 = transparent (AND mask); empty with alpha
  bool hasAlpha = false;
};

// The resource bytes of the first icon group's chosen image (16 x 16 if the
// group has one, else 32 x 32, else its first image); nothing without icons.
std::optional<std::string> FirstIconResource(const fs::ByteSource& file);

// Decodes a DIB (1, 4, 8, 24 or 32 bits with its AND mask) or PNG icon image
// of at most 256 x 256 pixels; nothing for anything else.
std::optional<IconImage> DecodeIconImage(std::string_view bytes);

// The 822-byte bitmap file of the image drawn on the white surface.
std::string RenderBitmapFile(const IconImage& image);

// The sum of the squares of the bytes (32 bits), upper-case hexadecimal.
std::string SumOfSquaresHex(const std::string& bytes);

}  // namespace engine
