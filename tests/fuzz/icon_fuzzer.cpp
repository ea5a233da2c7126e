// libFuzzer target: the icon image decoders (DIB with its mask, and PNG) on
// the bytes of one icon resource, and the drawing of what they decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/IconFingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = engine::DecodeIconImage(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!image) return 0;
  // A decoded image is whole: its pixels (and mask, when kept) cover it.
  const size_t pixels = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  if (image->width <= 0 || image->height <= 0 || image->width > 256 || image->height > 256 ||
      image->argb.size() != pixels || (!image->mask.empty() && image->mask.size() != pixels)) {
    std::abort();
  }
  const std::string bitmap = engine::RenderBitmapFile(*image);
  if (bitmap.size() != 822) std::abort();
  (void)engine::SumOfSquaresHex(bitmap);
  return 0;
}
