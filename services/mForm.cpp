/*
 * Builds window texts: a random eight-character title from the shared alphabet, and the count
 * phrases of the scan report.
 */
#include "services/mForm.h"

#include <cmath>

#include "services/TextCase.h"

namespace mForm {

std::string MakeRandomTitle(services::RandomSource& random) {
  std::string title;
  for (int i = 0; i < 8; ++i) {
    // nearbyint rounds halves to even under the default rounding mode.
    const auto pos = static_cast<int>(std::nearbyint(random.NextUniform() * 60.0));
    // r * 60 lies in [0, 60), so pos is 0..60; for example, r = 0.5 gives 30, the letter E.
    title += kTitleAlphabet[pos < 0 ? 0 : pos > 60 ? 60 : pos];
  }
  return title;
}

std::string FormatCountText(int32_t count, const std::string& kind) {
  if (count != 0) return ": " + std::to_string(count) + (count == 1 ? " File" : " Files");
  const std::string k = services::AsciiLower(kind);
  // An unknown kind yields ": No File " with nothing after the space.
  const char* word = k == "scanned" ? "Scanned!" : k == "inaccessible" ? "Inaccessible!" : k == "detected" ? "Detected!" : "";
  return std::string(": No File ") + word;
}

}  // namespace mForm
