// Window texts shared by the windows. The window utilities themselves (beeps,
// topmost, opacity, the system menu, the orderly exit) need the toolkit and
// live in ui/mFormQt.h.
#pragma once

#include <cstdint>
#include <string>

#include "services/Random.h"

namespace mForm {

// The 61-character alphabet of random titles: a-z, A-Z without H, 0-9.
inline constexpr const char* kTitleAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGIJKLMNOPQRSTUVWXYZ0123456789";

// The main window's caption as designed: the short name with spaced letters.
inline constexpr const char* kDesignCaption = "Q u e l m A V";

// The decorative caption: "Quelm Antivirus" (15 characters, one space)
// written with look-alike Greek, Cyrillic and Latin Extended letters.
inline constexpr const char* kWideCaption =
    "\u051A\u03C5\u0435\u04CF\u1E41 \u0410\u03B7\u0442\u0456\u03BD\u0456\u0433\u03C5\u0455";

// Eight characters; each is the alphabet character at round(r * 60) for a
// fresh r in [0, 1), halves rounding to even.
std::string MakeRandomTitle(services::RandomSource& random = services::DefaultRandom());

// A count as the scan report shows it: ": 1 File", ": 7 Files", or for 0
// ": No File Scanned!" / "Inaccessible!" / "Detected!" by the kind (compared
// ignoring case).
std::string FormatCountText(int32_t count, const std::string& kind);

}  // namespace mForm
