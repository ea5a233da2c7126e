#include "app/mForm.h"

#include <cmath>

namespace mForm {

std::string MakeRandomTitle(quelm::RandomSource& random) {
  std::string title;
  for (int i = 0; i < 8; ++i) {
    // nearbyint rounds halves to even under the default rounding mode.
    const auto pos = static_cast<int>(std::nearbyint(random.NextUniform() * 60.0));
    title += kTitleAlphabet[pos < 0 ? 0 : pos > 60 ? 60 : pos];
  }
  return title;
}

}  // namespace mForm
